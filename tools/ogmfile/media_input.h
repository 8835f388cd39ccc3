// MediaInput: one stream of an input file demuxed and decoded by libavformat and libavcodec: the pictures of
// a YUV4MPEG2 file or the samples of a WAV file (or of any other file libavformat reads). The input is a path
// or "-" for standard input; either way the tool reads it through its own file descriptor, so a name is never
// taken for a URL or a protocol, a pipe works as well as a file, and nothing in a file makes libavformat
// open another one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

class MediaInput {
  public:
    // Opens `path` and the decoder of its first stream of `type`. Throws ToolError ("NAME: libav's reason")
    // for a file that cannot be opened, read or decoded.
    MediaInput(const std::string& path, AVMediaType type);
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    // "standard input" for "-", the path otherwise.
    const std::string& Name() const { return name_; }
    const AVStream& Stream() const { return *format_->streams[streamIndex_]; }
    const AVCodecContext& Decoder() const { return *decoder_; }

    // The next decoded frame, valid until the next call; nullptr once the stream has ended.
    const AVFrame* NextFrame();
    // Once the stream has ended: the bytes the file held after the end of its last unit of the stream.
    std::int64_t BytesAfterLastUnit() const { return bytesRead_ - lastUnitEnd_; }
    // libavformat's name of the file's format ("wav", "yuv4mpegpipe").
    const char* FormatName() const { return format_->iformat->name; }
    // How far the reading has come through the file, from 0 to 1; negative when the size is unknown (a pipe).
    double Progress() const;

    // Throws ToolError "NAME: <libav's reason for error> (<what>)".
    [[noreturn]] void Fail(int error, const std::string& what) const;

  private:
    struct Deleters {
        void operator()(AVIOContext* io) const;
        void operator()(AVFormatContext* format) const;
        void operator()(AVCodecContext* decoder) const;
        void operator()(AVPacket* packet) const;
        void operator()(AVFrame* frame) const;
    };

    static int ReadBytes(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t SeekBytes(void* opaque, std::int64_t offset, int whence);

    // Closed last, also when the constructor fails.
    struct Descriptor {
        int fd = -1;
        bool owned = false;
        ~Descriptor();
    };

    std::string name_;
    Descriptor file_;
    std::int64_t size_ = -1;  // of a regular file
    std::unique_ptr<AVIOContext, Deleters> io_;
    std::unique_ptr<AVFormatContext, Deleters> format_;
    std::unique_ptr<AVCodecContext, Deleters> decoder_;
    std::unique_ptr<AVPacket, Deleters> packet_;
    std::unique_ptr<AVFrame, Deleters> frame_;
    int streamIndex_ = -1;
    std::int64_t bytesRead_ = 0;
    std::int64_t lastUnitEnd_ = 0;
    bool draining_ = false;
    bool ended_ = false;
};

// libav's text for an AVERROR code.
std::string AvErrorText(int error);
