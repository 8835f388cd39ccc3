// IKrellVideoFormat over the properties of a video stream, shared by the plain video format and the Theora
// format. Props derives from VideoFormatProperties and may add codec properties of its own.
#pragma once

#include "media_library/data_objects/property_access.h"
#include "media_library/formats/media_format_object.h"
#include "media_objects/color_space.h"

// Copied as a whole by CreateDuplicate and by the Theora format's CopyFrom, so a field added here
// travels with both copies, but CopyFrom must also read it from the source or it will reset the
// target to the default.
struct VideoFormatProperties {
    // Zero here, as is codecId, until a setter or the constructor of a derived property struct
    // fills it in.
    DWORD fourcc = 0;
    LONG bitRate = 0;  // bits per second; 0: not known
    double frameRate = 25.0;
    LONG width = 320;
    LONG height = 240;
    ULONG color = kColorYuv420;
    LONG aspectX = 0;  // 0: not given
    LONG aspectY = 0;
    LONG codecId = 0;
};

// Passes Derived on to MediaFormatObject, which needs the concrete class to create duplicates. The
// accessors add no range checks of their own: a zero or negative width goes to StoreValue as
// given. The base class depends on the template parameters, so props_ is reachable only through
// this->.
template <class Derived, class Props, class... Interfaces>
class VideoFormatObject : public MediaFormatObject<Derived, Props, Interfaces...> {
    // VideoProperties and the accessors rely on these fields being part of Props.
    static_assert(std::is_base_of_v<VideoFormatProperties, Props>);

  public:
    HRESULT put_FourCC(DWORD fourcc) override { return StoreValue(this->props_.fourcc, fourcc); }
    HRESULT get_FourCC(DWORD* fourcc) override { return CopyOut(this->props_.fourcc, fourcc); }
    HRESULT put_BitRate(LONG bitsPerSecond) override {
        return StoreValue(this->props_.bitRate, bitsPerSecond);
    }
    HRESULT get_BitRate(LONG* bitsPerSecond) override { return CopyOut(this->props_.bitRate, bitsPerSecond); }
    HRESULT get_FrameRate(double* framesPerSecond) override {
        return CopyOut(this->props_.frameRate, framesPerSecond);
    }
    HRESULT put_FrameRate(double framesPerSecond) override {
        return StoreValue(this->props_.frameRate, framesPerSecond);
    }
    HRESULT put_Width(LONG width) override { return StoreValue(this->props_.width, width); }
    HRESULT get_Width(LONG* width) override { return CopyOut(this->props_.width, width); }
    HRESULT put_Height(LONG height) override { return StoreValue(this->props_.height, height); }
    HRESULT get_Height(LONG* height) override { return CopyOut(this->props_.height, height); }
    HRESULT put_ColorSpace(ULONG color) override { return StoreValue(this->props_.color, color); }
    HRESULT get_ColorSpace(ULONG* color) override { return CopyOut(this->props_.color, color); }
    HRESULT put_AspectRatioX(LONG x) override { return StoreValue(this->props_.aspectX, x); }
    HRESULT get_AspectRatioX(LONG* x) override { return CopyOut(this->props_.aspectX, x); }
    HRESULT put_AspectRatioY(LONG y) override { return StoreValue(this->props_.aspectY, y); }
    HRESULT get_AspectRatioY(LONG* y) override { return CopyOut(this->props_.aspectY, y); }
    HRESULT put_CodecId(LONG id) override { return StoreValue(this->props_.codecId, id); }
    HRESULT get_CodecId(LONG* id) override { return CopyOut(this->props_.codecId, id); }

  protected:
    // A live reference to the general part of the properties, not a copy. Assigning to it leaves
    // fields that a derived Props adds unchanged.
    VideoFormatProperties& VideoProperties() { return this->props_; }
};
