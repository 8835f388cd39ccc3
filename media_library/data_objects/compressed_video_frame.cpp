// One compressed video packet: its bytes in the buffer and whether it starts a group of pictures.
#include "media_library/data_objects/media_data_object.h"
#include "media_library/data_objects/property_access.h"
#include "media_objects/class_ids.h"

namespace {

struct PacketProperties {
    VARIANT_BOOL keyFrame = VARIANT_FALSE;
};

class CompressedVideoFrame final
    : public MediaDataObject<CompressedVideoFrame, PacketProperties, IKrellCompressedVideoFrame> {
  public:
    HRESULT get_IsKeyFrame(VARIANT_BOOL* key) override { return CopyOut(props_.keyFrame, key); }
    HRESULT put_IsKeyFrame(VARIANT_BOOL key) override {
        props_.keyFrame = key ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

HRESULT CreateCompressedVideoFrame(REFIID riid, void** object) {
    return CreateComObject<CompressedVideoFrame>(riid, object);
}

}  // namespace

KRELL_MEDIA_CLASS(CLSID_KrellCompressedVideoFrame, "CompressedVideoFrame", CreateCompressedVideoFrame);
