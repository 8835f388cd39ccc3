// The component object as a whole: creation and destruction, the interface map with aggregation, IDispatch,
// the connection points and the progress event, ISupportErrorInfo and IProvideClassInfo2.
#include "component/ogm_file.h"

#include <limits>
#include <new>

#include "component/dispatch_description.h"
#include "component/registration/class_factory.h"
#include "media_objects/class_ids.h"
#include "media_objects/create_media_object.h"
#include "ogg_reader/ogm.h"
#include "platform/bstr.h"
#include "platform/com_runtime.h"

// With no `outer`, `controlling` points at the object's own `inner`, so the delegating IUnknown
// methods below take one path whether or not the object is aggregated.
COGMFile3::COGMFile3(IUnknown* outer)
    : CKrellATLError(CLSID_OGMFile3, IOGMFile3::iid),
      inner(this),
      controlling(outer ? outer : &inner),
      eventsPoint(this, DIID__IOGMFile3Events),
      propertyNotifyPoint(this, IPropertyNotifySink::iid) {
    // Held from here until the destructor, so the module's lock count covers the whole life of the
    // object, including one whose FinalConstruct fails.
    OGMFile3ModuleLocks().Lock();
}

COGMFile3::~COGMFile3() {
    OGMFile3ModuleLocks().Unlock();
}

HRESULT COGMFile3::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregating outer object must get the inner IUnknown, the one that does not delegate back
    // to it, so no other interface may be asked for at creation.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    COGMFile3* created = new (std::nothrow) COGMFile3(outer);
    if (!created) return E_OUTOFMEMORY;
    // The creation reference keeps the object alive through FinalConstruct; giving it back destroys a
    // half-built object through FinalRelease.
    created->inner.AddRef();
    HRESULT hr = created->FinalConstruct();
    // On success the count goes from 1 to 2 here and the Release below leaves the caller's single
    // reference. If construction or this query fails, nothing is added, the Release reaches 0 and
    // `*object` stays null.
    if (SUCCEEDED(hr)) hr = created->inner.QueryInterface(riid, object);
    created->inner.Release();
    return hr;
}

// Stops at the first object that cannot be made and reports it. Whatever was created before that
// stays in its member and is let go by FinalRelease, so no failure path cleans up by itself.
HRESULT COGMFile3::FinalConstruct() {
    videoCodec = CreateMediaObject<IKrellVideoCodec>(CLSID_KrellVideoCodec);
    videoFormat = CreateMediaObject<IKrellVideoFormat>(CLSID_KrellVideoFormat);
    if (!videoCodec || !videoFormat) return ReportError(kErrControlNotInstalled);

    // The filter is obtained from the codec rather than created on its own, so the codec has to
    // exist first.
    ComPtr<IUnknown> filter;
    if (FAILED(videoCodec->get_TransformFilter(filter.ReleaseAndGetAddressOf())) || !filter)
        return ReportError(kErrControlNotInstalled);
    transformFilter = filter.As<IKrellVideoTransformFilter>();
    if (!transformFilter) return ReportError(kErrControlNotInstalled);

    audioCodec = CreateMediaObject<IKrellAudioCodec>(CLSID_KrellAudioCodec);
    audioFormat = CreateMediaObject<IKrellAudioFormat>(CLSID_KrellAudioFormat);
    if (!audioCodec || !audioFormat) return ReportError(kErrControlNotInstalled);
    if (!session.CreateMediaObjects()) return ReportError(kErrControlNotInstalled);
    return S_OK;
}

void COGMFile3::FinalRelease() {
    // Closing comes before the releases below, while the codecs, formats and session are still
    // held.
    if (Status != 0) CloseFile();
    videoCodec = nullptr;
    videoFormat = nullptr;
    transformFilter = nullptr;
    audioCodec = nullptr;
    audioFormat = nullptr;
    session.Release();
    // Sinks that are still advised let go of the object's outgoing interface now, not when the points die.
    eventsPoint.Clear();
    propertyNotifyPoint.Clear();
}

// ---- IUnknown and aggregation ----

void* COGMFile3::FindInterface(REFIID riid) {
    // Gives a borrowed pointer; the caller adds the reference. Each cast selects the base whose
    // vtable belongs to the requested interface, which matters because the result travels on as a
    // plain `void*`. IID_IUnknown has no entry, as InnerUnknown answers it itself.
    if (riid == IOGMFile3::iid || riid == IKrellVideoFileTemplate::iid || riid == IID_IDispatch)
        return static_cast<IOGMFile3*>(this);
    if (riid == IKrellOGMFileExtension::iid) return static_cast<IKrellOGMFileExtension*>(this);
    if (riid == IConnectionPointContainer::iid) return static_cast<IConnectionPointContainer*>(this);
    if (riid == ISupportErrorInfo::iid) return static_cast<ISupportErrorInfo*>(this);
    if (riid == IProvideClassInfo2::iid || riid == IProvideClassInfo::iid)
        return static_cast<IProvideClassInfo2*>(this);
    return nullptr;
}

HRESULT COGMFile3::InnerUnknown::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
        // This reference goes on the object's own count, not on the controlling unknown, so an
        // outer object can hold its inner one without holding itself.
        AddRef();
        return S_OK;
    }
    *object = owner_->FindInterface(riid);
    if (!*object) return E_NOINTERFACE;
    // Interfaces other than the inner IUnknown count on the controlling unknown, as aggregation requires.
    owner_->AddRef();
    return S_OK;
}

ULONG COGMFile3::InnerUnknown::AddRef() {
    return ++owner_->references;
}

