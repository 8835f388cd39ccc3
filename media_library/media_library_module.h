// For hosts that link the media-object library directly instead of loading it through the registry: puts the
// class objects of every class of the library into the process's class table, so that CoCreateInstance finds
// them without a registry entry.
#pragma once

#include "platform/com_types.h"

// Registers every class once (CoRegisterClassObject, multiple use); further calls do nothing and give S_OK.
// When one class cannot be registered, those already registered are revoked and its error is returned.
__attribute__((visibility("default"))) HRESULT KrellMediaRegisterInProcess();
// Revokes what KrellMediaRegisterInProcess registered; nothing when it was not registered.
__attribute__((visibility("default"))) void KrellMediaRevokeInProcess();
