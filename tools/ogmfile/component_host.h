// How the tool reaches the component and the media objects: by class through CoCreateInstance, from the
// modules linked into the tool (registered in this process) or, with --registry, from the registry, whose
// entries name the modules to load. Every failure becomes a ToolError carrying the component's own message.
#pragma once

#include <string>

#include "component/ogm_file_interface.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

class ComponentHost {
  public:
    // Registers the linked modules' classes in process unless `useRegistry`.
    explicit ComponentHost(bool useRegistry);
    ~ComponentHost();
    ComponentHost(const ComponentHost&) = delete;
    ComponentHost& operator=(const ComponentHost&) = delete;

    // A new component, created by its ProgID.
    ComPtr<IOGMFile3> CreateComponent() const;

    // A new media object of the library, e.g. a frame to hand to WriteVideo.
    template <class I>
    ComPtr<I> CreateMediaObject(REFCLSID clsid, const char* what) const {
        ComPtr<I> object;
        CheckCreation(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>(),
                                       object.ReleaseAndGetVoidAddressOf()),
                      what);
        return object;
    }

  private:
    static void CheckCreation(HRESULT hr, const char* what);
    bool inProcess_;
};

// The message of a failed call: the description of the calling thread's error object (taken), with the
// system's reason it carries put first ("No space left on device (File access error.)"), or the code.
std::string ErrorMessage(HRESULT hr);
// Throws ToolError("<context>: <message>") when `hr` failed.
void Check(HRESULT hr, const std::string& context);
