/*
 * Turns the signatures of an automation interface into a table of members, then serves name
 * lookup, documentation and late-bound calls from that table. Describe builds each row at compile
 * time, including a pointer to a small function that unpacks generic argument arrays into the real
 * call. At run time TypeDescription finds a row by dispatch id and call flags and hands it to
 * InvokeMember, which converts the caller's VARIANTs, calls through the row's pointer and delivers
 * the out values. Two more descriptions cover the event interface, whose calls are forwarded to
 * the sink's own IDispatch, and the class, which cannot be invoked. The tables are constant and
 * the descriptions are function-local statics, so there is no per-object state here.
 */
#include "component/dispatch_description.h"

#include <array>
#include <cstddef>
#include <utility>

#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/error_info.h"

namespace {

// How a parameter type of the interface travels in a VARIANT.
template <class T>
struct ArgType;
// The primary template has no definition, so a member with a parameter type not mapped below fails
// to compile instead of being passed wrongly.
template <>
struct ArgType<LONG> {
    static constexpr VARTYPE vt = VT_I4;
    static constexpr ParamDirection direction = ParamDirection::In;
    static LONG From(VARIANT& v) { return v.lVal; }
};
template <>
struct ArgType<double> {
    static constexpr VARTYPE vt = VT_R8;
    static constexpr ParamDirection direction = ParamDirection::In;
    static double From(VARIANT& v) { return v.dblVal; }
};
template <>
struct ArgType<VARIANT_BOOL> {
    static constexpr VARTYPE vt = VT_BOOL;
    static constexpr ParamDirection direction = ParamDirection::In;
    static VARIANT_BOOL From(VARIANT& v) { return v.boolVal; }
};
// The string is borrowed from the VARIANT, not copied; InvokeMember frees its converted copy once
// the call returns.
template <>
struct ArgType<BSTR> {
    static constexpr VARTYPE vt = VT_BSTR;
    static constexpr ParamDirection direction = ParamDirection::In;
    static BSTR From(VARIANT& v) { return v.bstrVal; }
};
// The pointer is passed without AddRef; the VARIANT in the argument array holds the reference for
// the length of the call.
template <>
struct ArgType<IUnknown*> {
    static constexpr VARTYPE vt = VT_UNKNOWN;
    static constexpr ParamDirection direction = ParamDirection::In;
    static IUnknown* From(VARIANT& v) { return v.punkVal; }
};
// This is a shallow copy of the structure. Strings and pointers inside still belong to whoever
// owns the source VARIANT, so the copy must not be cleared.
template <>
struct ArgType<VARIANT> {
    static constexpr VARTYPE vt = VT_VARIANT;
    static constexpr ParamDirection direction = ParamDirection::In;
    static VARIANT From(VARIANT& v) { return v; }
};
// Out parameters have no From, because their pointers come from the separate out array and not
// from a VARIANT.
template <class T, VARTYPE type>
struct OutArg {
    static constexpr VARTYPE vt = type;
    static constexpr ParamDirection direction = ParamDirection::Out;
};
template <>
struct ArgType<LONG*> : OutArg<LONG*, VT_I4> {};
template <>
struct ArgType<double*> : OutArg<double*, VT_R8> {};
template <>
struct ArgType<VARIANT_BOOL*> : OutArg<VARIANT_BOOL*, VT_BOOL> {};
template <>
struct ArgType<IUnknown**> : OutArg<IUnknown**, VT_UNKNOWN> {};
template <>
struct ArgType<VARIANT*> : OutArg<VARIANT*, VT_VARIANT> {};

// Parameter i uses slot i of either array, depending on its direction; the other array's slot is
// ignored.
template <class T>
T ArgAt(VARIANT* in, void** out, std::size_t i) {
    // The test has to be if constexpr: the discarded branch is not instantiated, and for an out
    // type ArgType<T>::From does not exist.
    if constexpr (ArgType<T>::direction == ParamDirection::Out)
        return static_cast<T>(out[i]);
    else
        return ArgType<T>::From(in[i]);
}

template <class F>
struct MemberSignature;
// Matches a pointer to member and splits off its parameter types. A member taking (LONG,
// IUnknown**) gives count 2, types VT_I4 and VT_UNKNOWN, and directions In and Out.
template <class... A>
struct MemberSignature<HRESULT (IKrellVideoFileTemplate::*)(A...)> {
    static constexpr UINT count = sizeof...(A);
    static constexpr std::array<VARTYPE, sizeof...(A)> types{ArgType<A>::vt...};
    static constexpr std::array<ParamDirection, sizeof...(A)> directions{ArgType<A>::direction...};

