// The class object of COGMFile3 and the module's lock count.
#pragma once

#include "platform/com_runtime.h"

// Live objects and outstanding server locks of the module; DllCanUnloadNow answers from it. Every COGMFile3
// and every class factory holds one lock while it lives.
ModuleLockCount& OGMFile3ModuleLocks();

// A new class factory of COGMFile3, queried for `riid`. It creates plain objects, or aggregated ones when
// given an outer unknown (then only IID_IUnknown may be asked for).
HRESULT CreateOGMFile3ClassFactory(REFIID riid, void** object);
