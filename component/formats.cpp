// The video and audio formats of the component and the formats it offers for writing. The component's own
// format objects never leave it and never come in: a get hands out a copy, a put keeps a copy.
#include "component/ogm_file.h"

namespace {

// A copy of `format` as a new IUnknown reference in `out`; null when there is no format or no copy.
template <class Format>
void CopyFormatOut(const ComPtr<Format>& format, IUnknown** out) {
    *out = nullptr;
    if (!format) return;
    ComPtr<IKrellMediaFormat> copy;
    if (FAILED(format->CreateDuplicate(copy.ReleaseAndGetAddressOf())) || !copy) return;
    copy->QueryInterface(IidOf<IUnknown>(), reinterpret_cast<void**>(out));
}

// Keeps a copy of `format` in `target` as a `Format`; the failure to report, or null. A format of the other
// kind (an audio format given as the video format) is refused and the old format stays: the component always
// has a format of each kind, which opening and writing fill and read.
template <class Format>
const KrellError* KeepFormatCopy(IUnknown* format, ComPtr<Format>* target) {
    if (!format) return &kErrInvalidArgument;
    ComPtr<IKrellMediaFormat> media = QueryAs<IKrellMediaFormat>(format);
    if (!media || !QueryAs<Format>(format)) return &kErrInvalidArgument;
    ComPtr<IKrellMediaFormat> copy;
    if (FAILED(media->CreateDuplicate(copy.ReleaseAndGetAddressOf())) || !copy) return &kErrMemory;
    ComPtr<Format> kept = copy.As<Format>();
    if (!kept) return &kErrMemory;
    *target = std::move(kept);
    return nullptr;
}

}  // namespace

HRESULT COGMFile3::get_videoFormat(IUnknown** format) {
    Guard guard(componentMutex);
    if (!format) return ReportError(kErrInvalidArgument);
    CopyFormatOut(videoFormat, format);
    return S_OK;
}

HRESULT COGMFile3::get_audioFormat(IUnknown** format) {
    Guard guard(componentMutex);
    if (!format) return ReportError(kErrInvalidArgument);
    CopyFormatOut(audioFormat, format);
    return S_OK;
}

HRESULT COGMFile3::put_videoFormat(IUnknown* format) {
    Guard guard(componentMutex);
    if (Status != 0) return ReportError(kErrInvalidOperation);
    if (const KrellError* error = KeepFormatCopy(format, &videoFormat)) return ReportError(*error);
    return S_OK;
}

HRESULT COGMFile3::put_audioFormat(IUnknown* format) {
    Guard guard(componentMutex);
    if (Status != 0) return ReportError(kErrInvalidOperation);
    if (const KrellError* error = KeepFormatCopy(format, &audioFormat)) return ReportError(*error);
    return S_OK;
}

// The count and item getters answer in every state and report nothing: an index out of range, or an object
// that cannot be made, gives S_OK with NULL.
HRESULT COGMFile3::get_availableVideoFormatsCount(LONG* count) {
    if (!count) return E_POINTER;
    Guard guard(componentMutex);
    *count = outputStream.GetFormatCount(OGMOutputStream::kVideoGroup);
    return S_OK;
}

HRESULT COGMFile3::get_availableAudioFormatsCount(LONG* count) {
    if (!count) return E_POINTER;
    Guard guard(componentMutex);
    *count = outputStream.GetFormatCount(OGMOutputStream::kAudioGroup);
    return S_OK;
}

HRESULT COGMFile3::get_availableDataFormatsCount(LONG* count) {
    if (!count) return E_POINTER;
    Guard guard(componentMutex);
    *count = outputStream.GetFormatCount(OGMOutputStream::kDataGroup);
    return S_OK;
}

HRESULT COGMFile3::get_availableVideoFormat(LONG index, IUnknown** format) {
    if (!format) return E_POINTER;
    Guard guard(componentMutex);
    *format = outputStream.GetAvailableFormat(OGMOutputStream::kVideoGroup, index).Detach();
    return S_OK;
}

HRESULT COGMFile3::get_availableAudioFormat(LONG index, IUnknown** format) {
    if (!format) return E_POINTER;
    Guard guard(componentMutex);
    *format = outputStream.GetAvailableFormat(OGMOutputStream::kAudioGroup, index).Detach();
    return S_OK;
}

HRESULT COGMFile3::get_availableDataFormat(LONG index, IUnknown** format) {
    if (!format) return E_POINTER;
    Guard guard(componentMutex);
    *format = outputStream.GetAvailableFormat(OGMOutputStream::kDataGroup, index).Detach();
    return S_OK;
}
