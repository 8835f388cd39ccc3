// The path of video that the video codec object decodes: each packet goes in as a compressed frame, and the
// pictures come out as the codec gives them (it may hold some back: reordering, frame threads).
//
// Streams stored in decode order (B-frames from AVI) put packets in whose times run in decode order; the
// pictures come out in display order. Each picture leaving the codec takes the earliest start among the
// packets put in and not given out yet, so that the pictures' times only rise and fill the display slots in
// order.
//
// After a reposition the codec starts at a key frame and drops the pictures it cannot make: those that are
// decoded after the key frame but shown before it (an open group of pictures). Their slots would make every
// later picture early. The codec stamps each picture with the time of the packet it came from, so the path
// knows which packet each picture is; a key frame's leading pictures are the ones that come out between
// its packet going in and its picture coming out, decoded after it. At every key frame but the one decoding
// started from, the path counts them, stamps the key frame at the slot after them, and forgets the pending
// slots before it: those of pictures the codec dropped. For the key frame decoding started from, whose
// leading pictures the codec dropped, the count comes from the packets themselves where their headers tell
// the picture types (MPEG-4 Part 2): the B-pictures that follow a key frame in decode order are shown before
// it. The times are then settled from the first key frame on, and a seek needs no earlier group of pictures.
#pragma once

#include <deque>
#include <queue>
#include <vector>

#include "delivery/video_decoding_path.h"

class CodecPath final : public VideoDecodingPath {
  public:
    // `codec` has been given the stream's format and begun; `header` gives the size of the stream's pictures.
    // The first packet after `decoderResetPending` was set carries the discontinuity mark and clears it.
    // `readsVopKinds`: the packets are MPEG-4 Part 2 pictures, whose VOP headers tell their coding type.
    CodecPath(ComPtr<IKrellVideoCodec> codec, const BITMAPINFOHEADER& header,
              VARIANT_BOOL& decoderResetPending, bool readsVopKinds = false)
        : codec_(std::move(codec)),
          header_(header),
          decoderResetPending_(decoderResetPending),
          readsVopKinds_(readsVopKinds),
          discard_(codec_.As<IKrellVideoCodecDiscard>()) {}

    std::optional<DecodedFrame> Decode(const VideoPacket& packet) override;
    std::optional<DecodedFrame> TakeReady() override;
    DecodedFrame Drain() override;
    void Reposition() override;
    bool TimesSettled() const override;
    bool KeyFramesLeadPictures() const override { return leadingPicturesSeen; }
    bool CountsStartKeyLeadingPictures() const override { return readsVopKinds_; }
    ComPtr<IKrellVideoCodecDiscard> PictureDiscard() const override { return discard_; }
    bool SkipEndPending() const override { return skipEndPending_; }
    bool NextPictureIsNextPacket() const override { return drainedAtSkipEnd_ && pendingStarts.empty(); }
    const BITMAPINFOHEADER& PictureHeader() const override { return header_; }

  private:
    // A packet put in whose picture has not come out yet, in decode order.
    struct PacketInFlight {
        double start = 0.0;  // ms
        bool key = false;
        // Pictures of packets put in after this one that came out before this one's picture.
        int laterPicturesOut = 0;
        bool out = false;       // its picture has come out (kept while an earlier packet is still in flight)
        bool startKey = false;  // the key frame decoding started from
    };
    // Counting the leading pictures of the key frame decoding started from: the B-pictures after it so far,
    // then the count once a packet of another type came; unknown where a packet's type could not be read.
    enum class StartLeading { kCounting, kKnown, kUnknown };

    // The picture the codec gives next, stamped with the earliest pending slot; null when it gives none.
    ComPtr<IKrellUncompressedVideoFrame> TakePicture();
    // Follows the picture that came from the packet starting at `source` through the packets in flight; for
    // a key frame, drops the pending slots of the leading pictures the codec did not give.
    void FollowPicture(double source);
    // Counts `packet` towards the leading pictures of the key frame decoding started from (`startKey`: it
    // is that key frame).
    void CountStartKeyLeading(const VideoPacket& packet, bool startKey);
    void Forget();
    // Whether the skip the codec is told of ends with `packet`: the time it discards pictures before lies
    // within the packet's slots.
    bool EndsSkip(const VideoPacket& packet) const;

    ComPtr<IKrellVideoCodec> codec_;
    BITMAPINFOHEADER header_;
    VARIANT_BOOL& decoderResetPending_;
    bool readsVopKinds_ = false;
    ComPtr<IKrellVideoCodecDiscard> discard_;
    // The packet put in last ends a skip, and the codec is to be told at the next TakeReady; it was told, and
    // gives out every picture it holds.
    bool skipEndPending_ = false;
    bool drainedAtSkipEnd_ = false;
    // The end of the stream has been given to the codec (cleared when packets come again, and by a
    // reposition), so that it drains once.
    bool videoCodecDrained = false;
    // Start times (ms) of the packets put in whose pictures have not come out yet, earliest first.
    std::priority_queue<double, std::vector<double>, std::greater<>> pendingStarts;
    std::deque<PacketInFlight> inFlight;
    // Since the last reposition: no packet has gone in yet (the next one is the key frame decoding starts
    // from, whose leading pictures cannot be counted), a picture came out ahead of a packet decoded before
    // it, and how many pictures came out after the first key frame whose leading pictures were counted.
    bool awaitingStartKey = true;
    bool reorderSeen = false;
    std::optional<int> picturesSinceKeyCounted;
    StartLeading startLeading = StartLeading::kUnknown;
    int startLeadingPictures = 0;
    // Over the whole stream: how many key frames had their leading pictures counted, and whether any had
    // some.
    int keysCounted = 0;
    bool leadingPicturesSeen = false;
};
