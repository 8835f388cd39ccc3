// Format objects: descriptions of video and audio streams. They copy themselves; nobody shares one.
#pragma once

#include "platform/safearray.h"
#include "platform/unknown.h"

struct IKrellMediaFormat : IUnknown {
    static constexpr IID iid{0x6CDA25D1, 0x3082, 0x457F, {0x8E, 0x86, 0x15, 0x45, 0xB9, 0x8F, 0xBE, 0x73}};
    // An independent copy of the same class, with every property (extra data included).
    virtual HRESULT CreateDuplicate(IKrellMediaFormat** copy) = 0;
};

struct IKrellVideoFormat : IKrellMediaFormat {
    static constexpr IID iid{0x0D4FE0A1, 0xCA5D, 0x49BD, {0x8E, 0x07, 0xA4, 0xEB, 0xE2, 0xAC, 0x14, 0xE5}};
    virtual HRESULT put_FourCC(DWORD fourcc) = 0;
    virtual HRESULT get_FourCC(DWORD* fourcc) = 0;
    virtual HRESULT put_BitRate(LONG bitsPerSecond) = 0;
    virtual HRESULT get_BitRate(LONG* bitsPerSecond) = 0;
    virtual HRESULT get_FrameRate(double* framesPerSecond) = 0;
    virtual HRESULT put_FrameRate(double framesPerSecond) = 0;
    virtual HRESULT put_Width(LONG width) = 0;
    virtual HRESULT get_Width(LONG* width) = 0;
    virtual HRESULT put_Height(LONG height) = 0;
    virtual HRESULT get_Height(LONG* height) = 0;
    virtual HRESULT put_ColorSpace(ULONG color) = 0;
    virtual HRESULT get_ColorSpace(ULONG* color) = 0;
    virtual HRESULT put_AspectRatioX(LONG x) = 0;
    virtual HRESULT get_AspectRatioX(LONG* x) = 0;
    virtual HRESULT put_AspectRatioY(LONG y) = 0;
    virtual HRESULT get_AspectRatioY(LONG* y) = 0;
    // Which decoder or encoder the video codec uses (media_objects/codec_ids.h); 0 when none.
    virtual HRESULT put_CodecId(LONG id) = 0;
    virtual HRESULT get_CodecId(LONG* id) = 0;
};

struct IKrellAudioFormat : IKrellMediaFormat {
    static constexpr IID iid{0x5D759D53, 0x739A, 0x4697, {0xB7, 0xB6, 0xC4, 0x92, 0xA7, 0x5A, 0x40, 0x1F}};
    virtual HRESULT put_FormatTag(LONG tag) = 0;
    virtual HRESULT get_FormatTag(LONG* tag) = 0;
    virtual HRESULT get_SampleRate(LONG* samplesPerSecond) = 0;
    virtual HRESULT put_SampleRate(LONG samplesPerSecond) = 0;
    virtual HRESULT put_BitRate(LONG bitsPerSecond) = 0;
    virtual HRESULT get_BitRate(LONG* bitsPerSecond) = 0;
    virtual HRESULT put_Channels(LONG channels) = 0;
    virtual HRESULT get_Channels(LONG* channels) = 0;
    virtual HRESULT put_BitsPerSample(LONG bits) = 0;
    virtual HRESULT get_BitsPerSample(LONG* bits) = 0;
    // Library options; the component passes 1 and 3.
    virtual HRESULT put_OptionA(LONG value) = 0;
    virtual HRESULT get_OptionA(LONG* value) = 0;
    virtual HRESULT put_OptionB(LONG value) = 0;
    virtual HRESULT get_OptionB(LONG* value) = 0;
};

// Encoder setting of an audio format: the Vorbis quality level, 0 (smallest) to 10 (best); 3 by default.
struct IKrellAudioFormatEx : IUnknown {
    static constexpr IID iid{0x17F7EE0F, 0x2CFF, 0x4E9B, {0xAC, 0x0B, 0x8A, 0x2C, 0xFF, 0x0E, 0xB0, 0xC6}};
    virtual HRESULT put_Setting(LONG value) = 0;
    virtual HRESULT get_Setting(LONG* value) = 0;
};

// The codec-private data of an audio format. Extra data of a Vorbis format is its three header packets in
// Xiph lacing (codec_private_layouts.h): the byte 2, the laced sizes of the first two, the three packets. The
// writer's compressed mode takes a Vorbis stream's headers from here.
struct IKrellAudioCodecFormat : IUnknown {
    static constexpr IID iid{0x4B9E2C61, 0x0F3A, 0x4D58, {0xA6, 0x1E, 0x7C, 0x30, 0x95, 0xD2, 0x48, 0x1B}};
    // A new one-dimensional byte array the caller destroys; null when there is no extra data.
    virtual HRESULT get_ExtraData(SAFEARRAY** data) = 0;
    // Copies the array (null clears the extra data).
    virtual HRESULT put_ExtraData(SAFEARRAY* data) = 0;
};

// The codec side of a video format (the Theora format object): codec-private data and the encoder quality.
// Extra data of a Theora format is its three header packets, each preceded by a 16-bit big-endian length.
struct IKrellVideoCodecFormat : IUnknown {
    static constexpr IID iid{0x7D80A188, 0x8DAB, 0x4DEC, {0xA9, 0x71, 0x29, 0xA1, 0x03, 0x91, 0x19, 0xBB}};
    virtual HRESULT SetDefaultProperties() = 0;
    // Copies every IKrellVideoFormat property of `format`.
    virtual HRESULT CopyFrom(IKrellVideoFormat* format) = 0;
    // A new one-dimensional byte array the caller destroys; null when there is no extra data.
    virtual HRESULT get_ExtraData(SAFEARRAY** data) = 0;
    // Copies the array (null clears the extra data).
    virtual HRESULT put_ExtraData(SAFEARRAY* data) = 0;
    // Theora encoder quality, 0 to 63; 48 by default.
    virtual HRESULT put_Quality(LONG quality) = 0;
    virtual HRESULT get_Quality(LONG* quality) = 0;
};
