// A libavcodec video decoder driven packet by packet: packets go in with their times, pictures come out in
// presentation order with the times of the packet each was decoded from. Packets the decoder cannot take yet
// (it answers EAGAIN while its frame threads are busy) wait in a queue, so none is lost.
//
// Open only proves that the setup can be decoded, with a single-threaded decoder it closes again; the
// threaded decoder, whose per-thread contexts cost memory and start-up time, is created with the first
// packet. A reader that never decodes (it copies compressed packets) pays for neither.
//
// Frame threads give each picture out only once several later packets are in. A caller that needs the
// pictures of the packets it has put in, and perhaps nothing after them (the end of a seek), can drain the
// decoder early: the packets since the last reset are kept, and when more packets come they are decoded again
// first, their pictures dropped, so that decoding goes on exactly where it stood.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "media_library/libav_handles.h"
#include "platform/com_types.h"

// Times of one frame, in milliseconds, each with its own validity.
struct FrameTimes {
    double timeStamp = 0.0;
    bool timeStampValid = false;
    double duration = 0.0;
    bool durationValid = false;
};

struct VideoDecoderSetup {
    const AVCodec* codec = nullptr;
    int width = 0;  // coded size, for decoders whose bitstream does not carry it; 0 when unknown
    int height = 0;
    DWORD fourcc = 0;  // given to the decoder as its codec tag (bitstream workarounds depend on it)
    std::vector<BYTE> extradata;  // codec-private data in the layout the libavcodec decoder expects
    int threads = 1;              // frame (or slice) threads; 1 decodes on the calling thread
};

class VideoDecoder {
  public:
    VideoDecoder() = default;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Opens a fresh decoder (closing any open one). False when libavcodec refuses the setup.
    bool Open(const VideoDecoderSetup& setup);
    void Close();
    bool IsOpen() const { return open_; }

    // Queues a copy of `data` as one packet (false without memory or when the decoder cannot be created). An
    // empty packet is ignored. After PutEndOfStream a new packet
    // starts a new stream: the pictures still held are kept for GetPicture, then the decoder is reset.
    bool PutPacket(std::span<const BYTE> data, bool keyFrame, const FrameTimes& times);
    // Asks the decoder for every picture it still holds.
    void PutEndOfStream();
    // Drops every queued packet and picture and resets the decoder's state (used at a discontinuity).
    void Flush();
    // Gives out now the pictures of every packet put in, as at the end of the stream, where the decoder can
    // take up again from the kept packets: its frame threads hold pictures back, it does not reorder the
    // pictures of this stream, and every packet since the last reset is kept. The next packet first
    // replays those. False, and nothing done, otherwise.
    bool DrainEarly();

    // The next picture, or null when none is ready yet. `times` are those of the packet it came from.
    AvFramePtr GetPicture(FrameTimes* times);

  private:
    // A decoder context for `setup_` with `threads` threads, opened; null when libavcodec refuses it.
    AvCodecContextPtr NewContext(int threads) const;
    // After an early drain and the reset it needs: the kept packets once more, their pictures dropped.
    // False without memory for them.
    bool Replay();
    // Starts a new list of the packets since the last reset.
    void StartKeeping();
    // Adds `packet` to that list while it keeps within its bounds; beyond them the list is given up.
    void Keep(const AVPacket& packet);
    // Whether the open decoder may give a later packet's picture ahead of those it holds.
    bool MayReorder() const;
    // Feeds queued packets and takes out finished pictures until the decoder wants input it does not have.
    void Pump();
    FrameTimes TakeTimes(int64_t key);

    bool open_ = false;
    VideoDecoderSetup setup_;
    AvCodecContextPtr context_;        // null until the first packet
    std::deque<AvPacketPtr> pending_;  // a null entry is the end-of-stream request
    std::deque<AvFramePtr> ready_;
    AvFramePtr scratch_;  // the frame the decoder writes each picture into before it moves to ready_
    bool endQueued_ = false;
    // Packet times by the key that travels through the decoder as the packet's pts.
    std::map<int64_t, FrameTimes> times_;
    int64_t nextKey_ = 0;
    // Pictures of packets whose key is lower were given out before: those a replay decodes again are dropped.
    int64_t dropBelow_ = 0;

    // Every packet since the last reset (new references to the same bytes) while `keeping_`.
    std::vector<AvPacketPtr> kept_;
    std::size_t keptBytes_ = 0;
    bool keeping_ = false;
    bool drainedEarly_ = false;    // the end queued is an early drain: the next packet replays `kept_` first
    bool pictureCameOut_ = false;  // the threaded decoder has given a picture since it was created
};
