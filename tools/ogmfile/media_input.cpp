/*
 * Opens a file or standard input through FFmpeg and hands out the decoded frames of its best
 * stream of one media type. The library gets its bytes from ReadBytes and SeekBytes, so the
 * constructor sets up the I/O context, then the format context, then the decoder, each resting on
 * the one before. NextFrame takes frames and feeds packets in turn until the decoder is drained.
 * Library errors that end the work go through Fail, which lets a signal that came take precedence.
 */
#include "tools/ogmfile/media_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/tool_error.h"

namespace {

constexpr int kReadBufferBytes = 64 * 1024;

// A file may name others (a playlist, a concatenation list, a picture pattern): the tool reads only the
// file it was given.
int RefuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// A nonzero answer makes FFmpeg give up a blocking operation, which NextFrame can see as
// AVERROR_EXIT.
int StopOnSignal(void*) {
    return InterruptSignal() != 0;
}

}  // namespace

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(error, text, sizeof text) < 0) return "error " + std::to_string(error);
    return text;
}

void MediaInput::Deleters::operator()(AVIOContext* io) const {
    // Freed through the context, since FFmpeg may have replaced the buffer the constructor
    // allocated; avio_context_free does not free it.
    av_freep(&io->buffer);
    avio_context_free(&io);
}
void MediaInput::Deleters::operator()(AVFormatContext* format) const {
    avformat_close_input(&format);
}
void MediaInput::Deleters::operator()(AVCodecContext* decoder) const {
    avcodec_free_context(&decoder);
}
void MediaInput::Deleters::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}
void MediaInput::Deleters::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

// May return fewer bytes than asked for, as a pipe often does. The end is reported as AVERROR_EOF,
// not as 0.
int MediaInput::ReadBytes(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<MediaInput*>(opaque);
    for (;;) {
        const ssize_t got = ::read(self->file_.fd, buffer, static_cast<std::size_t>(size));
        if (got > 0) {
            self->bytesRead_ += got;
            return static_cast<int>(got);
        }
        if (got == 0) return AVERROR_EOF;
        // An interrupted read is tried again only while no caught signal is recorded; otherwise
        // the error goes up and the work stops.
        if (errno == EINTR && InterruptSignal() == 0) continue;
        return AVERROR(errno);
    }
}

std::int64_t MediaInput::SeekBytes(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MediaInput*>(opaque);
    // This asks for the length and must not move the position. It is tested before lseek, which
    // knows neither this flag nor AVSEEK_FORCE.
    if (whence & AVSEEK_SIZE) return self->size_;
    const off_t at = ::lseek(self->file_.fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    if (at < 0) return AVERROR(errno);
    // The count follows the position in the file, so after a seek it is not a total of bytes read.
    self->bytesRead_ = at;
    return at;
}

MediaInput::MediaInput(const std::string& path, AVMediaType type)
    : name_(path == "-" ? "standard input" : path) {
    if (path == "-") {
        file_.fd = STDIN_FILENO;
    } else {
        file_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file_.fd < 0) throw ToolError(path + ": " + std::strerror(errno));
        // Marks a descriptor opened here, which the destructor has to close; standard input is not
        // marked.
        file_.owned = true;
    }
    struct stat info {};
    // The descriptor is tested, not the path, so standard input redirected from a regular file can
    // seek too. A pipe gets no seek callback and is read straight through.
    const bool regular = ::fstat(file_.fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) size_ = info.st_size;

    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
    if (!buffer) throw std::bad_alloc();
    io_.reset(avio_alloc_context(buffer, kReadBufferBytes, 0, this, &MediaInput::ReadBytes, nullptr,
                                 regular ? &MediaInput::SeekBytes : nullptr));
    if (!io_) {
        // No context has taken the buffer over yet, so it is freed by hand.
        av_free(buffer);
        throw std::bad_alloc();
    }
    io_->seekable = regular ? AVIO_SEEKABLE_NORMAL : 0;

    AVFormatContext* format = avformat_alloc_context();
    if (!format) throw std::bad_alloc();
    format->pb = io_.get();
    // Keeps avformat_close_input from closing pb, which io_ owns.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = &RefuseOtherFiles;
    // Set before opening, so that a signal also stops the probing of the file.
    format->interrupt_callback = {&StopOnSignal, nullptr};
    // avformat_open_input frees the context when it fails.
    if (const int error = avformat_open_input(&format, nullptr, nullptr, nullptr); error < 0)
        Fail(error, "not a file the tool can read");
    // Ownership passes only after a successful open; taken earlier, a failed open would free the
    // context twice.
    format_.reset(format);
    if (const int error = avformat_find_stream_info(format_.get(), nullptr); error < 0)
        Fail(error, "reading the stream's format");

    const AVCodec* codec = nullptr;
    streamIndex_ = av_find_best_stream(format_.get(), type, -1, -1, &codec, 0);
    if (streamIndex_ < 0)
        Fail(streamIndex_,
             std::string("no ") + av_get_media_type_string(type) + " stream that can be decoded");
    decoder_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!decoder_ || !packet_ || !frame_) throw std::bad_alloc();
    if (const int error = avcodec_parameters_to_context(decoder_.get(), Stream().codecpar); error < 0)
        Fail(error, "setting up the decoder");
    decoder_->pkt_timebase = Stream().time_base;
    if (const int error = avcodec_open2(decoder_.get(), codec, nullptr); error < 0)
        Fail(error, std::string("opening the ") + codec->name + " decoder");
}

