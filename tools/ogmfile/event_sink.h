// The tool's sink for the component's ProcessVideoFile(ID, Percent, Cancel) event: it draws the opening
// progress and sets the Cancel word once the user pressed Ctrl-C (or SIGTERM or SIGHUP came).
#pragma once

#include <atomic>

#include "component/ogm_file_interface.h"
#include "platform/connection_point.h"
#include "tools/ogmfile/progress_bar.h"

class ProgressEventSink final : public IDispatch {
  public:
    explicit ProgressEventSink(ProgressBar& bar) : bar_(bar) {}

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override { return --references_; }  // lives on the caller's stack
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;

  private:
    ProgressBar& bar_;
    std::atomic<ULONG> references_{1};
};

// Advises a sink on the component's event connection point while it lives.
class EventConnection {
  public:
    EventConnection(IOGMFile3* component, IDispatch* sink);
    ~EventConnection();
    EventConnection(const EventConnection&) = delete;
    EventConnection& operator=(const EventConnection&) = delete;

  private:
    ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};
