// The video codec object (CLSID_KrellVideoCodec): decodes every codec identifier of media_objects/codec_ids.h
// with libavcodec (frame threads, one per core up to eight) to I420 frames, and encodes pictures to Theora
// with libtheora.
//
// Decoding keeps no picture back once the end of the stream is put in (PutInput(1, null)): with frame threads
// a decoder holds several pictures, which only that drain brings out. A skip to the discard time
// (IKrellVideoCodecDiscard) drains the same way once the packet after its target is in, where the decoder
// can take up again afterwards (see VideoDecoder::DrainEarly), so that GetOutput gives the pictures up to
// that packet before any more are put in, or once the caller says with EndSkip that the packet it put in
// last ends the skip; not after a skip the caller read on from, since reading on from a drained decoder
// decodes the packets since the key frame again. Encoding takes frames of any of the
// colour codes 2, 0x40, 0x200 and 0x800 (with or without the bottom-up flag); a frame of another size than
// the input format is scaled to it.
//
// One caller at a time: the object takes no lock of its own. Frames given to PutInput are read during the
// call only; objects handed out by GetOutput, get_OutputFormat and get_TransformFilter are new references the
// caller owns.
#pragma once

#include <array>
#include <deque>
#include <limits>
#include <vector>

#include "media_library/class_table.h"
#include "media_library/video_codec/picture_converter.h"
#include "media_library/video_codec/theora_encoder.h"
#include "media_library/video_codec/video_decoder.h"
#include "media_objects/codec_ids.h"
#include "media_objects/codecs.h"
#include "platform/com_ptr.h"

class CVideoCodec final : public ComObject<IKrellVideoCodec, IKrellVideoCodecDiscard> {
  public:
    CVideoCodec() = default;

    HRESULT get_State(LONG* state) override;
    HRESULT get_OutputColorSpace(ULONG* color) override;
    HRESULT BeginEncoding() override;
    HRESULT EndEncoding() override;
    HRESULT BeginDecoding() override;
    HRESULT EndDecoding() override;
    HRESULT PutInput(LONG endOfStream, IKrellMediaData* frame) override;
    HRESULT GetOutput(IKrellMediaData** output) override;
    HRESULT get_OutputFormat(IKrellMediaFormat** format) override;
    HRESULT put_InputFormat(IKrellMediaFormat* format) override;
    HRESULT get_TransformFilter(IUnknown** filter) override;

    HRESULT put_DiscardBefore(double time) override;
    HRESULT get_DiscardBefore(double* time) override;
    HRESULT GetDiscardedPicture(IKrellMediaData* frame, IKrellMediaData** picture) override;
    HRESULT EndSkip() override;

  private:
    enum class Mode { kStopped, kDecoding, kEncoding };

    // What put_InputFormat learnt from the format.
    struct InputFormat {
        ComPtr<IKrellVideoFormat> format;  // a copy of the caller's format
        LONG codecId = kCodecNone;
        DWORD fourcc = 0;
        LONG width = 0;
        LONG height = 0;
        double frameRate = 0.0;
        LONG aspectX = 0;
        LONG aspectY = 0;
        std::vector<BYTE> extraData;
        LONG quality = 48;
    };

    struct EncodedFrame {
        TheoraPacket packet;
        double timeStamp = 0.0;
    };

    void Stop();
    HRESULT PutDecoderInput(LONG endOfStream, IKrellMediaData* frame);
    HRESULT PutEncoderInput(LONG endOfStream, IKrellMediaData* frame);
    HRESULT GetDecoderOutput(IKrellMediaData** output);
    HRESULT GetEncoderOutput(IKrellMediaData** output);
    // A new I420 frame holding `picture` with `times`; without `pixels`, the frame has no buffer.
    HRESULT MakePicture(const AVFrame& picture, const FrameTimes& times, IKrellMediaData** output,
                        bool pixels = true);
    // Gives `frame` (its picture properties set) a buffer holding `picture` as I420.
    HRESULT CopyPixels(const AVFrame& picture, IKrellUncompressedVideoFrame* frame);
    void ForgetDiscarded();
    // Ends the bookkeeping of the last skip's end: a new skip begins, or reading jumps elsewhere.
    void FinishSkip();
    // The packet put in last ends the skip: the decoder gives out what it holds now, where it can take up
    // again afterwards and the caller did not read on after the skip before.
    void ReachSkipEnd();
    // The Theora format describing what the encoder writes.
    HRESULT MakeEncoderFormat(ComPtr<IKrellMediaFormat>* format);

    MediaModuleLock moduleLock_;
    Mode mode_ = Mode::kStopped;
    bool haveInput_ = false;
    InputFormat input_;

    VideoDecoder decoder_;
    AvFramePtr heldPicture_;  // decoded, waiting for a frame object to be made for it
    FrameTimes heldTimes_;
    PictureConverter converter_;
    struct DiscardedPicture {
        const IUnknown* handedOut = nullptr;  // identity of the frame given out without pixels; compared only
        AvFramePtr picture;
        FrameTimes times;
    };
    double discardBefore_ = -std::numeric_limits<double>::infinity();  // see IKrellVideoCodecDiscard
    // The end of the last skip: a packet later than discardBefore_ has come since it was set (or the caller
    // ended the skip), the decoder was drained early there, and how many packets have come after it.
    bool skipEndReached_ = false;
    bool skipEndDrained_ = false;
    long packetsAfterSkipEnd_ = 0;
    bool drainAtSkipEnd_ = true;  // the caller did not read on after the skip before
    int decoderThreads_ = 1;
    // The last pictures given out without pixels: the one a caller was reading up to and the one it read
    // ahead. The oldest is replaced first.
    std::array<DiscardedPicture, 2> discarded_;
    std::size_t nextDiscarded_ = 0;

    TheoraEncoder encoder_;
    int fpsNumerator_ = 0;
    int fpsDenominator_ = 1;
    long long framesEncoded_ = 0;
    std::deque<EncodedFrame> encoded_;
    ComPtr<IKrellMediaFormat> encoderFormat_;

    ComPtr<IUnknown> transformFilter_;
};
