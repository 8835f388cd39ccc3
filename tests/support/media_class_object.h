// The media library's own class object for a class, reached through its module's entry point. Test programs that
// put a spy into the process's class table use it to create the real object behind the spy (the class table
// would give back the spy).
#pragma once

#include "platform/class_factory.h"
#include "platform/com_ptr.h"

ComPtr<IClassFactory> MediaLibraryClassObject(REFCLSID clsid);
