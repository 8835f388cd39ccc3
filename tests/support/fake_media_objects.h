// Small stand-ins for the media library's objects: format objects that hold what is put into them (the rates
// the writer times its streams by, a FOURCC, a codec id, an encoder setting) and compressed units (a buffer,
// a time stamp, a key-frame flag). The component's tests register them in the class table
// (registered_media_fakes.h); the writer's tests make them directly.
#pragma once

#include <cstring>
#include <vector>

#include "media_objects/media_data.h"
#include "media_objects/media_format.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace fake_media {

template <class I>
ComPtr<I> Make(auto* object) {
    return QueryAs<I>(static_cast<IUnknown*>(static_cast<I*>(object)));
}

// Keeps just a FOURCC, a codec id and a frame rate; the other properties answer E_NOTIMPL, so code
// that comes to depend on one of them gets an error instead of an invented value.
class FakeVideoFormat : public ComObject<IKrellVideoFormat> {
  public:
    explicit FakeVideoFormat(double frameRate = 25.0) : frameRate_(frameRate) {}
    HRESULT CreateDuplicate(IKrellMediaFormat**) override { return E_NOTIMPL; }
    HRESULT put_FourCC(DWORD v) override {
        fourcc = v;
        return S_OK;
    }
    HRESULT get_FourCC(DWORD* v) override {
        *v = fourcc;
        return S_OK;
    }
    HRESULT put_BitRate(LONG) override { return E_NOTIMPL; }
    HRESULT get_BitRate(LONG*) override { return E_NOTIMPL; }
    HRESULT get_FrameRate(double* v) override {
        // Checked before the output is written, so on failure *v keeps whatever it held. The
        // stored rate is untouched and is served again once the flag is cleared.
        if (failFrameRate) return E_FAIL;
        *v = frameRate_;
        return S_OK;
    }
    HRESULT put_FrameRate(double v) override {
        frameRate_ = v;
        return S_OK;
    }
    HRESULT put_Width(LONG) override { return E_NOTIMPL; }
    HRESULT get_Width(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Height(LONG) override { return E_NOTIMPL; }
    HRESULT get_Height(LONG*) override { return E_NOTIMPL; }
    HRESULT put_ColorSpace(ULONG) override { return E_NOTIMPL; }
    HRESULT get_ColorSpace(ULONG*) override { return E_NOTIMPL; }
    HRESULT put_AspectRatioX(LONG) override { return E_NOTIMPL; }
    HRESULT get_AspectRatioX(LONG*) override { return E_NOTIMPL; }
    HRESULT put_AspectRatioY(LONG) override { return E_NOTIMPL; }
    HRESULT get_AspectRatioY(LONG*) override { return E_NOTIMPL; }
    HRESULT put_CodecId(LONG v) override {
        codecId = v;
        return S_OK;
    }
    HRESULT get_CodecId(LONG* v) override {
        *v = codecId;
        return S_OK;
    }

    // Public so that a test holding the concrete object can read what was put without going
    // through the interface.
    DWORD fourcc = 0;
    LONG codecId = 0;
    bool failFrameRate = false;

  private:
    double frameRate_;
};

// An audio format; with `withSetting` it also has the encoder-setting extension.
class FakeAudioFormat : public ComObject<IKrellAudioFormat, IKrellAudioFormatEx> {
  public:
    explicit FakeAudioFormat(LONG sampleRate = 44100, bool withSetting = true)
        : sampleRate_(sampleRate), withSetting_(withSetting) {}
    HRESULT CreateDuplicate(IKrellMediaFormat**) override { return E_NOTIMPL; }
    HRESULT put_FormatTag(LONG) override { return E_NOTIMPL; }
    HRESULT get_FormatTag(LONG*) override { return E_NOTIMPL; }
    HRESULT get_SampleRate(LONG* v) override {
        *v = sampleRate_;
        return S_OK;
    }
    HRESULT put_SampleRate(LONG v) override {
        sampleRate_ = v;
        return S_OK;
    }
    HRESULT put_BitRate(LONG) override { return E_NOTIMPL; }
    HRESULT get_BitRate(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Channels(LONG) override { return E_NOTIMPL; }
    HRESULT get_Channels(LONG*) override { return E_NOTIMPL; }
    HRESULT put_BitsPerSample(LONG) override { return E_NOTIMPL; }
    HRESULT get_BitsPerSample(LONG*) override { return E_NOTIMPL; }
    HRESULT put_OptionA(LONG) override { return E_NOTIMPL; }
    HRESULT get_OptionA(LONG*) override { return E_NOTIMPL; }
    HRESULT put_OptionB(LONG) override { return E_NOTIMPL; }
    HRESULT get_OptionB(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Setting(LONG v) override {
        setting = v;
        return S_OK;
    }
    HRESULT get_Setting(LONG* v) override {
        *v = setting;
        return S_OK;
    }

    // Stays -1 until put_Setting is called, so a test can tell an untouched setting from one put
    // as 0.
    LONG setting = -1;

  protected:
    // withSetting_ acts here alone: the class always implements the extension, and a format
    // without it is imitated by refusing its interface id. Other ids are looked up as usual.
    void* FindInterface(REFIID riid) override {
        if (riid == IKrellAudioFormatEx::iid && !withSetting_) return nullptr;
        return ComObject::FindInterface(riid);
    }

  private:
    LONG sampleRate_;
    bool withSetting_;
};

// A compressed unit: a media data object, and a compressed video frame when `Frame` is true.
class FakeUnit : public ComObject<IKrellCompressedVideoFrame> {
  public:
    FakeUnit(std::vector<BYTE> bytes, double timeStamp, bool key, bool isFrame = true)
        : bytes_(std::move(bytes)), timeStamp_(timeStamp), key_(key), isFrame_(isFrame) {}

    HRESULT CreateDuplicate(LONG, IKrellMediaData**) override { return E_NOTIMPL; }
    HRESULT AllocateBuffer(LONG size) override {
        // The old bytes are replaced by zeros, so pointers handed out by get_Buffer before this
        // call must no longer be used. The size must not be negative, since the cast would turn it
        // into a huge count.
        bytes_.assign(static_cast<std::size_t>(size), 0);
        return S_OK;
    }
    // The pointer refers to the unit's own storage and stays good until the next AllocateBuffer or
    // the end of the unit. An empty unit gives null together with size 0.
    HRESULT get_Buffer(BYTE** b) override {
        *b = bytes_.empty() ? nullptr : bytes_.data();
        return S_OK;
    }
    HRESULT get_BufferSize(LONG* s) override {
        *s = static_cast<LONG>(bytes_.size());
        return S_OK;
    }
    // There is no separate fill level: the whole buffer counts as data.
    HRESULT get_DataSize(LONG* s) override { return get_BufferSize(s); }
    HRESULT put_DataSize(LONG) override { return E_NOTIMPL; }
    HRESULT put_IsDiscontinuity(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_IsDiscontinuity(VARIANT_BOOL*) override { return E_NOTIMPL; }
    // The limit lies between -1 and kNoTimeStamp: 0 and -1.0 are valid, -2.0 is not. A real stamp
    // may thus be slightly negative.
    HRESULT get_TimeStampValid(VARIANT_BOOL* v) override {
        *v = timeStamp_ >= -1.5 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_TimeStamp(double* ms) override {
        *ms = timeStamp_;
        return S_OK;
    }
    HRESULT put_TimeStamp(double ms) override {
        timeStamp_ = ms;
        return S_OK;
    }
    HRESULT get_DurationValid(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_Duration(double*) override { return E_NOTIMPL; }
    HRESULT put_Duration(double) override { return E_NOTIMPL; }
    HRESULT get_IsKeyFrame(VARIANT_BOOL* k) override {
        *k = key_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_IsKeyFrame(VARIANT_BOOL k) override {
        // VARIANT_TRUE is -1, so comparing with VARIANT_FALSE also accepts a caller that passes 1
        // for true.
        key_ = k != VARIANT_FALSE;
        return S_OK;
    }

    // A time stamp below this marks the unit as having none.
    static constexpr double kNoTimeStamp = -2.0;

  protected:
    void* FindInterface(REFIID riid) override {
        // Answered first, whatever isFrame_ says, since the class names only the frame interface
        // as its base. With isFrame_ false the object is then plain media data: the query for
        // IKrellCompressedVideoFrame fails.
        if (riid == IKrellMediaData::iid) return static_cast<IKrellMediaData*>(this);
        if (riid == IKrellCompressedVideoFrame::iid && !isFrame_) return nullptr;
        return ComObject::FindInterface(riid);
    }

  private:
    std::vector<BYTE> bytes_;
    double timeStamp_;
    bool key_;
    bool isFrame_;
};

// Pass FakeUnit::kNoTimeStamp as timeStamp to make a unit without one.
inline ComPtr<IKrellMediaData> MakeUnit(std::vector<BYTE> bytes, double timeStamp, bool key = true,
                                        bool isFrame = true) {
    return Make<IKrellMediaData>(new FakeUnit(std::move(bytes), timeStamp, key, isFrame));
}

}  // namespace fake_media
