// How the packets of the main video stream become frames: one path, chosen when the file is opened (raw copy,
// Video-for-Windows decompressor, video codec object), and the compressed path that stands in for it while
// CompressedVideo is on. The read session puts every packet it reads, skips and seeks over through the path.
#pragma once

#include <cstdint>
#include <optional>

#include "media_objects/codecs.h"
#include "media_objects/media_data.h"
#include "platform/com_ptr.h"
#include "platform/win_media_types.h"

// A packet as the reader gives it: valid until the next packet is read.
struct VideoPacket {
    const BYTE* data = nullptr;
    std::uint32_t size = 0;
    bool key = false;
    double time = 0.0;  // start in milliseconds, as the packet-time model gives it
    double end = 0.0;   // end of its slots (ms); its start when the stream has no slots
};

// What a path gives: `more` false when the stream has ended; `frame` may be empty either way.
struct DecodedFrame {
    bool more = false;
    ComPtr<IKrellMediaData> frame;
};

class VideoDecodingPath {
  public:
    virtual ~VideoDecodingPath() = default;

    // One packet through the path. Nothing when the packet gives no frame and reading goes on with the next
    // packet; a result without a frame ends the stream.
    virtual std::optional<DecodedFrame> Decode(const VideoPacket& packet) = 0;
    // A frame the path holds ready from packets it was given before, taken ahead of the next packet; nothing
    // when that packet has to go in first. (A codec can give several pictures at once: at the end of a skip
    // it gives out those its frame threads held back.)
    virtual std::optional<DecodedFrame> TakeReady() { return std::nullopt; }
    // Once the packets have run out: the frames the path still holds, one per call.
    virtual DecodedFrame Drain() { return {}; }
    // Reading moved elsewhere in the stream: what the path held for the old position is forgotten.
    virtual void Reposition() {}
    // Whether the pictures given since the last reposition, from the one before the last on, are at their
    // display times. A codec that reorders pictures can only tell once a key frame's leading pictures have
    // been counted; a seek that lands before that starts decoding from an earlier key frame.
    virtual bool TimesSettled() const { return true; }
    // Whether key frames of the stream have been seen to come before pictures shown ahead of them.
    virtual bool KeyFramesLeadPictures() const { return false; }
    // Whether the path can count the leading pictures of the key frame it starts decoding from, so that a
    // seek landing on a key frame has settled times without decoding the group of pictures before it.
    virtual bool CountsStartKeyLeadingPictures() const { return false; }
    // The video codec's discard control while the path decodes the pictures ReadVideo delivers; null when
    // the path has none.
    virtual ComPtr<IKrellVideoCodecDiscard> PictureDiscard() const { return nullptr; }
    // Whether the packet put in last holds the picture shown where a skip ends and the codec has not been
    // told yet: the next TakeReady tells it, and it then gives that picture without more packets. A seek
    // reads the packet after it in between, while the picture decodes.
    virtual bool SkipEndPending() const { return false; }
    // Whether the next picture the path gives is that of the next packet put in, at that packet's start: a
    // codec that ended a skip at the packet holding the picture shown at the skip's end (its slots reach
    // past the end) has given every picture it was put in for, in packet order. A seek then reads the next
    // packet for the start of the picture after its target instead of decoding it.
    virtual bool NextPictureIsNextPacket() const { return false; }
    // Whether a packet of no bytes (a repeat of the frame before) goes through the path as a frame of its
    // own; other paths have nothing to decode in it.
    virtual bool TakesEmptyPackets() const { return false; }
    // The size of the path's pictures, which the blank fill at the end of the track takes.
    virtual const BITMAPINFOHEADER& PictureHeader() const = 0;
};

// A picture frame of the stream (colour code, size, aspect, time stamp) with its buffer; null when the frame
// cannot be made.
ComPtr<IKrellUncompressedVideoFrame> NewStreamPicture(ULONG color, LONG width, LONG height, LONG aspectX,
                                                      LONG aspectY, double time);
