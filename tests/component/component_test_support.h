// Helpers shared by the component's tests: a private registry file for the test process, creation of the
// component against the fake media objects, and a peer that reaches the object's internals.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "component/ogm_file.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/error_info.h"
#include "tests/support/temporary_folder.h"

// Points KRELL_REGISTRY at an empty file in a new temporary directory for as long as it lives.
class TemporaryRegistry {
  public:
    TemporaryRegistry();
    ~TemporaryRegistry();
    TemporaryRegistry(const TemporaryRegistry&) = delete;
    TemporaryRegistry& operator=(const TemporaryRegistry&) = delete;
    const std::string& Path() const { return path_; }

  private:
    TemporaryFolder folder_{"krell-component"};
    std::string path_;
};

// A new, non-aggregated component; fails the test when it cannot be created.
ComPtr<IOGMFile3> NewComponent();

// The thread's error object, taken (GetErrorInfo clears it); empty when there is none.
ComPtr<IErrorInfo> TakeErrorInfo();
std::string ErrorDescription(IErrorInfo* info);
std::string ErrorSource(IErrorInfo* info);

// Reaches what the file scan and the component's own members use.
class COGMFile3TestPeer {
  public:
    static COGMFile3* Object(IOGMFile3* component) { return static_cast<COGMFile3*>(component); }
    // The scan's route to the event, on the calling thread, without and with the component mutex held.
    static HRESULT Fire(IOGMFile3* component, LONG id, LONG percent, SHORT* cancel) {
        ParseProgressSink* sink = Object(component);
        return sink->FireProcessVideoFile(id, percent, cancel);
    }
    static HRESULT FireHoldingMutex(IOGMFile3* component, LONG id, LONG percent, SHORT* cancel) {
        std::lock_guard guard(Object(component)->componentMutex);
        return Fire(component, id, percent, cancel);
    }
};