MediaInput::~MediaInput() = default;

MediaInput::Descriptor::~Descriptor() {
    if (owned) ::close(fd);
}

// The frame belongs to this object and is overwritten by the next call; null means the end, also
// on later calls. A packet may yield several frames or none, so the decoder is asked first and fed
// only when it answers EAGAIN.
const AVFrame* MediaInput::NextFrame() {
    while (!ended_) {
        const int got = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (got == 0) return frame_.get();
        if (got == AVERROR_EOF) break;
        if (got != AVERROR(EAGAIN)) Fail(got, "decoding");
        if (draining_) break;
        int read = av_read_frame(format_.get(), packet_.get());
        while (read == 0 && packet_->stream_index != streamIndex_) {
            av_packet_unref(packet_.get());
            read = av_read_frame(format_.get(), packet_.get());
        }
        if (read == AVERROR_EXIT) ThrowIfInterrupted(name_);
        if (read < 0 && read != AVERROR_EOF) Fail(read, "reading");
        // An unknown position is negative and leaves the last end as it was; a packet at 4096 of
        // 512 bytes sets 4608.
        if (read == 0 && packet_->pos >= 0) lastUnitEnd_ = packet_->pos + packet_->size;
        // Read before the unref below, which resets the packet's flags.
        const bool cutShort = read == 0 && (packet_->flags & AV_PKT_FLAG_CORRUPT) != 0;
        // At the end of the file a null packet starts draining, so that the decoder gives out the
        // frames it still holds.
        const int sent = avcodec_send_packet(decoder_.get(), read == 0 ? packet_.get() : nullptr);
        av_packet_unref(packet_.get());
        if (sent < 0) Fail(sent, cutShort ? "the file ends inside its last unit" : "decoding");
        draining_ = read != 0;
    }
    ended_ = true;
    return nullptr;
}

// Tells how far the library has read, not how much is decoded: position 250 of 1000 bytes gives
// 0.25. Without a known size the answer is -1.
double MediaInput::Progress() const {
    if (size_ <= 0) return -1.0;
    const std::int64_t at = avio_tell(io_.get());
    return at < 0 ? -1.0 : static_cast<double>(at) / static_cast<double>(size_);
}

void MediaInput::Fail(int error, const std::string& what) const {
    // A signal can surface as an ordinary library error, so it is checked first and reported as an
    // interruption.
    ThrowIfInterrupted(name_);
    throw ToolError(name_ + ": " + AvErrorText(error) + " (" + what + ")");
}