ULONG COGMFile3::InnerUnknown::Release() {
    // `left` is kept in a local because `inner` is part of the owner: after the delete neither
    // `this` nor `owner_` may be touched, yet the 0 must still be returned.
    ULONG left = --owner_->references;
    if (left == 0) {
        // FinalRelease may call members that take and give back references; they must not destroy the
        // object a second time.
        owner_->references = std::numeric_limits<ULONG>::max() / 2;
        owner_->FinalRelease();
        delete owner_;
    }
    return left;
}

HRESULT COGMFile3::QueryInterface(REFIID riid, void** object) {
    // An aggregated object thus answers with the outer object's identity and interfaces. Without
    // an outer object the call lands in InnerUnknown and then in FindInterface.
    return controlling->QueryInterface(riid, object);
}
ULONG COGMFile3::AddRef() {
    return controlling->AddRef();
}
ULONG COGMFile3::Release() {
    return controlling->Release();
}

// ---- IDispatch ----

HRESULT COGMFile3::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT COGMFile3::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // Index 0 is the only valid one, matching the count of 1 given by GetTypeInfoCount.
    if (index != 0) return DISP_E_BADINDEX;
    *info = OGMFile3InterfaceTypeInfo();
    (*info)->AddRef();
    return S_OK;
}

HRESULT COGMFile3::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    // IDispatch reserves this parameter, which has to be IID_NULL; Invoke applies the same rule.
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return OGMFile3InterfaceTypeInfo()->GetIDsOfNames(names, count, ids);
}

HRESULT COGMFile3::Invoke(DISPID memberId, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* exception, UINT* argError) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return OGMFile3InterfaceTypeInfo()->Invoke(static_cast<IOGMFile3*>(this), memberId, flags, params, result,
                                               exception, argError);
}

// ---- Connection points and the event ----

HRESULT COGMFile3::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return CreateConnectionPointEnumerator({&eventsPoint, &propertyNotifyPoint}, points);
}

HRESULT COGMFile3::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    ConnectionPoint* found = nullptr;
    if (riid == DIID__IOGMFile3Events)
        found = &eventsPoint;
    else if (riid == IPropertyNotifySink::iid)
        found = &propertyNotifyPoint;
    if (!found) return CONNECT_E_NOCONNECTION;
    // The reference added here belongs to the caller, who has to release the point.
    found->AddRef();
    *point = found;
    return S_OK;
}

// Calls the sinks one after another. A failing sink does not stop the rest, and the last failure
// is what is returned. All sinks share one `cancel` variable, so a later sink sees, and may
// overwrite, what an earlier one stored.
HRESULT COGMFile3::FireProcessVideoFile(LONG id, LONG percent, SHORT* cancel) {
    SHORT ignored = 0;
    if (!cancel) cancel = &ignored;
    HRESULT result = S_OK;
    // A snapshot: a sink may unadvise itself or others while it is called.
    for (const ComPtr<IUnknown>& sink : eventsPoint.Sinks()) {
        if (!sink) continue;
        // The point holds what the sink answered for the dispinterface, which is an IDispatch.
        auto* dispatch = static_cast<IDispatch*>(sink.Get());
        VARIANTARG args[3];
        for (VARIANTARG& a : args) VariantInit(&a);
        // IDispatch takes positional arguments last to first. For id 7 and percent 40, args[2]
        // holds 7, args[1] holds 40 and args[0] the cancel flag. The flag goes by reference so
        // that the sink writes straight into the caller's variable.
        args[0].vt = VT_BYREF | VT_I2;
        args[0].piVal = cancel;
        args[1].vt = VT_I4;
        args[1].lVal = percent;
        args[2].vt = VT_I4;
        args[2].lVal = id;
        DISPPARAMS params{args, nullptr, 3, 0};
        EXCEPINFO exception{};
        HRESULT hr = dispatch->Invoke(DISPID_ProcessVideoFile, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                      &params, nullptr, &exception, nullptr);
        if (FAILED(hr)) {
            result = hr;
            // A sink may postpone filling in the exception, so this has to run before the strings
            // are read.
            if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
            if (exception.bstrDescription || exception.bstrSource) {
                ComPtr<ICreateErrorInfo> create;
                if (SUCCEEDED(CreateErrorInfo(create.ReleaseAndGetAddressOf())) && create) {
                    // Passes the sink's own source and description on as the calling thread's
                    // error object, marked with the event interface's identifier.
                    create->SetGUID(DIID__IOGMFile3Events);
                    if (exception.bstrSource) create->SetSource(exception.bstrSource);
                    if (exception.bstrDescription) create->SetDescription(exception.bstrDescription);
                    if (ComPtr<IErrorInfo> info = create.As<IErrorInfo>()) SetErrorInfo(0, info.Get());
                }
            }
        }
        // The caller of Invoke owns these strings. They start out null from the zeroed structure,
        // and SysFreeString accepts null, so freeing needs no test and also runs after a
        // successful call.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    return result;
}

// ---- IProvideClassInfo2 and ISupportErrorInfo ----

HRESULT COGMFile3::GetClassInfo(ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = OGMFile3ClassTypeInfo();
    (*info)->AddRef();
    return S_OK;
}

HRESULT COGMFile3::GetGUID(DWORD guidKind, GUID* guid) {
    if (!guid) return E_POINTER;
    // Only the default source dispinterface can be asked for; with other kinds the output is still
    // set, to GUID_NULL.
    if (guidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = DIID__IOGMFile3Events;
    return S_OK;
}

HRESULT COGMFile3::InterfaceSupportsErrorInfo(REFIID riid) {
    // S_FALSE also passes SUCCEEDED, so a caller has to compare the answer with S_OK.
    return riid == IOGMFile3::iid || riid == IKrellOGMFileExtension::iid ? S_OK : S_FALSE;
}
