#include "media_library/video_codec/video_decoder.h"

#include <cstring>

#include "media_library/libav_decode_loop.h"

namespace {

// Packets that never give a picture (dropped by the decoder) leave their times behind; the oldest are
// forgotten beyond this many, far more than any decoder keeps in flight.
constexpr std::size_t kMaxTimesKept = 1024;

// Bounds of the packets kept for a replay after an early drain: a group of pictures of a film (a few hundred
// packets) fits; a stream read on far from its last reset gives its list up and is not drained early.
constexpr std::size_t kMaxPacketsKept = 512;
constexpr std::size_t kMaxBytesKept = 32 << 20;

}  // namespace

AvCodecContextPtr VideoDecoder::NewContext(int threads) const {
    AvCodecContextPtr context(avcodec_alloc_context3(setup_.codec));
    if (!context) return nullptr;
    context->width = setup_.width;
    context->height = setup_.height;
    context->codec_tag = setup_.fourcc;
    context->thread_count = threads;
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // The picture region exactly as the stream states it. Without this flag libavcodec moves a left edge
    // that does not fall on its plane alignment further left, and the picture comes out wider than the
    // stream's format says (a Theora picture may start at any column of its coded frame).
    context->flags |= AV_CODEC_FLAG_UNALIGNED;
    if (!setup_.extradata.empty()) {
        context->extradata =
            static_cast<uint8_t*>(av_mallocz(setup_.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata) return nullptr;
        std::memcpy(context->extradata, setup_.extradata.data(), setup_.extradata.size());
        context->extradata_size = static_cast<int>(setup_.extradata.size());
    }
    if (avcodec_open2(context.get(), setup_.codec, nullptr) < 0) return nullptr;
    return context;
}

bool VideoDecoder::Open(const VideoDecoderSetup& setup) {
    Close();
    if (!setup.codec) return false;
    setup_ = setup;
    // The single-threaded decoder runs the codec's own checks of the setup (its headers in the extradata);
    // with one thread it is also the decoder to keep.
    AvCodecContextPtr probe = NewContext(1);
    if (!probe) {
        setup_ = {};
        return false;
    }
    if (setup_.threads <= 1) context_ = std::move(probe);
    open_ = true;
    StartKeeping();
    return true;
}

void VideoDecoder::Close() {
    open_ = false;
    setup_ = {};
    context_.reset();
    pending_.clear();
    ready_.clear();
    times_.clear();
    endQueued_ = false;
    kept_.clear();
    keptBytes_ = 0;
    keeping_ = false;
    drainedEarly_ = false;
}

bool VideoDecoder::PutPacket(std::span<const BYTE> data, bool keyFrame, const FrameTimes& times) {
    if (!open_) return false;
    if (data.empty()) return true;
    if (data.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
    if (!context_) {
        context_ = NewContext(setup_.threads);
        if (!context_) return false;
        pictureCameOut_ = false;
    }
    if (endQueued_) {
        // Collect what the ended stream still gives before the reset throws the decoder's state away.
        Pump();
        avcodec_flush_buffers(context_.get());
        endQueued_ = false;
        if (drainedEarly_) {
            // The stream goes on: the decoder gets back the state the drain took from it.
            if (!Replay()) return false;
        } else {
            StartKeeping();  // a new stream
        }
    }
    AvPacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), static_cast<int>(data.size())) < 0) return false;
    std::memcpy(packet->data, data.data(), data.size());
    if (keyFrame) packet->flags |= AV_PKT_FLAG_KEY;
    Keep(*packet);
    packet->pts = nextKey_;
    times_[nextKey_++] = times;
    if (times_.size() > kMaxTimesKept) times_.erase(times_.begin());
    pending_.push_back(std::move(packet));
    Pump();
    return true;
}

void VideoDecoder::PutEndOfStream() {
    // After an early drain nothing is left to give, and packets that come now begin a new stream.
    drainedEarly_ = false;
    // Before the first packet there is nothing to drain.
    if (!context_ || endQueued_) return;
    pending_.push_back(nullptr);
    endQueued_ = true;
    Pump();
}

bool VideoDecoder::DrainEarly() {
    if (!context_ || endQueued_ || !keeping_ || kept_.empty()) return false;
    if (!(context_->active_thread_type & FF_THREAD_FRAME) || MayReorder()) return false;
    pending_.push_back(nullptr);
    endQueued_ = true;
    drainedEarly_ = true;
    Pump();
    return true;
}

