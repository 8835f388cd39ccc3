// The file a piece of code was loaded from, for modules that write their own path into the registry.
#pragma once

#include <string>

// The full path of the shared object (or executable) that contains `addressInModule`, in a canonical folder
// and under the file name it was loaded by (a soname link stays a soname link); "" when the address belongs
// to no loaded file.
std::string ModulePathOf(const void* addressInModule);
