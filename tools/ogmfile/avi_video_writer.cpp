/*
 * Puts already compressed video frames into an AVI file through libavformat, without encoding
 * anything. The constructor sets up the muxer and writes the header, Write passes on one packet
 * per frame slot, and Finish completes and commits the file, so the calls must come in that order.
 * The muxer's output returns through the callbacks WriteBytes and Seek, which share `position_`
 * and `size_` to decide between overwriting and appending. A ToolError raised in WriteBytes
 * becomes an error code for the C library, and Check turns libavformat's error codes into
 * ToolError again.
 */
#include "tools/ogmfile/avi_video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

#include "tools/ogmfile/output_file.h"
#include "tools/ogmfile/tool_error.h"

namespace {

constexpr int kIoBufferSize = 1 << 16;

std::string AvError(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

}  // namespace

AviVideoWriter::AviVideoWriter(const std::string& path, const std::string& name, const AviVideoStream& stream)
    : name_(name), file_(std::make_unique<OutputFile>(path, name)) {
    // The rate is inverted into a time base further down, so neither of its parts may be 0.
    if (stream.width <= 0 || stream.height <= 0 || stream.rateNumerator <= 0 || stream.rateDenominator <= 0)
        throw ToolError(name_ + ": the video's picture size or frame rate is unknown");
    Check(avformat_alloc_output_context2(&format_, nullptr, "avi", nullptr), "the AVI muxer");
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer) throw ToolError(name_ + ": out of memory");
    // `this` is handed to the callbacks, so the object must stay at its address while the context
    // lives; the class is not copyable. Without a Seek callback the output is treated as a stream.
    io_ = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &AviVideoWriter::WriteBytes,
                             file_->CanOverwrite() ? &AviVideoWriter::Seek : nullptr);
    if (!io_) {
        // The context was not created, so the buffer still belongs to this function.
        av_free(buffer);
        throw ToolError(name_ + ": out of memory");
    }
    // Must be set before the header is written, because the muxer looks at it to decide whether it
    // can go back and fill in sizes.
    io_->seekable = file_->CanOverwrite() ? AVIO_SEEKABLE_NORMAL : 0;
    format_->pb = io_;
    // Keeps the library's version string out of the file, so the bytes do not depend on the build
    // that wrote them.
    format_->flags |= AVFMT_FLAG_BITEXACT;
    // The stream keeps the FOURCC it was stored under, also one the muxer's table does not pair with a codec.
    format_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;

    AVStream* video = avformat_new_stream(format_, nullptr);
    if (!video) throw ToolError(name_ + ": out of memory");
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_tag = stream.fourcc;
    const AVCodecTag* const riffTags[] = {avformat_get_riff_video_tags(), nullptr};
    // Gives AV_CODEC_ID_NONE for a FOURCC that is not in the table; `codec_tag` still carries the
    // stored code.
    video->codecpar->codec_id = av_codec_get_id(riffTags, stream.fourcc);
    video->codecpar->width = stream.width;
    video->codecpar->height = stream.height;
    // The inverse of the frame rate, so one tick is one frame and a slot number serves directly as
    // a timestamp. At 30000/1001 fps, slot 30 is 30 * 1001 / 30000 = 1.001 s.
    video->time_base = AVRational{stream.rateDenominator, stream.rateNumerator};
    video->avg_frame_rate = AVRational{stream.rateNumerator, stream.rateDenominator};
    Check(avformat_write_header(format_, nullptr), "writing the AVI header");
    headerWritten_ = true;
}

AviVideoWriter::~AviVideoWriter() {
    if (format_) avformat_free_context(format_);
    if (io_) {
        // The buffer is freed through the context because libavformat may have replaced the one
        // allocated in the constructor, and avio_context_free does not free it.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

void AviVideoWriter::Write(const std::uint8_t* data, std::size_t size, bool key, std::int64_t slot) {
    // A slot that repeats or goes back is moved to the next free one, not refused: 0, 1, 1, 5
    // become 0, 1, 2, 5. Starting `lastSlot_` at -1 makes 0 the lowest slot possible.
    slot = std::max(slot, lastSlot_ + 1);  // one packet per slot, in order
    lastSlot_ = slot;
    AVPacket* packet = av_packet_alloc();
    if (!packet) throw ToolError(name_ + ": out of memory");
    int result = av_new_packet(packet, static_cast<int>(size));
    if (result >= 0) {
        // The data is copied, so the caller keeps its own buffer. An empty frame skips the copy,
        // where `data` might be null, but still takes its slot as an empty packet.
        if (size > 0) std::memcpy(packet->data, data, size);
        packet->stream_index = 0;
        packet->pts = packet->dts = slot;  // in frame periods, the stream's time base
        packet->duration = 1;
        if (key) packet->flags |= AV_PKT_FLAG_KEY;
        result = av_write_frame(format_, packet);
    }
    // Freed before the check, which may throw.
    av_packet_free(&packet);
    Check(result, "writing a video packet");
}

void AviVideoWriter::Finish() {
    // The order matters. The trailer may still sit in the I/O buffer, the flush sends it to
    // WriteBytes, and a failure there shows up only in `io_->error`. Commit comes last, so a file
    // with a failed write is not committed.
    Check(av_write_trailer(format_), "finishing the AVI file");
    avio_flush(io_);
    Check(io_->error, "writing the AVI file");
    file_->Commit();
}

// Splits a block that crosses the end of the file. With `size_` 1000 and `position_` 900, a block
// of 300 bytes overwrites 100 and appends 200, which leaves both at 1200.
int AviVideoWriter::WriteBytes(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<AviVideoWriter*>(opaque);
    try {
        auto count = static_cast<std::uint64_t>(size);
        // Bytes over what is written already (the muxer going back to its header), then any past the end.
        if (self->position_ < self->size_) {
            const std::uint64_t over = std::min(count, self->size_ - self->position_);
            self->file_->Overwrite(self->position_, data, static_cast<std::size_t>(over));
            self->position_ += over;
            data += over;
            count -= over;
        }
        if (count > 0) {
            // Here `position_` equals `size_`, so appending is right.
            self->file_->Write(data, static_cast<std::size_t>(count));
            self->position_ += count;
            self->size_ = self->position_;
        }
        return size;
    } catch (const ToolError&) {
        // An exception must not pass through the C frames of libavformat, so it is turned into an
        // error code.
        return AVERROR(EIO);
    }
}

// Moves only `position_`; the file itself is touched by the next WriteBytes.
std::int64_t AviVideoWriter::Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<AviVideoWriter*>(opaque);
    std::int64_t target = 0;
    // AVSEEK_FORCE is a flag added to `whence` and would keep every case from matching.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            // A question about the size, which must leave the position alone.
            return static_cast<std::int64_t>(self->size_);
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = static_cast<std::int64_t>(self->position_) + offset;
            break;
        case SEEK_END:
            target = static_cast<std::int64_t>(self->size_) + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    // Only places already written can be gone back to; the muxer never seeks beyond the end.
    if (target < 0 || static_cast<std::uint64_t>(target) > self->size_) return AVERROR(EINVAL);
    self->position_ = static_cast<std::uint64_t>(target);
    return target;
}

void AviVideoWriter::Check(int result, const char* what) const {
    // Only negative values are errors; avformat_write_header, for one, can succeed with a positive
    // result.
    if (result < 0) throw ToolError(name_ + ": " + what + ": " + AvError(result));
}
