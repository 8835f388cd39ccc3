// Codec and filter objects: the video codec (decoder when reading, encoder when writing), the audio encoder,
// the audio decoder and the text overlay.
#pragma once

#include "media_objects/media_data.h"
#include "media_objects/media_format.h"
#include "platform/variant.h"

// get_State values of the video codec.
inline constexpr LONG kCodecStopped = 0;
inline constexpr LONG kCodecRunning = 2;

struct IKrellVideoTransformFilter : IUnknown {
    static constexpr IID iid{0xA27F0D03, 0x6D7D, 0x490E, {0xA7, 0x6F, 0x60, 0xC0, 0x43, 0x98, 0x4A, 0xC9}};
};

// Decoding: put_InputFormat (a video format whose codec identifier names the decoder; a Theora format brings
// its three headers as extra data), BeginDecoding, then PutInput(0, compressed frame) / GetOutput
// (uncompressed frames, time stamps passed through in presentation order). A compressed frame marked as a
// discontinuity flushes the decoder first. PutInput(1, null) marks the end of the stream; GetOutput then
// drains what the decoder still holds. Encoding: put_InputFormat (the uncompressed pictures: size, colour
// code, frame rate; a Theora format brings its quality), BeginEncoding, get_OutputFormat (a Theora format
// with the headers as extra data), then PutInput(0, uncompressed frame) / GetOutput (compressed frames with
// key flag, time stamp and duration). GetOutput answers S_FALSE with a null object when nothing is ready.
struct IKrellVideoCodec : IUnknown {
    static constexpr IID iid{0x95971547, 0x5CA0, 0x454A, {0xB3, 0x0C, 0x76, 0xD0, 0xA6, 0xF4, 0x98, 0x75}};
    virtual HRESULT get_State(LONG* state) = 0;
    // Colour code of the pictures GetOutput gives while decoding.
    virtual HRESULT get_OutputColorSpace(ULONG* color) = 0;
    virtual HRESULT BeginEncoding() = 0;
    virtual HRESULT EndEncoding() = 0;
    // Fails when the input format cannot be decoded.
    virtual HRESULT BeginDecoding() = 0;
    virtual HRESULT EndDecoding() = 0;
    virtual HRESULT PutInput(LONG endOfStream, IKrellMediaData* frame) = 0;
    virtual HRESULT GetOutput(IKrellMediaData** output) = 0;
    virtual HRESULT get_OutputFormat(IKrellMediaFormat** format) = 0;
    // Fails when no decoder or encoder fits the format.
    virtual HRESULT put_InputFormat(IKrellMediaFormat* format) = 0;
    virtual HRESULT get_TransformFilter(IUnknown** filter) = 0;
};

// Spares a caller that throws decoded pictures away (a seek decoding forward to its target) the cost of their
// pixels. While decoding, a picture whose time stamp is earlier than the discard time comes out of GetOutput
// as a frame with its picture properties and times but without a buffer. The codec keeps the pictures of the
// last two such frames, so that the caller can still have the one it turns out to need: GetDiscardedPicture
// gives the picture of such a frame again, with its pixels, as a new frame with the codec's times. A packet
// later than the discard time ends the skip: once it is in, GetOutput may give the pictures of every packet
// put in so far without waiting for more input, so a caller takes what GetOutput has before it puts in more.
// A caller that knows the packet it has just put in holds the picture shown at the discard time ends the
// skip there with EndSkip, and needs no packet after it.
struct IKrellVideoCodecDiscard : IUnknown {
    static constexpr IID iid{0x47623BCD, 0xCD02, 0x4C64, {0xA5, 0x78, 0x1D, 0x7B, 0xAA, 0x70, 0x9A, 0x95}};
    // Minus infinity (the initial value) gives every picture its pixels; NaN is taken as minus infinity.
    virtual HRESULT put_DiscardBefore(double time) = 0;
    virtual HRESULT get_DiscardBefore(double* time) = 0;
    // `frame` is one the codec handed out without pixels; S_FALSE and null when its picture is no longer
    // kept.
    virtual HRESULT GetDiscardedPicture(IKrellMediaData* frame, IKrellMediaData** picture) = 0;
    // The skip ends with the packet put in last. S_OK: GetOutput gives the pictures of every packet put in,
    // in the order of their packets, without more input, and the picture of the next packet comes next.
    // S_FALSE: the codec may still hold pictures back until more packets come (or reorder them).
    virtual HRESULT EndSkip() = 0;
};

