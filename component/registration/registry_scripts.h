// The registry entries of the KrellOGMFile3 module: the application identifier, the class with its two
// ProgIDs, and the type library with its interfaces. Entries are written into and removed from the registry
// file the process uses (Registry::DefaultPath()).
#pragma once

#include <string>

#include "platform/com_types.h"

// The application identifier; the same value as the type library's identifier.
extern const GUID kOGMFile3AppId;

// Registers with `modulePath` as the in-process server and the type library's file. The first failure ends
// it and is returned.
HRESULT RegisterOGMFile3Module(const std::string& modulePath);
// Removes what RegisterOGMFile3Module wrote; the AppID, CLSID, TypeLib and Interface roots stay.
HRESULT UnregisterOGMFile3Module();
