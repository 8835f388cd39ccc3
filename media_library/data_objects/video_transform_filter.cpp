// The transform filter the video codec hands out. Hosts receive it and may pass it around; it has no
// operations of its own.
#include "media_library/class_table.h"
#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"

namespace {

class VideoTransformFilter final : public ComObject<IKrellVideoTransformFilter> {
  private:
    MediaModuleLock moduleLock_;
};

HRESULT CreateVideoTransformFilter(REFIID riid, void** object) {
    return CreateComObject<VideoTransformFilter>(riid, object);
}

}  // namespace

KRELL_MEDIA_CLASS(CLSID_KrellVideoTransformFilter, "VideoTransformFilter", CreateVideoTransformFilter);
