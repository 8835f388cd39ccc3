// A libavcodec video decoder driven packet by packet: packets go in with their times, pictures come out in
// presentation order with the times of the packet each was decoded from. Packets the decoder cannot take yet
// (it answers EAGAIN while its frame threads are busy) wait in a queue, so none is lost.
//
// Open only proves that the setup can be decoded, with a single-threaded decoder it closes again; the
// threaded decoder, whose per-thread contexts cost memory and start-up time, is created with the first
// packet. A reader that never decodes (it copies compressed packets) pays for neither.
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

    // The next picture, or null when none is ready yet. `times` are those of the packet it came from.
    AvFramePtr GetPicture(FrameTimes* times);

  private:
    // A decoder context for `setup_` with `threads` threads, opened; null when libavcodec refuses it.
    AvCodecContextPtr NewContext(int threads) const;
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
};
