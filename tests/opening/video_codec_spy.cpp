/*
 * Passes codec calls on to a real codec while noting what the tests want to know about them. Each
 * SpyCodec writes to one file-wide record, which tests clear with ResetVideoCodecSpy before the
 * step they measure and then read through VideoCodecSpy. The cookie kept at registration is what
 * RevokeVideoCodecSpy later uses to take the class object out.
 */
#include "video_codec_spy.h"

#include <utility>

#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "platform/com_ptr.h"
#include "platform/safearray.h"
#include "tests/support/media_class_spy.h"

namespace {

VideoCodecSpyRecord record;
DWORD cookie = 0;

class SpyCodec final : public ComObject<IKrellVideoCodec> {
  public:
    explicit SpyCodec(ComPtr<IKrellVideoCodec> real) : real_(std::move(real)) {}

    HRESULT get_State(LONG* state) override { return real_->get_State(state); }
    HRESULT get_OutputColorSpace(ULONG* color) override { return real_->get_OutputColorSpace(color); }
    HRESULT BeginEncoding() override { return real_->BeginEncoding(); }
    HRESULT EndEncoding() override { return real_->EndEncoding(); }
    HRESULT BeginDecoding() override { return real_->BeginDecoding(); }
    HRESULT EndDecoding() override {
        // Counted before the call goes on, so a call that the real codec refuses counts too.
        ++record.endDecodingCalls;
        return real_->EndDecoding();
    }
    HRESULT PutInput(LONG endOfStream, IKrellMediaData* frame) override {
        return real_->PutInput(endOfStream, frame);
    }
    HRESULT GetOutput(IKrellMediaData** output) override { return real_->GetOutput(output); }
    HRESULT get_OutputFormat(IKrellMediaFormat** format) override { return real_->get_OutputFormat(format); }
    HRESULT put_InputFormat(IKrellMediaFormat* format) override {
        ++record.inputFormats;
        // Preset so that the codec reads as not running if get_State writes nothing. The state is
        // taken before the format is forwarded, since the record is about the moment the format
        // arrives.
        LONG state = kCodecStopped;
        real_->get_State(&state);
        record.runningAtInputFormat = state == kCodecRunning;
        // Cleared on each call, so a format lacking one of the two interfaces below does not show
        // values left from the format before it.
        record.codecId = -1;
        record.fourcc = 0;
        record.extraData = false;
        if (ComPtr<IKrellVideoFormat> video = ComPtr<IKrellMediaFormat>(format).As<IKrellVideoFormat>()) {
            video->get_CodecId(&record.codecId);
            video->get_FourCC(&record.fourcc);
        }
        if (ComPtr<IKrellVideoCodecFormat> codec =
                ComPtr<IKrellMediaFormat>(format).As<IKrellVideoCodecFormat>()) {
            SAFEARRAY* extra = nullptr;
            // Success with a null array means there is no codec data; a non-null array is
            // destroyed here once noted.
            if (SUCCEEDED(codec->get_ExtraData(&extra)) && extra) {
                record.extraData = true;
                SafeArrayDestroy(extra);
            }
        }
        return real_->put_InputFormat(format);
    }
    HRESULT get_TransformFilter(IUnknown** filter) override { return real_->get_TransformFilter(filter); }

  private:
    ComPtr<IKrellVideoCodec> real_;
};

}  // namespace

// The reference stays good across a reset, which overwrites the same object.
VideoCodecSpyRecord& VideoCodecSpy() {
    return record;
}
void ResetVideoCodecSpy() {
    record = {};
}

HRESULT RegisterVideoCodecSpy() {
    return RegisterMediaClassSpy<IKrellVideoCodec, SpyCodec>(CLSID_KrellVideoCodec, &cookie);
}

void RevokeVideoCodecSpy() {
    if (cookie) CoRevokeClassObject(cookie);
    // Zero marks nothing as registered, so a second call does nothing.
    cookie = 0;
}
