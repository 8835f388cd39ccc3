// The description of a video stream without codec data: what a file's video track is, or what the host hands
// the encoder.
#include "media_library/formats/video_format_object.h"
#include "media_objects/class_ids.h"

namespace {

class VideoFormat final : public VideoFormatObject<VideoFormat, VideoFormatProperties, IKrellVideoFormat> {};

HRESULT CreateVideoFormat(REFIID riid, void** object) {
    return CreateComObject<VideoFormat>(riid, object);
}

}  // namespace

KRELL_MEDIA_CLASS(CLSID_KrellVideoFormat, "VideoFormat", CreateVideoFormat);
