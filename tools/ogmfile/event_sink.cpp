/*
 * Passes the component's progress events to the progress bar and carries an interrupt back to it.
 * EventConnection advises the sink when constructed and unadvises it when destroyed; in between,
 * events arrive through Invoke. The sink's reference count never deletes it, so the sink has to
 * outlive the connection.
 */
#include "tools/ogmfile/event_sink.h"

#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/interrupt_flag.h"

HRESULT ProgressEventSink::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // The event interface is a dispinterface, called through IDispatch::Invoke, so one pointer
    // answers all three IDs.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IOGMFile3Events) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT ProgressEventSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT ProgressEventSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                  UINT*) {
    if (member != DISPID_ProcessVideoFile) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 3 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
    // Arguments arrive last first: Cancel, Percent, ID.
    const VARIANT& cancel = params->rgvarg[0];
    const VARIANT& percent = params->rgvarg[1];
    // A percent of another type is passed over, and the cancel check still runs.
    if (percent.vt == VT_I4) bar_.Update(percent.lVal);
    if (InterruptSignal() != 0 && cancel.vt == (VT_BYREF | VT_I2) && cancel.piVal) *cancel.piVal = 1;
    return S_OK;
}

EventConnection::EventConnection(IOGMFile3* component, IDispatch* sink) {
    ComPtr<IConnectionPointContainer> container = QueryAs<IConnectionPointContainer>(component);
    if (!container) return;  // no progress then; opening works the same
    if (FAILED(container->FindConnectionPoint(DIID__IOGMFile3Events, point_.ReleaseAndGetAddressOf())))
        return;
    // A null point_ means nothing was advised; the destructor relies on that to unadvise only with
    // a cookie it was given.
    if (FAILED(point_->Advise(sink, &cookie_))) point_ = nullptr;
}

EventConnection::~EventConnection() {
    if (point_) point_->Unadvise(cookie_);
}