    template <auto M, std::size_t... I>
    static HRESULT CallIndexed(IKrellVideoFileTemplate* self, [[maybe_unused]] VARIANT* in,
                               [[maybe_unused]] void** out, std::index_sequence<I...>) {
        return (self->*M)(ArgAt<A>(in, out, I)...);
    }
    // With the member as a template argument, each instantiation is a plain function of one common
    // type, so its address fits in a table row.
    template <auto M>
    static HRESULT Call(IKrellVideoFileTemplate* self, VARIANT* in, void** out) {
        return CallIndexed<M>(self, in, out, std::index_sequence_for<A...>{});
    }
};

// One row of the table; parameter types and directions come from the member's own signature, so the table
// cannot disagree with the interface.
template <auto M>
constexpr MemberDescription Describe(const char16_t* name, DISPID id, MemberKind kind,
                                     std::array<const char16_t*, 3> names = {}) {
    using S = MemberSignature<decltype(M)>;
    // Three is also the size of the names array and of the fixed local arrays in InvokeMember; a
    // longer signature needs all of them enlarged.
    static_assert(S::count <= 3);
    MemberDescription d{name, id, kind, S::count, {}, &S::template Call<M>};
    for (UINT i = 0; i < S::count; ++i) {
        const char16_t* paramName = names[i];
        // Rows list only the names that differ from the defaults. An indexed getter gives just
        // "Index", and its remaining out parameter becomes "pVal".
        if (!paramName) paramName = kind == MemberKind::PropertyPut ? u"newVal" : u"pVal";
        d.params[i] = ParamDescription{paramName, S::types[i], S::directions[i]};
    }
    return d;
}

using T = IKrellVideoFileTemplate;
constexpr MemberKind kGet = MemberKind::PropertyGet;
constexpr MemberKind kPut = MemberKind::PropertyPut;
constexpr MemberKind kMethod = MemberKind::Method;

// A property that can be read and written has two rows with the same name and id, told apart only
// by kind. Lookups by id alone therefore have to expect more than one match.
constexpr MemberDescription kMembers[] = {
    Describe<&T::get_Status>(u"Status", DISPID_Status, kGet),
    Describe<&T::OpenFile>(u"OpenFile", DISPID_OpenFile, kMethod, {u"fileName"}),
    Describe<&T::CreateVideoFile>(u"CreateVideoFile", DISPID_CreateVideoFile, kMethod, {u"fileName"}),
    Describe<&T::CloseFile>(u"CloseFile", DISPID_CloseFile, kMethod),
    Describe<&T::SetAdditionalParam>(u"SetAdditionalParam", DISPID_SetAdditionalParam, kMethod,
                                     {u"ParamName", u"ParamValue"}),
    Describe<&T::GetAdditionalParam>(u"GetAdditionalParam", DISPID_GetAdditionalParam, kMethod,
                                     {u"ParamName", u"ParamValue"}),
    Describe<&T::ReadVideo>(u"ReadVideo", DISPID_ReadVideo, kMethod, {u"pVideo"}),
    Describe<&T::ReadAudio>(u"ReadAudio", DISPID_ReadAudio, kMethod, {u"Duration", u"pAudio"}),
    Describe<&T::ReadAudioSamples>(u"ReadAudioSamples", DISPID_ReadAudioSamples, kMethod,
                                   {u"nSamples", u"pAudio"}),
    Describe<&T::ReadData>(u"ReadData", DISPID_ReadData, kMethod, {u"pData"}),
    Describe<&T::WriteVideo>(u"WriteVideo", DISPID_WriteVideo, kMethod, {u"pVideo"}),
    Describe<&T::WriteAudio>(u"WriteAudio", DISPID_WriteAudio, kMethod, {u"pAudio"}),
    Describe<&T::WriteData>(u"WriteData", DISPID_WriteData, kMethod, {u"pData"}),
    Describe<&T::get_SeekEnabled>(u"SeekEnabled", DISPID_SeekEnabled, kGet),
    Describe<&T::get_SeekMode>(u"SeekMode", DISPID_SeekMode, kGet),
    Describe<&T::put_SeekMode>(u"SeekMode", DISPID_SeekMode, kPut),
    Describe<&T::Seek>(u"Seek", DISPID_Seek, kMethod, {u"nVal"}),
    Describe<&T::SkipVideo>(u"SkipVideo", DISPID_SkipVideo, kMethod, {u"nVal"}),
    Describe<&T::SkipAudio>(u"SkipAudio", DISPID_SkipAudio, kMethod, {u"nVal"}),
    Describe<&T::SkipData>(u"SkipData", DISPID_SkipData, kMethod, {u"nVal"}),
    Describe<&T::get_CompressedVideo>(u"CompressedVideo", DISPID_CompressedVideo, kGet),
    Describe<&T::put_CompressedVideo>(u"CompressedVideo", DISPID_CompressedVideo, kPut),
    Describe<&T::get_CompressedAudio>(u"CompressedAudio", DISPID_CompressedAudio, kGet),
    Describe<&T::put_CompressedAudio>(u"CompressedAudio", DISPID_CompressedAudio, kPut),
    Describe<&T::get_CompressedData>(u"CompressedData", DISPID_CompressedData, kGet),
    Describe<&T::put_CompressedData>(u"CompressedData", DISPID_CompressedData, kPut),
    Describe<&T::get_videoFormat>(u"videoFormat", DISPID_videoFormat, kGet),
    Describe<&T::put_videoFormat>(u"videoFormat", DISPID_videoFormat, kPut),
    Describe<&T::get_audioFormat>(u"audioFormat", DISPID_audioFormat, kGet),
    Describe<&T::put_audioFormat>(u"audioFormat", DISPID_audioFormat, kPut),
    Describe<&T::get_dataFormat>(u"dataFormat", DISPID_dataFormat, kGet),
    Describe<&T::put_dataFormat>(u"dataFormat", DISPID_dataFormat, kPut),
    Describe<&T::get_videoCurrentTime>(u"videoCurrentTime", DISPID_videoCurrentTime, kGet),
    Describe<&T::get_audioCurrentTime>(u"audioCurrentTime", DISPID_audioCurrentTime, kGet),
    Describe<&T::get_dataCurrentTime>(u"dataCurrentTime", DISPID_dataCurrentTime, kGet),
    Describe<&T::get_videoDuration>(u"videoDuration", DISPID_videoDuration, kGet),
    Describe<&T::get_audioDuration>(u"audioDuration", DISPID_audioDuration, kGet),
    Describe<&T::get_dataDuration>(u"dataDuration", DISPID_dataDuration, kGet),
    Describe<&T::get_videoTracksCount>(u"videoTracksCount", DISPID_videoTracksCount, kGet),
    Describe<&T::put_videoTracksCount>(u"videoTracksCount", DISPID_videoTracksCount, kPut),
    Describe<&T::get_audioTracksCount>(u"audioTracksCount", DISPID_audioTracksCount, kGet),
    Describe<&T::put_audioTracksCount>(u"audioTracksCount", DISPID_audioTracksCount, kPut),
    Describe<&T::get_dataTracksCount>(u"dataTracksCount", DISPID_dataTracksCount, kGet),
    Describe<&T::put_dataTracksCount>(u"dataTracksCount", DISPID_dataTracksCount, kPut),
    Describe<&T::get_videoTrackNumber>(u"videoTrackNumber", DISPID_videoTrackNumber, kGet),
    Describe<&T::put_videoTrackNumber>(u"videoTrackNumber", DISPID_videoTrackNumber, kPut),
    Describe<&T::get_audioTrackNumber>(u"audioTrackNumber", DISPID_audioTrackNumber, kGet),
    Describe<&T::put_audioTrackNumber>(u"audioTrackNumber", DISPID_audioTrackNumber, kPut),
    Describe<&T::get_dataTrackNumber>(u"dataTrackNumber", DISPID_dataTrackNumber, kGet),
    Describe<&T::put_dataTrackNumber>(u"dataTrackNumber", DISPID_dataTrackNumber, kPut),
    Describe<&T::get_availableVideoFormatsCount>(u"availableVideoFormatsCount",
                                                 DISPID_availableVideoFormatsCount, kGet),
    Describe<&T::get_availableVideoFormat>(u"availableVideoFormat", DISPID_availableVideoFormat, kGet,
                                           {u"Index"}),
    Describe<&T::get_availableAudioFormatsCount>(u"availableAudioFormatsCount",
                                                 DISPID_availableAudioFormatsCount, kGet),
    Describe<&T::get_availableAudioFormat>(u"availableAudioFormat", DISPID_availableAudioFormat, kGet,
                                           {u"Index"}),
    Describe<&T::get_availableDataFormatsCount>(u"availableDataFormatsCount",
                                                DISPID_availableDataFormatsCount, kGet),
    Describe<&T::get_availableDataFormat>(u"availableDataFormat", DISPID_availableDataFormat, kGet,
                                          {u"Index"}),
    Describe<&T::get_VideoFrameTrasformFilter>(u"VideoFrameTrasformFilter", DISPID_VideoFrameTrasformFilter,
                                               kGet),
    Describe<&T::get_ExtraData>(u"ExtraData", DISPID_ExtraData, kGet),
    Describe<&T::put_ExtraData>(u"ExtraData", DISPID_ExtraData, kPut),
    Describe<&T::get_ExtraDataEnabled>(u"ExtraDataEnabled", DISPID_ExtraDataEnabled, kGet),
    Describe<&T::put_ExtraDataEnabled>(u"ExtraDataEnabled", DISPID_ExtraDataEnabled, kPut),
};
// Adding or removing a row means changing this number too, so a row lost or doubled by accident
// stops the build.
static_assert(std::size(kMembers) == 61);

// This row is written by hand since the event has no member function in the interface to derive it
// from. Its call pointer is null, which is acceptable because event calls go to the sink's
// IDispatch and do not reach InvokeMember.
constexpr MemberDescription kEventMembers[] = {
    {u"ProcessVideoFile",
     DISPID_ProcessVideoFile,
     MemberKind::Method,
     3,
     {ParamDescription{u"ID", VT_I4, ParamDirection::In},
      ParamDescription{u"Percent", VT_I4, ParamDirection::In},
      ParamDescription{u"Cancel", VT_I2, ParamDirection::InOut}},
     nullptr},
};

// Only a to z are folded; characters outside that range are compared exactly, independent of the
// locale.
char16_t FoldAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Automation names are matched without regard to case.
bool SameName(const char16_t* a, const char16_t* b) {
    // A missing name matches nothing, not even another missing name.
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
    // The loop ends when either string does, so this tells a full match from a prefix: "Seek"
    // against "SeekMode" compares the terminator with 'M' and fails.
    return *a == *b;
}

// Picks the row for an id by the kind of access asked for, and returns null if there is none,
// which Invoke reports as DISP_E_MEMBERNOTFOUND.
const MemberDescription* FindMember(std::span<const MemberDescription> members, DISPID id, WORD flags) {
    auto find = [&](MemberKind kind) -> const MemberDescription* {
        for (const MemberDescription& m : members)
            if (m.id == id && m.kind == kind) return &m;
        return nullptr;
    };
    // A put request is settled here and does not fall back to a getter or method with the same id.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return find(MemberKind::PropertyPut);
    const MemberDescription* m = nullptr;
    if (flags & DISPATCH_PROPERTYGET) m = find(MemberKind::PropertyGet);
    // Script callers often set the get and method flags together, as the syntax does not tell them
    // apart. For ReadVideo the getter search finds nothing and the method is taken here.
    if (!m && (flags & DISPATCH_METHOD)) m = find(MemberKind::Method);
    return m;
}

// The thread's error object, set by the failing member, becomes the exception information of the call.
void FillException(HRESULT hr, EXCEPINFO* exception) {
    *exception = EXCEPINFO{};
    // Set before the error object is looked for, so that a member failing without one still
    // reports its code.
    exception->scode = hr;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo also removes the object from the thread, so it can be fetched only once for
    // each failure.
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return;
    // The strings pass to the caller in the EXCEPINFO, who has to free them.
    info->GetSource(&exception->bstrSource);
    info->GetDescription(&exception->bstrDescription);
    info->GetHelpFile(&exception->bstrHelpFile);
    info->GetHelpContext(&exception->dwHelpContext);
}

// Unpacks the arguments of one call for `member`, calls it and packs its out values.
//
// Arguments: positional ones in reverse order after the named ones, as DISPPARAMS has them. A property put
// takes its value positionally or named DISPID_PROPERTYPUT; other members accept their parameters named by
// position. The out parameter of a member is its return value (pVarResult) unless the caller of a method
// passes it by reference, either as a pointer of the exact type or as a VARIANT to be filled.
HRESULT InvokeMember(const MemberDescription& member, IKrellVideoFileTemplate* self, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    // A call without DISPPARAMS is treated as one with no arguments.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    const UINT argCount = params->cArgs;
    const UINT namedCount = params->cNamedArgs;
    // Named arguments are counted within cArgs, so more of them than arguments would make the
    // subtraction for the positional count wrap around.
    if (namedCount > argCount || (argCount && !params->rgvarg) || (namedCount && !params->rgdispidNamedArgs))
        return E_INVALIDARG;

    UINT inCount = 0;
    for (UINT p = 0; p < member.paramCount; ++p)
        if (member.params[p].direction == ParamDirection::In) ++inCount;
    // Only methods take their out value by reference; a property's value always comes back as the result.
    const UINT maxCount = member.kind == MemberKind::Method ? member.paramCount : inCount;
    // A method with one in and one out parameter takes one or two arguments; a getter with an
    // index takes exactly one. The upper bound also keeps the positional indices within the arrays
    // of three.
    if (argCount < inCount || argCount > maxCount) return DISP_E_BADPARAMCOUNT;

    // source[p] is the caller's argument for parameter p, or null if none was given;
    // sourceIndex[p] is its place in rgvarg, kept for reporting a bad argument.
    VARIANT* source[3] = {};
    UINT sourceIndex[3] = {};
    const UINT positional = argCount - namedCount;
    for (UINT p = 0; p < positional; ++p) {
        // With three positional arguments, parameter 0 is rgvarg[2] and parameter 2 is rgvarg[0].
        // With one named and one positional, rgvarg[0] is the named one and parameter 0 is
        // rgvarg[1].
        sourceIndex[p] = argCount - 1 - p;
        source[p] = &params->rgvarg[sourceIndex[p]];
    }
    for (UINT k = 0; k < namedCount; ++k) {
        const DISPID named = params->rgdispidNamedArgs[k];
        // Starts out of range, meaning no match yet; an unknown name leaves it so and is rejected
        // below.
        UINT p = member.paramCount;
        if (member.kind == MemberKind::PropertyPut) {
            // The value being assigned is the last parameter of a put; anything before it would be
            // an index.
            if (named == DISPID_PROPERTYPUT) p = member.paramCount - 1;
        } else if (named >= 0 && static_cast<UINT>(named) < member.paramCount) {
            p = static_cast<UINT>(named);
        }
        // The second test refuses a parameter given twice, by position and by name or by two equal
        // names.
        if (p >= member.paramCount || source[p]) {
            if (argError) *argError = k;
            return DISP_E_PARAMNOTFOUND;
        }
        source[p] = &params->rgvarg[k];
        sourceIndex[p] = k;
    }

    VARIANT in[3];
    // Marks the slots holding a converted copy made here. Slots that alias the caller's VARIANT
    // must not be cleared, or the caller's value would be freed.
    bool ownsIn[3] = {};
    VARIANT outValue[3];
    // out[p] is the address the member writes to: either the caller's own variable or the storage
    // in outValue[p].
    void* out[3] = {};
    VARIANT* outTarget[3] = {};  // a caller's VARIANT that receives the out value
    bool outToResult[3] = {};
    for (UINT p = 0; p < 3; ++p) {
        // Empty VARIANTs can be cleared harmlessly, so the later cleanup need not know which slots
        // were used.
        VariantInit(&in[p]);
        VariantInit(&outValue[p]);
    }

    HRESULT hr = S_OK;
    UINT badArg = 0;
    for (UINT p = 0; p < member.paramCount && SUCCEEDED(hr); ++p) {
        const ParamDescription& param = member.params[p];
        VARIANT* arg = source[p];
        if (param.direction == ParamDirection::In) {
            if (!arg) {
                // The count check alone does not catch this: a method with one in and one out
                // parameter may get a single argument, named for the out one.
                hr = DISP_E_PARAMNOTOPTIONAL;
            } else if (param.vt == VT_VARIANT) {
                // Passed on as the caller's value; the member does not own it.
                in[p] = (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal) ? *arg->pvarVal : *arg;
            } else {
                // Converts into a private copy, so the string "25" is accepted for a VT_I4
                // parameter and the caller's argument stays unchanged.
                hr = VariantChangeType(&in[p], arg, 0, param.vt);
                if (SUCCEEDED(hr)) ownsIn[p] = true;
            }
        } else if (!arg) {
            outToResult[p] = true;
        } else if (arg->vt == (VT_BYREF | param.vt) && arg->byref) {
            // The types agree exactly, so the member writes straight into the caller's variable
            // and nothing is copied back afterwards.
            out[p] = arg->byref;
        } else if (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal) {
            // The caller's VARIANT may hold another type, so the value is collected in outValue
            // first and moved over only if the call succeeds.
            outTarget[p] = arg->pvarVal;
        } else {
            hr = DISP_E_TYPEMISMATCH;
        }
        if (FAILED(hr)) badArg = sourceIndex[p];
        if (param.direction != ParamDirection::In && !out[p]) {
            if (param.vt == VT_VARIANT) {
                out[p] = &outValue[p];
            } else {
                // The type is set beforehand because the member writes only the bare value through
                // the pointer, not a VARIANT.
                outValue[p].vt = param.vt;
                // Zeroing the whole eight bytes means a BSTR or interface slot the member leaves
                // alone reads as null, which VariantClear accepts.
                outValue[p].llVal = 0;
                // The value fields share one union and so one address, which lets the same pointer
                // serve as LONG*, double* or IUnknown**.
                out[p] = &outValue[p].llVal;
            }
        }
    }
    if (FAILED(hr)) {
        // A missing parameter has no argument to point at, so the index is left alone in that
        // case.
        if (argError && hr != DISP_E_PARAMNOTOPTIONAL) *argError = badArg;
        for (UINT p = 0; p < 3; ++p)
            if (ownsIn[p]) VariantClear(&in[p]);
        return hr;
    }

    hr = member.call(self, in, out);

    // Converted strings and references end here, right after the call; a member that wants to keep
    // one must have taken its own copy or reference.
    for (UINT p = 0; p < 3; ++p)
        if (ownsIn[p]) VariantClear(&in[p]);
    bool resultSet = false;
    for (UINT p = 0; p < member.paramCount; ++p) {
        if (member.params[p].direction == ParamDirection::In) continue;
        if (FAILED(hr)) {
            // Drops whatever the member stored before it failed, so nothing is handed to the
            // caller.
            VariantClear(&outValue[p]);
        } else if (outTarget[p]) {
            // The old content is released first, then the structure is copied. Ownership moves
            // with it, so outValue[p] must not be cleared afterwards.
            VariantClear(outTarget[p]);
            *outTarget[p] = outValue[p];
        } else if (outToResult[p] && result) {
            *result = outValue[p];
            resultSet = true;
        } else {
            // Reached when the caller did not ask for the result, whose value is then released, or
            // when the member wrote directly to the caller's variable, where outValue[p] is still
            // empty.
            VariantClear(&outValue[p]);
        }
    }
    // A method with no out value, or one whose value went back by reference, yields an empty
    // result instead of leaving the caller's VARIANT unset.
    if (SUCCEEDED(hr) && result && !resultSet) VariantInit(result);
    // Without an EXCEPINFO to fill, the member's own error code is returned unchanged instead of
    // DISP_E_EXCEPTION.
    if (FAILED(hr) && exception) {
        FillException(hr, exception);
        return DISP_E_EXCEPTION;
    }
    return hr;
}

// One class serves all three descriptions; the constructor arguments decide which members it knows
// and how its Invoke reads the instance pointer.
class TypeDescription final : public ITypeInfo {
  public:
    // Says what the untyped pointer given to Invoke really is: an IOGMFile3, an IDispatch, or
    // nothing that can be called.
    enum class Instance { Interface, Dispatch, None };

