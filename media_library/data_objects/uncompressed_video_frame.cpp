// The uncompressed picture. Its planes are not stored: they follow at every use from the colour code and the
// picture size (picture_layout.h), so the layout can never disagree with the properties, and a frame whose
// properties were changed after SetDefaultProperties is laid out by its new ones.
#include <cstdlib>
#include <limits>

#include "media_library/data_objects/media_data_object.h"
#include "media_library/data_objects/picture_layout.h"
#include "media_library/data_objects/property_access.h"
#include "media_objects/class_ids.h"
#include "media_objects/color_space.h"

namespace {

struct PictureProperties {
    ULONG color = kColorYuv420;
    LONG width = 320;
    LONG height = 240;
    LONG aspectX = 0;  // 0: not given
    LONG aspectY = 0;
    LONG reserved = 0;
};

class UncompressedVideoFrame final
    : public MediaDataObject<UncompressedVideoFrame, PictureProperties, IKrellUncompressedVideoFrame> {
  public:
    HRESULT get_Plane(LONG index, BYTE** plane) override {
        if (!plane) return E_POINTER;
        *plane = nullptr;
        PictureLayout layout;
        if (!Layout(&layout) || index < 0 || index >= layout.planeCount) return E_INVALIDARG;
        // A buffer allocated with an explicit size may be too small for the picture it now describes.
        if (buffer_.Size() < layout.size) return E_UNEXPECTED;
        *plane = buffer_.Data() + layout.offset[index];
        return S_OK;
    }
    HRESULT get_Stride(LONG index, LONG* stride) override {
        if (!stride) return E_POINTER;
        *stride = 0;
        PictureLayout layout;
        if (!Layout(&layout) || index < 0 || index >= layout.planeCount) return E_INVALIDARG;
        *stride = layout.stride[index];
        return S_OK;
    }
    HRESULT put_ColorSpace(ULONG color) override { return StoreValue(props_.color, color); }
    HRESULT get_ColorSpace(ULONG* color) override { return CopyOut(props_.color, color); }
    HRESULT SetDefaultProperties() override {
        PictureLayout layout;
        return Layout(&layout) ? S_OK : E_INVALIDARG;
    }
    HRESULT put_Width(LONG width) override {
        if (width < 0) return E_INVALIDARG;
        props_.width = width;
        return S_OK;
    }
    HRESULT get_Width(LONG* width) override { return CopyOut(props_.width, width); }
    // Picture headers give top-down pictures a negative height; the row order is the colour code's business.
    HRESULT put_Height(LONG height) override {
        if (height == std::numeric_limits<LONG>::min()) return E_INVALIDARG;
        props_.height = std::abs(height);
        return S_OK;
    }
    HRESULT get_Height(LONG* height) override { return CopyOut(props_.height, height); }
    HRESULT put_AspectRatioX(LONG x) override { return StoreValue(props_.aspectX, x); }
    HRESULT get_AspectRatioX(LONG* x) override { return CopyOut(props_.aspectX, x); }
    HRESULT put_AspectRatioY(LONG y) override { return StoreValue(props_.aspectY, y); }
    HRESULT get_AspectRatioY(LONG* y) override { return CopyOut(props_.aspectY, y); }
    HRESULT put_Reserved(LONG value) override { return StoreValue(props_.reserved, value); }
    HRESULT get_Reserved(LONG* value) override { return CopyOut(props_.reserved, value); }

    HRESULT ImpliedBufferSize(LONG* size) {
        PictureLayout layout;
        if (!Layout(&layout)) return E_INVALIDARG;
        *size = layout.size;
        return S_OK;
    }

  private:
    bool Layout(PictureLayout* layout) const {
        return ComputePictureLayout(props_.color, props_.width, props_.height, layout);
    }
};

HRESULT CreateUncompressedVideoFrame(REFIID riid, void** object) {
    return CreateComObject<UncompressedVideoFrame>(riid, object);
}

}  // namespace

KRELL_MEDIA_CLASS(CLSID_KrellUncompressedVideoFrame, "UncompressedVideoFrame", CreateUncompressedVideoFrame);
