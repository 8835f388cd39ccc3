/*
 * Builds one picture object in steps that depend on each other: colour space and size, then the
 * default properties, then the buffer.
 */
#include "delivery/video_decoding_path.h"

#include "media_objects/class_ids.h"
#include "media_objects/create_media_object.h"

ComPtr<IKrellUncompressedVideoFrame> NewStreamPicture(ULONG color, LONG width, LONG height, LONG aspectX,
                                                      LONG aspectY, double time) {
    ComPtr<IKrellUncompressedVideoFrame> frame =
        CreateMediaObject<IKrellUncompressedVideoFrame>(CLSID_KrellUncompressedVideoFrame);
    if (!frame) return nullptr;
    // From here hr keeps the first checked failure: later guarded steps are skipped and the return
    // gives null, the local pointer releasing the half-built frame.
    HRESULT hr = frame->put_ColorSpace(color);
    if (SUCCEEDED(hr)) hr = frame->put_Width(width);
    if (SUCCEEDED(hr)) hr = frame->put_Height(height);
    if (SUCCEEDED(hr)) {
        frame->put_AspectRatioX(aspectX);
        frame->put_AspectRatioY(aspectY);
        frame->put_Reserved(0);
        frame->put_TimeStamp(time);
        hr = frame->SetDefaultProperties();
    }
    if (SUCCEEDED(hr)) hr = frame->AllocateBuffer(-1);
    return SUCCEEDED(hr) ? frame : nullptr;
}
