// Media data objects exchanged between hosts, the component and codecs: frames and audio buffers.
// Times are double milliseconds. Every object owns one buffer; `get_Buffer` pointers stay valid until the
// next AllocateBuffer on that object or its destruction.
#pragma once

#include "platform/unknown.h"

// CreateDuplicate modes.
inline constexpr LONG kDuplicateAll = 0;         // properties and buffer bytes
inline constexpr LONG kDuplicateLayout = 1;      // properties and a zeroed buffer of the same size
inline constexpr LONG kDuplicateProperties = 2;  // properties only, no buffer

struct IKrellMediaData : IUnknown {
    static constexpr IID iid{0x2D6990AC, 0xF4E6, 0x45AA, {0x87, 0x1D, 0xEB, 0x0F, 0xFA, 0xF3, 0x66, 0x01}};
    // A new object of the same class (one reference for the caller).
    virtual HRESULT CreateDuplicate(LONG mode, IKrellMediaData** copy) = 0;
    // Replaces the buffer with `size` zeroed bytes and sets the data size to `size`. On a frame, -1 allocates
    // what the picture properties imply (after SetDefaultProperties); elsewhere a negative size is
    // E_INVALIDARG.
    virtual HRESULT AllocateBuffer(LONG size) = 0;
    virtual HRESULT get_Buffer(BYTE** buffer) = 0;
    virtual HRESULT get_BufferSize(LONG* size) = 0;
    virtual HRESULT get_DataSize(LONG* size) = 0;
    // Number of valid bytes, at most the buffer size (E_INVALIDARG otherwise).
    virtual HRESULT put_DataSize(LONG size) = 0;
    virtual HRESULT put_IsDiscontinuity(VARIANT_BOOL value) = 0;
    virtual HRESULT get_IsDiscontinuity(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_TimeStampValid(VARIANT_BOOL* valid) = 0;
    virtual HRESULT get_TimeStamp(double* ms) = 0;
    // Also marks the time stamp valid.
    virtual HRESULT put_TimeStamp(double ms) = 0;
    virtual HRESULT get_DurationValid(VARIANT_BOOL* valid) = 0;
    virtual HRESULT get_Duration(double* ms) = 0;
    // Also marks the duration valid.
    virtual HRESULT put_Duration(double ms) = 0;
};

// A picture. Planes and strides follow from colour code, width and height through SetDefaultProperties:
// - kColorYuv420: three planes in one block, Y (stride = width), then U and V (stride = (width + 1) / 2,
//   (height + 1) / 2 rows), contiguous, so the block is exactly an I420 picture.
// - RGB codes: one plane, rows padded to a multiple of 4 bytes as in a DIB; with kColorBottomUp the first row
// in
//   memory is the bottom row of the picture.
// A frame that was given no size has the default picture size 320 x 240.
struct IKrellUncompressedVideoFrame : IKrellMediaData {
    static constexpr IID iid{0x40CD17F7, 0x0934, 0x4F61, {0xB6, 0x26, 0xCF, 0xD6, 0xEF, 0x83, 0xAE, 0xCE}};
    virtual HRESULT get_Plane(LONG index, BYTE** plane) = 0;
    virtual HRESULT get_Stride(LONG index, LONG* stride) = 0;
    virtual HRESULT put_ColorSpace(ULONG color) = 0;
    virtual HRESULT get_ColorSpace(ULONG* color) = 0;
    // Lays out planes and strides from colour, width and height.
    virtual HRESULT SetDefaultProperties() = 0;
    virtual HRESULT put_Width(LONG width) = 0;
    virtual HRESULT get_Width(LONG* width) = 0;
    virtual HRESULT put_Height(LONG height) = 0;
    virtual HRESULT get_Height(LONG* height) = 0;
    virtual HRESULT put_AspectRatioX(LONG x) = 0;
    virtual HRESULT get_AspectRatioX(LONG* x) = 0;
    virtual HRESULT put_AspectRatioY(LONG y) = 0;
    virtual HRESULT get_AspectRatioY(LONG* y) = 0;
    // Reserved for the library; callers pass 0.
    virtual HRESULT put_Reserved(LONG value) = 0;
    virtual HRESULT get_Reserved(LONG* value) = 0;
};

// One compressed video packet in its buffer.
struct IKrellCompressedVideoFrame : IKrellMediaData {
    static constexpr IID iid{0x750A3049, 0x3B26, 0x48D6, {0xA0, 0xC5, 0x4A, 0x74, 0x3B, 0xCA, 0xA1, 0xA9}};
    virtual HRESULT get_IsKeyFrame(VARIANT_BOOL* key) = 0;
    virtual HRESULT put_IsKeyFrame(VARIANT_BOOL key) = 0;
};

// Audio bytes behind a WAVEFORMATEX of 18 + cbSize bytes at the start of the buffer. Decoded audio is 16-bit
// PCM (a WAVE_FORMAT_PCM header up to 2 channels, a 40-byte WAVE_FORMAT_EXTENSIBLE header above).
struct IKrellAudioData : IKrellMediaData {
    static constexpr IID iid{0x12A5ACB3, 0xD096, 0x4050, {0x99, 0xF7, 0x1B, 0x84, 0xD4, 0x5A, 0x93, 0xC7}};
};

// Stored (compressed) audio: a WAVEFORMATEX of the stored format, then the stored bytes. Objects of this kind
// also answer IKrellAudioData, since their buffer has the same layout.
struct IKrellCompressedAudioData : IKrellMediaData {
    static constexpr IID iid{0xFC7CF15C, 0xF2F4, 0x45F9, {0x9A, 0x1A, 0x84, 0x48, 0x34, 0x4C, 0xFE, 0x18}};
};