    TypeDescription(const GUID& guid, TYPEKIND kind, const char16_t* name, const char16_t* doc,
                    std::span<const MemberDescription> members, const IID& defaultSource, Instance instance)
        : guid_(guid),
          kind_(kind),
          name_(name),
          doc_(doc),
          members_(members),
          defaultSource_(defaultSource),
          instance_(instance) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == ITypeInfo::iid) {
            *object = static_cast<ITypeInfo*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The descriptions live as long as the module; references need no counting.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT GetGuid(GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetTypeKind(TYPEKIND* kind) override {
        if (!kind) return E_POINTER;
        *kind = kind_;
        return S_OK;
    }
    // DISPID_UNKNOWN asks about the description itself; other ids are looked up among the members,
    // which have a name but no doc string. Either out pointer may be null, and the caller frees
    // the returned strings.
    HRESULT GetDocumentation(DISPID memberId, BSTR* name, BSTR* docString) override {
        const char16_t* foundName = nullptr;
        const char16_t* foundDoc = nullptr;
        if (memberId == DISPID_UNKNOWN) {
            foundName = name_;
            foundDoc = doc_;
        } else {
            for (const MemberDescription& m : members_)
                if (m.id == memberId) {
                    // The first row is enough, since the get and put rows of a property carry the
                    // same name.
                    foundName = m.name;
                    break;
                }
            if (!foundName) return TYPE_E_ELEMENTNOTFOUND;
        }
        if (name) *name = SysAllocString(foundName);
        if (docString) *docString = foundDoc ? SysAllocString(foundDoc) : nullptr;
        return S_OK;
    }
    // names[0] is the member and the rest are its parameters. Asking for "GetAdditionalParam" and
    // "paramvalue" gives that member's id and 1, the position InvokeMember accepts as a named
    // argument.
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) override {
        if (count == 0) return S_OK;
        if (!names || !ids) return E_POINTER;
        // Marks each entry as not found, so that after a partial failure the caller can see which
        // names were missing.
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        HRESULT hr = S_OK;
        for (const MemberDescription& m : members_)
            if (SameName(m.name, names[0])) {
                ids[0] = m.id;
                break;
            }
        if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        // Further names are parameters of that member, answered with their positions.
        for (UINT i = 1; i < count; ++i) {
            for (const MemberDescription& m : members_) {
                // The search goes on through the other rows with this id, so "newVal" is found in
                // a property's put row although its get row comes first.
                if (m.id != ids[0]) continue;
                for (UINT p = 0; p < m.paramCount && ids[i] == DISPID_UNKNOWN; ++p)
                    if (SameName(m.params[p].name, names[i])) ids[i] = static_cast<DISPID>(p);
            }
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(void* instance, DISPID memberId, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override {
        if (!instance) return E_INVALIDARG;
        switch (instance_) {
            case Instance::Dispatch:
                return static_cast<IDispatch*>(instance)->Invoke(memberId, IID_NULL, LOCALE_USER_DEFAULT,
                                                                 flags, params, result, exception, argError);
            case Instance::Interface: {
                const MemberDescription* member = FindMember(members_, memberId, flags);
                if (!member) return DISP_E_MEMBERNOTFOUND;
                // A void pointer must be cast back to the type it was made from, so callers have
                // to pass an IOGMFile3 pointer; the second cast then does the regular conversion
                // to the base.
                auto* self = static_cast<IKrellVideoFileTemplate*>(static_cast<IOGMFile3*>(instance));
                return InvokeMember(*member, self, params, result, exception, argError);
            }
            case Instance::None:
                break;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT GetDefaultSource(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = defaultSource_;
        return S_OK;
    }

  private:
    GUID guid_;
    TYPEKIND kind_;
    // The names and the member span are not owned, so they must refer to literals and tables that
    // last as long as the description.
    const char16_t* name_;
    const char16_t* doc_;
    std::span<const MemberDescription> members_;
    // IID_NULL for the two interfaces; only the class names an event interface here.
    IID defaultSource_;
    Instance instance_;
};

}  // namespace

std::span<const MemberDescription> OGMFile3Members() {
    return kMembers;
}
std::span<const MemberDescription> OGMFile3EventMembers() {
    return kEventMembers;
}

// The static is built on the first call, which the language makes thread-safe, and later calls
// return the same object. Callers have nothing to free.
ITypeInfo* OGMFile3InterfaceTypeInfo() {
    static TypeDescription description(IOGMFile3::iid, TKIND_DISPATCH, u"IOGMFile3", u"IOGMFile3 Interface",
                                       kMembers, IID_NULL, TypeDescription::Instance::Interface);
    return &description;
}

// Instance::Dispatch makes Invoke forward to the object passed in, so that object must be an
// IDispatch pointer of the event sink.
ITypeInfo* OGMFile3EventsTypeInfo() {
    static TypeDescription description(DIID__IOGMFile3Events, TKIND_DISPATCH, u"_IOGMFile3Events",
                                       u"_IOGMFile3Events Interface", kEventMembers, IID_NULL,
                                       TypeDescription::Instance::Dispatch);
    return &description;
}

// The member list is empty, so name lookups find nothing; the description serves for the class id,
// the documentation and the default event interface.
ITypeInfo* OGMFile3ClassTypeInfo() {
    static TypeDescription description(CLSID_OGMFile3, TKIND_COCLASS, u"OGMFile3", u"OGMFile3 Class", {},
                                       DIID__IOGMFile3Events, TypeDescription::Instance::None);
    return &description;
}
