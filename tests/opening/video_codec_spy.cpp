#include "video_codec_spy.h"

#include <atomic>

#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "platform/class_factory.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "tests/support/media_class_object.h"
#include "platform/safearray.h"

namespace {

VideoCodecSpyRecord record;
DWORD cookie = 0;

class SpyCodec final : public IKrellVideoCodec {
  public:
    explicit SpyCodec(ComPtr<IKrellVideoCodec> real) : real_(std::move(real)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IKrellVideoCodec::iid) {
            *object = static_cast<IKrellVideoCodec*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT get_State(LONG* state) override { return real_->get_State(state); }
    HRESULT get_OutputColorSpace(ULONG* color) override { return real_->get_OutputColorSpace(color); }
    HRESULT BeginEncoding() override { return real_->BeginEncoding(); }
    HRESULT EndEncoding() override { return real_->EndEncoding(); }
    HRESULT BeginDecoding() override { return real_->BeginDecoding(); }
    HRESULT EndDecoding() override {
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
        LONG state = kCodecStopped;
        real_->get_State(&state);
        record.runningAtInputFormat = state == kCodecRunning;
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
    std::atomic<ULONG> references_{1};
};

class SpyFactory final : public IClassFactory {
  public:
    explicit SpyFactory(ComPtr<IClassFactory> real) : real_(std::move(real)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IClassFactory::iid) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<IKrellVideoCodec> real;
        HRESULT hr = real_->CreateInstance(nullptr, IKrellVideoCodec::iid, real.ReleaseAndGetVoidAddressOf());
        if (FAILED(hr)) return hr;
        ComPtr<IKrellVideoCodec> spy = ComPtr<IKrellVideoCodec>::Attach(new SpyCodec(std::move(real)));
        return spy->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL lock) override { return real_->LockServer(lock); }

  private:
    ComPtr<IClassFactory> real_;
    std::atomic<ULONG> references_{1};
};

}  // namespace

VideoCodecSpyRecord& VideoCodecSpy() {
    return record;
}
void ResetVideoCodecSpy() {
    record = {};
}

HRESULT RegisterVideoCodecSpy() {
    ComPtr<IClassFactory> real = MediaLibraryClassObject(CLSID_KrellVideoCodec);
    if (!real) return E_FAIL;
    ComPtr<IClassFactory> spy = ComPtr<IClassFactory>::Attach(new SpyFactory(std::move(real)));
    return CoRegisterClassObject(CLSID_KrellVideoCodec, spy.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                 &cookie);
}

void RevokeVideoCodecSpy() {
    if (cookie) CoRevokeClassObject(cookie);
    cookie = 0;
}
