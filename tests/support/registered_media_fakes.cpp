/*
 * Puts fake classes into the process's class table, so that code asking for a media class by its
 * CLSID gets an object from here. FakeMediaRegistration walks kFakeClasses, wraps the create
 * function of each wanted entry in a class factory and keeps the cookies its destructor revokes.
 * The objects pass through Counted, which keeps the total that LiveFakeObjects reports. That total
 * and the filter mode belong to the whole process, so registrations alive together share the mode
 * set last.
 */
#include "tests/support/registered_media_fakes.h"

#include <atomic>
#include <utility>

#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "tests/support/fake_media_objects.h"

namespace {

std::atomic<long> liveObjects{0};
// Read at each get_TransformFilter call, not when the codec is created, so a codec follows the
// mode of the moment.
std::atomic<FakeFilter> filterMode{FakeFilter::Present};

// `Base` counted among the live fake objects.
template <class Base>
class Counted : public Base {
  protected:
    template <class... Args>
    explicit Counted(Args&&... args) : Base(std::forward<Args>(args)...) {
        // Runs only once Base is built: if Base's constructor throws, neither this nor the
        // destructor below runs, and the count stays balanced.
        ++liveObjects;
    }
    ~Counted() override { --liveObjects; }
};

template <class... Interfaces>
using Fake = Counted<ComObject<Interfaces...>>;

class FakeTransformFilter final : public Fake<IKrellVideoTransformFilter> {};

// An object that is not a transform filter.
class FakeOther final : public Fake<IKrellMediaFormat> {
  public:
    HRESULT CreateDuplicate(IKrellMediaFormat**) override { return E_NOTIMPL; }
};

class FakeVideoCodec final : public Fake<IKrellVideoCodec> {
  public:
    HRESULT get_State(LONG*) override { return E_NOTIMPL; }
    HRESULT get_OutputColorSpace(ULONG*) override { return E_NOTIMPL; }
    HRESULT BeginEncoding() override { return E_NOTIMPL; }
    HRESULT EndEncoding() override { return E_NOTIMPL; }
    HRESULT BeginDecoding() override { return E_NOTIMPL; }
    HRESULT EndDecoding() override { return E_NOTIMPL; }
    HRESULT PutInput(LONG, IKrellMediaData*) override { return E_NOTIMPL; }
    HRESULT GetOutput(IKrellMediaData**) override { return E_NOTIMPL; }
    HRESULT get_OutputFormat(IKrellMediaFormat**) override { return E_NOTIMPL; }
    HRESULT put_InputFormat(IKrellMediaFormat*) override { return E_NOTIMPL; }
    // Present and WrongKind both ask for IUnknown, so the difference shows only when the caller
    // queries for IKrellVideoTransformFilter. Missing leaves the null written first and still
    // answers S_OK, so a caller has to test the pointer as well as the result.
    HRESULT get_TransformFilter(IUnknown** filter) override {
        *filter = nullptr;
        switch (filterMode.load()) {
            case FakeFilter::Present:
                return CreateComObject<FakeTransformFilter>(IID_IUnknown, reinterpret_cast<void**>(filter));
            case FakeFilter::WrongKind:
                return CreateComObject<FakeOther>(IID_IUnknown, reinterpret_cast<void**>(filter));
            case FakeFilter::Missing:
                break;
        }
        return S_OK;
    }
};

class FakeVideoFormat final : public Counted<fake_media::FakeVideoFormat> {};

// Without the encoder-setting extension, as the component meets a plain audio format.
class FakeAudioFormat final : public Counted<fake_media::FakeAudioFormat> {
  public:
    // CreateFake hands over no constructor arguments, so the ones the base needs are fixed here.
    FakeAudioFormat() : Counted(44100, false) {}
};

class FakeAudioDecoder final : public Fake<IKrellAudioDecoder> {
  public:
    HRESULT Restart(LONG) override { return E_NOTIMPL; }
    HRESULT Convert(IKrellMediaData*, IKrellMediaData**) override { return E_NOTIMPL; }
    HRESULT SetOutputFormat(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
};

class FakeAudioCodec final : public Fake<IKrellAudioCodec> {
  public:
    HRESULT put_OutputFormatTag(LONG) override { return E_NOTIMPL; }
    HRESULT get_OutputFormatTag(LONG*) override { return E_NOTIMPL; }
    HRESULT BeginEncoding() override { return E_NOTIMPL; }
    HRESULT EndEncoding() override { return E_NOTIMPL; }
    HRESULT PutInput(IKrellMediaData*) override { return E_NOTIMPL; }
    HRESULT GetOutput(IKrellMediaData**) override { return E_NOTIMPL; }
    HRESULT get_OutputFormat(IKrellMediaFormat**) override { return E_NOTIMPL; }
    HRESULT put_InputFormat(IKrellMediaFormat*) override { return E_NOTIMPL; }
};

class FakeTextOverlay final : public Fake<IKrellTextOverlay> {
  public:
    HRESULT TransformFrame(IUnknown*) override { return E_NOTIMPL; }
    HRESULT SetAdditionalParam(BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetAdditionalParam(BSTR, VARIANT*) override { return E_NOTIMPL; }
};

// One plain function per type, so that its address can stand in the constexpr table below.
template <class T>
HRESULT CreateFake(REFIID riid, void** object) {
    return CreateComObject<T>(riid, object);
}

struct FakeClass {
    CLSID clsid;
    FunctionClassFactory::CreateFn create;
};

constexpr FakeClass kFakeClasses[] = {
    {CLSID_KrellVideoCodec, CreateFake<FakeVideoCodec>},
    {CLSID_KrellVideoFormat, CreateFake<FakeVideoFormat>},
    {CLSID_KrellAudioDecoder, CreateFake<FakeAudioDecoder>},
    {CLSID_KrellAudioCodec, CreateFake<FakeAudioCodec>},
    {CLSID_KrellAudioFormat, CreateFake<FakeAudioFormat>},
    {CLSID_KrellTextOverlay, CreateFake<FakeTextOverlay>},
};

// One lock count for all factories made here, built at the first call and kept until the program
// exits.
ModuleLockCount& FakeLocks() {
    static ModuleLockCount locks;
    return locks;
}

}  // namespace

std::vector<CLSID> AllFakeMediaClasses() {
    std::vector<CLSID> all;
    for (const FakeClass& c : kFakeClasses) all.push_back(c.clsid);
    return all;
}

// Going by the table rather than by the request means that a CLSID listed twice is registered once
// and one without a fake is ignored. A class whose factory or registration fails is skipped
// without a report. An empty list registers nothing but still sets the mode.
FakeMediaRegistration::FakeMediaRegistration(const std::vector<CLSID>& classes, FakeFilter filter) {
    filterMode = filter;
    for (const FakeClass& c : kFakeClasses) {
        bool wanted = false;
        for (const CLSID& w : classes) wanted = wanted || w == c.clsid;
        if (!wanted) continue;
        ComPtr<IClassFactory> factory;
        if (FAILED(CreateComObject<FunctionClassFactory>(
                IClassFactory::iid, factory.ReleaseAndGetVoidAddressOf(), c.create, FakeLocks())))
            continue;
        DWORD cookie = 0;
        if (SUCCEEDED(CoRegisterClassObject(c.clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                            &cookie)))
            cookies_.push_back(cookie);
    }
}

FakeMediaRegistration::~FakeMediaRegistration() {
    for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
    filterMode = FakeFilter::Present;
}

// Takes in the transform filters and FakeOther objects too, but not the class factories, which are
// not Counted.
long LiveFakeObjects() {
    return liveObjects.load();
}