// Encodes 16-bit PCM audio buffers (IKrellAudioData) to Vorbis packets (IKrellCompressedAudioData: a
// WAVEFORMATEX then one Vorbis packet, with its time stamp and duration). PutInput(null) marks the end of the
// stream; GetOutput then drains. GetOutput answers S_FALSE with a null object when nothing is ready.
struct IKrellAudioCodec : IUnknown {
    static constexpr IID iid{0x978CEA0B, 0xBE3D, 0x43ED, {0x98, 0xAA, 0x66, 0xA6, 0xD9, 0x41, 0x05, 0xC9}};
    virtual HRESULT put_OutputFormatTag(LONG tag) = 0;
    virtual HRESULT get_OutputFormatTag(LONG* tag) = 0;
    virtual HRESULT BeginEncoding() = 0;
    virtual HRESULT EndEncoding() = 0;
    virtual HRESULT PutInput(IKrellMediaData* audio) = 0;
    virtual HRESULT GetOutput(IKrellMediaData** packet) = 0;
    virtual HRESULT get_OutputFormat(IKrellMediaFormat** format) = 0;
    virtual HRESULT put_InputFormat(IKrellMediaFormat* format) = 0;
};

// The Vorbis headers of the audio encoder as one block: byte 2, the Xiph-laced sizes of the first two
// packets, then the identification, comment and setup packets back to back.
struct IKrellAudioCodecHeaders : IUnknown {
    static constexpr IID iid{0x731DBD90, 0xE9C8, 0x4822, {0x96, 0xF2, 0x0D, 0xBA, 0x0E, 0x01, 0xDE, 0x04}};
    virtual HRESULT get_ExtraData(IKrellMediaData** data) = 0;
};

// Decodes stored audio chunks (a WAVEFORMATEX of the stored format, then bytes: arbitrary slices of the
// stored byte stream; for Vorbis an Ogg page stream) to 16-bit PCM at the output format. Convert gives
// S_FALSE and a null output when it needs more input; Convert(null) at the end of the stream gives what it
// still holds. Restart forgets the decoding state of the stream (what it holds back, what it overlaps with
// the next bytes) and keeps what the stream's format and headers set up: the next chunk continues the same
// stream from another place. A chunk of another format sets the decoder up afresh.
struct IKrellAudioDecoder : IUnknown {
    static constexpr IID iid{0xEF978864, 0xA2BD, 0x443D, {0xAB, 0xCB, 0xA6, 0x8A, 0x89, 0xB8, 0x6B, 0xC0}};
    virtual HRESULT Restart(LONG reason) = 0;
    virtual HRESULT Convert(IKrellMediaData* input, IKrellMediaData** output) = 0;
    virtual HRESULT SetOutputFormat(LONG sampleRate, LONG channels, LONG bitsPerSample, LONG flags) = 0;
};

// Where in the stream the decoded audio lies, as far as the stream says (the granule positions of an Ogg
// Vorbis page stream): get_OutputPosition gives the sample frame, counted as the stream's granules count, of
// the first sample of the chunk Convert gave last; S_FALSE when the stream did not tell. put_SkipBefore tells
// the decoder that the samples before a sample frame are of no use (a seek decodes from before its target):
// where the stream says where its samples lie, it may leave out the packets whose samples all lie before it;
// what it gives still starts where get_OutputPosition says. Restart forgets it.
struct IKrellAudioDecoderPosition : IUnknown {
    static constexpr IID iid{0x5B0E2C71, 0x93D4, 0x4F6A, {0x8E, 0x21, 0x4C, 0x7A, 0x19, 0xD3, 0x62, 0xB5}};
    virtual HRESULT get_OutputPosition(LONGLONG* sample) = 0;
    virtual HRESULT put_SkipBefore(LONGLONG sample) = 0;
};

// Draws subtitle text onto frames in place. SetAdditionalParam("SetText", VT_BSTR xml) sets the text, as
// <SetText><TextSettings><Text>…</Text><Time>ms</Time><Delay>ms</Delay></TextSettings></SetText>.
struct IKrellTextOverlay : IUnknown {
    static constexpr IID iid{0xCDA8BE86, 0x4375, 0x4341, {0x95, 0x32, 0xBB, 0x20, 0xEB, 0x2D, 0x30, 0x7A}};
    virtual HRESULT TransformFrame(IUnknown* frame) = 0;
    virtual HRESULT SetAdditionalParam(BSTR name, VARIANT value) = 0;
    virtual HRESULT GetAdditionalParam(BSTR name, VARIANT* value) = 0;
};
