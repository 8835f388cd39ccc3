// For hosts that link the KrellOGMFile3 module directly instead of loading it through the registry: puts the
// class object of COGMFile3 into the process's class table, so that CoCreateInstance(CLSID_OGMFile3) finds it
// without a registry entry.
#pragma once

#include "platform/com_types.h"

// Registers the class once (CoRegisterClassObject, multiple use); further calls do nothing and give S_OK.
__attribute__((visibility("default"))) HRESULT KrellOGMFile3RegisterInProcess();
// Revokes what KrellOGMFile3RegisterInProcess registered; nothing when it was not registered.
__attribute__((visibility("default"))) void KrellOGMFile3RevokeInProcess();
