// The component made by the component library linked into the test program rather than by the registered
// module. Test peers reach the state of such an object: its type belongs to the program, so the cast from its
// interface to COGMFile3 is checked against the type information the program itself holds (the module keeps
// its own hidden).
#pragma once

#include "component/ogm_file_interface.h"
#include "platform/com_ptr.h"

// A new object through the class's own creation function; it uses the registered media library as the
// module's objects do.
ComPtr<IOGMFile3> NewLinkedComponent();
