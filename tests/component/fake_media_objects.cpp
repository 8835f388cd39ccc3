/*
 * Supplies the fake media classes and puts them into the process's class table. A
 * FakeMediaRegistration picks entries from a static table, wraps each creation function in a class
 * factory and registers it; creating a class then runs that function and yields an object that
 * adds itself to a shared live count. The kind of transform filter the video codec returns is also
 * shared state, set by the registration and read at each request. Its destructor revokes the
 * registrations and restores the default filter kind.
 */
#include "fake_media_objects.h"

#include <atomic>

#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace {

// Atomic because tests may create and release components on different threads.
std::atomic<long> liveObjects{0};
// One setting for the whole process, not one per codec object. Codecs that already exist follow a
// change too, so two registrations with different settings must not overlap.
std::atomic<FakeFilter> filterMode{FakeFilter::Present};

// Common base that ties the live count to construction and destruction. A fake deriving from
// ComObject directly would escape the leak checks based on LiveFakeObjects.
template <class... Interfaces>
class Fake : public ComObject<Interfaces...> {
  protected:
    Fake() { ++liveObjects; }
    ~Fake() override { --liveObjects; }
};

// Adds no methods of its own; what matters is that it answers to the transform filter interface.
class FakeTransformFilter final : public Fake<IKrellVideoTransformFilter> {};

// An object that is not a transform filter.
class FakeOther final : public Fake<IKrellMediaFormat> {
  public:
    // Defined because the interface requires it; the class is used only for its lack of the filter
    // interface.
    HRESULT CreateDuplicate(IKrellMediaFormat**) override { return E_NOTIMPL; }
};

// The only fake with a working operation, get_TransformFilter; the others return E_NOTIMPL and
// write nothing to their out parameters.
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
    // Asks for IUnknown in both creating cases, so the wrong kind is also handed out with success.
    // The caller notices it only when it queries for the filter interface.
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

// Its getters fail without touching their arguments, so a caller must not use the values after
// such a call.
class FakeVideoFormat final : public Fake<IKrellVideoFormat> {
  public:
    HRESULT CreateDuplicate(IKrellMediaFormat**) override { return E_NOTIMPL; }
    HRESULT put_FourCC(DWORD) override { return E_NOTIMPL; }
    HRESULT get_FourCC(DWORD*) override { return E_NOTIMPL; }
    HRESULT put_BitRate(LONG) override { return E_NOTIMPL; }
    HRESULT get_BitRate(LONG*) override { return E_NOTIMPL; }
    HRESULT get_FrameRate(double*) override { return E_NOTIMPL; }
    HRESULT put_FrameRate(double) override { return E_NOTIMPL; }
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
    HRESULT put_CodecId(LONG) override { return E_NOTIMPL; }
    HRESULT get_CodecId(LONG*) override { return E_NOTIMPL; }
};

class FakeAudioFormat final : public Fake<IKrellAudioFormat> {
  public:
    HRESULT CreateDuplicate(IKrellMediaFormat**) override { return E_NOTIMPL; }
    HRESULT put_FormatTag(LONG) override { return E_NOTIMPL; }
    HRESULT get_FormatTag(LONG*) override { return E_NOTIMPL; }
    HRESULT get_SampleRate(LONG*) override { return E_NOTIMPL; }
    HRESULT put_SampleRate(LONG) override { return E_NOTIMPL; }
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
};

// Like the other plain fakes, it can be created and queried, but any attempt to process data
// through it fails visibly.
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

// Gives every fake a creation function of one fixed signature, so that different types fit the
// same table. CreateComObject itself can also take constructor arguments, as the factory creation
// below shows.
template <class T>
HRESULT CreateFake(REFIID riid, void** object) {
    return CreateComObject<T>(riid, object);
}

struct FakeClass {
    CLSID clsid;
    FunctionClassFactory::CreateFn create;
};

// The single list behind both the default set of classes and the registration. A new fake has to
// be added here to be creatable.
constexpr FakeClass kFakeClasses[] = {
    {CLSID_KrellVideoCodec, CreateFake<FakeVideoCodec>},
    {CLSID_KrellVideoFormat, CreateFake<FakeVideoFormat>},
    {CLSID_KrellAudioDecoder, CreateFake<FakeAudioDecoder>},
    {CLSID_KrellAudioCodec, CreateFake<FakeAudioCodec>},
    {CLSID_KrellAudioFormat, CreateFake<FakeAudioFormat>},
    {CLSID_KrellTextOverlay, CreateFake<FakeTextOverlay>},
};

// Passed to each factory, so all of them share one lock count. Being a local static, it is built
// on first use, whatever order the files are initialised in.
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

// Goes through the table rather than through `classes`. A duplicate in the argument therefore
// registers once, an unknown class is ignored, and an empty list registers nothing, which lets a
// test leave out chosen classes.
FakeMediaRegistration::FakeMediaRegistration(const std::vector<CLSID>& classes, FakeFilter filter) {
    // Set before any class is registered, so the first codec created already sees the requested
    // kind.
    filterMode = filter;
    for (const FakeClass& c : kFakeClasses) {
        bool wanted = false;
        for (const CLSID& w : classes) wanted = wanted || w == c.clsid;
        if (!wanted) continue;
        ComPtr<IClassFactory> factory;
        // Failures are skipped without a report; they show up later, when a test can't create the
        // class.
        if (FAILED(CreateComObject<FunctionClassFactory>(
                IClassFactory::iid, factory.ReleaseAndGetVoidAddressOf(), c.create, FakeLocks())))
            continue;
        DWORD cookie = 0;
        // The cookie is kept only on success, so the destructor revokes exactly what was
        // registered. Multiple use lets one registration serve any number of creations.
        if (SUCCEEDED(CoRegisterClassObject(c.clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                            &cookie)))
            cookies_.push_back(cookie);
    }
}

// Stops new creations but does not destroy fakes that are still referenced; those remain in the
// live count until released.
FakeMediaRegistration::~FakeMediaRegistration() {
    for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
    filterMode = FakeFilter::Present;
}

// A snapshot: compare it with an earlier value only once the threads that release objects have
// finished.
long LiveFakeObjects() {
    return liveObjects.load();
}
