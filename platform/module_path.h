// The file a piece of code was loaded from, for modules that write their own path into the registry.
#pragma once

#include <string>

// The canonical full path of the shared object (or executable) that contains `addressInModule`; "" when the
// address belongs to no loaded file.
std::string ModulePathOf(const void* addressInModule);
