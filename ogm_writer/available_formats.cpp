/*
 * Creates format objects on request through one shared COM helper, presets them through their
 * typed interface and hands them out as IUnknown, keeping nothing between calls.
 */
#include "ogm_writer/available_formats.h"

#include "media_objects/class_ids.h"
#include "media_objects/codec_ids.h"
#include "media_objects/media_format.h"
#include "platform/com_runtime.h"
#include "platform/win_media_types.h"

namespace {

template <class I>
ComPtr<I> CreateInProcess(REFCLSID clsid) {
    ComPtr<I> object;
    // The new object's reference goes straight into the smart pointer, so no return path needs a
    // manual Release.
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>(),
                                object.ReleaseAndGetVoidAddressOf())))
        return nullptr;
    return object;
}

}  // namespace

ComPtr<IUnknown> AvailableOggVideoFormats::CreateFormat(LONG index) const {
    if (index != 0) return nullptr;
    auto format = CreateInProcess<IKrellVideoFormat>(CLSID_KrellTheoraVideoFormat);
    if (!format) return nullptr;
    format->put_CodecId(kCodecTheora);
    format->put_FourCC(MakeFourCC("THEO"));
    return format.As<IUnknown>();
}

ComPtr<IUnknown> AvailableOggAudioFormats::CreateFormat(LONG index) const {
    if (index != 0) return nullptr;
    auto format = CreateInProcess<IKrellAudioFormat>(CLSID_KrellOfferedAudioFormat);
    if (!format) return nullptr;
    // The setting sits on a second interface, so an object lacking it is still offered.
    if (auto ex = format.As<IKrellAudioFormatEx>()) ex->put_Setting(3);
    return format.As<IUnknown>();
}