bool VideoDecoder::Replay() {
    drainedEarly_ = false;
    for (const AvPacketPtr& kept : kept_) {
        AvPacketPtr again(av_packet_clone(kept.get()));
        if (!again) return false;
        again->pts = nextKey_++;
        pending_.push_back(std::move(again));
    }
    dropBelow_ = nextKey_;
    Pump();
    return true;
}

void VideoDecoder::StartKeeping() {
    kept_.clear();
    keptBytes_ = 0;
    // Only frame threads hold pictures back where an early drain could bring them out; one on a single
    // thread holds nothing back. Other decoders keep nothing.
    keeping_ = setup_.threads > 1 && (setup_.codec->capabilities & AV_CODEC_CAP_FRAME_THREADS);
}

bool VideoDecoder::MayReorder() const {
    if (!(setup_.codec->capabilities & AV_CODEC_CAP_DELAY)) return false;
    // A decoder that can reorder could still be given a packet whose picture comes before those it holds.
    // Where the stream's headers say it has no pictures to reorder (an MPEG-4 stream without B-pictures),
    // the decoder says so once it has read them; H.264 and HEVC decoders raise their count later, on
    // pictures that turn out to be reordered, so theirs is not taken as final. Frame threads pass what a
    // thread read on to the caller's context as its pictures come out: before the first, it tells nothing.
    const AVCodecID id = setup_.codec->id;
    return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || !pictureCameOut_ || context_->has_b_frames > 0;
}

void VideoDecoder::Keep(const AVPacket& packet) {
    if (!keeping_) return;
    const auto size = static_cast<std::size_t>(packet.size);
    AvPacketPtr reference;
    if (kept_.size() < kMaxPacketsKept && size <= kMaxBytesKept - keptBytes_)
        reference.reset(av_packet_clone(&packet));
    if (!reference) {
        kept_.clear();
        keptBytes_ = 0;
        keeping_ = false;
        return;
    }
    keptBytes_ += size;
    kept_.push_back(std::move(reference));
}

void VideoDecoder::Flush() {
    if (!context_) return;
    pending_.clear();
    ready_.clear();
    times_.clear();
    endQueued_ = false;
    drainedEarly_ = false;
    avcodec_flush_buffers(context_.get());
    StartKeeping();
}

void VideoDecoder::Pump() {
    if (!scratch_) {
        scratch_.reset(av_frame_alloc());
        if (!scratch_) return;
    }
    // Pictures move out of the scratch frame into frames of their own, queued for GetPicture.
    auto keep = [this](AVFrame* picture) {
        const int64_t key = picture->pts != AV_NOPTS_VALUE ? picture->pts : picture->best_effort_timestamp;
        if (key != AV_NOPTS_VALUE && key < dropBelow_) {
            TakeTimes(key);
            return;
        }
        pictureCameOut_ = true;
        AvFramePtr kept(av_frame_alloc());
        if (!kept) return;
        av_frame_move_ref(kept.get(), picture);
        ready_.push_back(std::move(kept));
    };
    // A packet the decoder rejects as broken yields no picture and decoding goes on with the next one; a
    // packet the decoder cannot take yet (still full) waits at the head of the queue for the next round.
    while (!pending_.empty()) {
        if (SendPacket(context_.get(), pending_.front().get(), scratch_.get(), keep) == AVERROR(EAGAIN))
            return;
        pending_.pop_front();
    }
    ReceiveFrames(context_.get(), scratch_.get(), keep);
}

FrameTimes VideoDecoder::TakeTimes(int64_t key) {
    auto found = times_.find(key);
    if (found == times_.end()) return {};
    FrameTimes times = found->second;
    times_.erase(found);
    return times;
}

AvFramePtr VideoDecoder::GetPicture(FrameTimes* times) {
    *times = {};
    if (!context_) return nullptr;
    Pump();
    if (ready_.empty()) return nullptr;
    AvFramePtr picture = std::move(ready_.front());
    ready_.pop_front();
    int64_t key = picture->pts != AV_NOPTS_VALUE ? picture->pts : picture->best_effort_timestamp;
    if (key != AV_NOPTS_VALUE) *times = TakeTimes(key);
    return picture;
}
