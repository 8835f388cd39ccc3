// PictureInput: the pictures of a YUV4MPEG2 file (any of its colour spaces: 4:2:0, 4:2:2, 4:4:4, 4:1:1,
// monochrome, 8 to 16 bits; or of another file libavformat reads) as the 8-bit 4:2:0 (I420) pictures that
// the component's Theora encoder takes, converted by libswscale at the source's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/ogmfile/media_input.h"

struct SwsContext;

struct PictureFormat {
    int width = 0, height = 0;
    AVRational frameRate{25, 1};
    AVRational pixelAspect{0, 1};  // 0/1 when unknown
};

class PictureInput {
  public:
    // `path` or "-" for standard input. Throws ToolError for a file without pictures the tool can decode.
    explicit PictureInput(const std::string& path);
    ~PictureInput();
    PictureInput(const PictureInput&) = delete;
    PictureInput& operator=(const PictureInput&) = delete;

    const PictureFormat& Format() const { return format_; }
    // What the conversion to 8-bit 4:2:0 gives up ("chroma resolution", "bit depth"), empty when nothing.
    const std::string& Loss() const { return loss_; }
    // The next picture as one unpadded I420 block (Y, then U, then V); false at the end.
    bool Read(std::vector<std::uint8_t>* picture);
    const MediaInput& Input() const { return input_; }

  private:
    struct SwsDeleter {
        void operator()(SwsContext* context) const;
    };

    MediaInput input_;
    PictureFormat format_;
    std::string loss_;
    std::unique_ptr<SwsContext, SwsDeleter> converter_;
    int converterFormat_ = -1;
    long pictures_ = 0;
};
