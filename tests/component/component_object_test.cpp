// The component object as a host sees it right after creation: defaults, the stored and constant members,
// the members that answer "nothing open", the interface map, aggregation and failed creation.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "component/registration/class_factory.h"
#include "component_test_support.h"
#include "media_objects/class_ids.h"
#include "tests/support/registered_media_fakes.h"

namespace {

// These are compared for exact equality, because a bare FAILED test could not tell a call refused
// for its state from one refused for its argument. All three carry facility 4 (FACILITY_ITF),
// where a code has meaning only for the interface that returns it.
constexpr HRESULT kInvalidOperation = MakeHResult(0x80040307);
constexpr HRESULT kInvalidArgument = MakeHResult(0x80040308);
constexpr HRESULT kControlNotInstalled = MakeHResult(0x80040309);

// Creation needs the media classes to be registered, so each test gets its own registry and fakes.
class ComponentTest : public ::testing::Test {
  protected:
    // GoogleTest calls this after the test body has returned, so the body's ComPtr locals have
    // already let go. A component pointer kept as a fixture member would still be alive here and
    // trip the check.
    void TearDown() override { EXPECT_EQ(LiveFakeObjects(), 0) << "media objects outlived the component"; }

    // Declaration order matters: the registry is built before the fakes and destroyed after them.
    TemporaryRegistry registry;
    FakeMediaRegistration fakes;
};

// Each output starts at a value that is no default (-7 or 7), so a getter that returns S_OK
// without writing fails the test.
TEST_F(ComponentTest, FreshObjectReportsDefaults) {
    ComPtr<IOGMFile3> c = NewComponent();
    LONG l = -7;
    double d = -7.0;
    VARIANT_BOOL b = 7;

    EXPECT_EQ(c->get_Status(&l), S_OK);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(c->get_SeekEnabled(&b), S_OK);
    EXPECT_EQ(b, VARIANT_TRUE);
    EXPECT_EQ(c->get_SeekMode(&l), S_OK);
    EXPECT_EQ(l, 0);
    // A braced list of member pointers deduces a single type, so the getters are grouped by the
    // type of their out parameter: LONG here, double and VARIANT_BOOL in the loops below.
    for (auto get : {&IOGMFile3::get_videoTracksCount, &IOGMFile3::get_audioTracksCount,
                     &IOGMFile3::get_dataTracksCount, &IOGMFile3::get_videoTrackNumber,
                     &IOGMFile3::get_audioTrackNumber, &IOGMFile3::get_dataTrackNumber}) {
        // Set again on every round; otherwise the 0 left by the previous getter would hide one
        // that writes nothing.
        l = -7;
        EXPECT_EQ((c.Get()->*get)(&l), S_OK);
        EXPECT_EQ(l, 0);
    }
    for (auto get :
         {&IOGMFile3::get_videoCurrentTime, &IOGMFile3::get_audioCurrentTime, &IOGMFile3::get_dataCurrentTime,
          &IOGMFile3::get_videoDuration, &IOGMFile3::get_audioDuration, &IOGMFile3::get_dataDuration}) {
        d = -7.0;
        EXPECT_EQ((c.Get()->*get)(&d), S_OK);
        EXPECT_EQ(d, 0.0);
    }
    for (auto get : {&IOGMFile3::get_CompressedVideo, &IOGMFile3::get_CompressedAudio,
                     &IOGMFile3::get_CompressedData, &IOGMFile3::get_ExtraDataEnabled}) {
        b = 7;
        EXPECT_EQ((c.Get()->*get)(&b), S_OK);
        EXPECT_EQ(b, VARIANT_FALSE);
    }
}

// A row puts values in order, then reads one property back.
struct StoredPropertyCase {
    // Also becomes the test's name suffix through the lambda at the end of the suite, so it must
    // be unique there and hold only letters, digits or underscores.
    const char* name;
    // Applied first to last. An earlier put sets up a state that the last one must change or leave
    // alone: SeekMode3 stores 2 before 3, so the expected 0 shows a reset and not an untouched
    // default.
    std::vector<std::pair<HRESULT (IOGMFile3::*)(LONG), LONG>> puts;
    HRESULT (IOGMFile3::*get)(LONG*);
    LONG expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing row is printed as raw bytes.
void PrintTo(const StoredPropertyCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from ComponentTest.
class StoredPropertyTest : public ComponentTest, public ::testing::WithParamInterface<StoredPropertyCase> {};

TEST_P(StoredPropertyTest, ReadsBackWhatTheRuleKeeps) {
    ComPtr<IOGMFile3> c = NewComponent();
    // Every put must answer S_OK, even for a value that is dropped or altered, so a host learns
    // the outcome only by reading the property back.
    for (const auto& [put, value] : GetParam().puts) EXPECT_EQ((c.Get()->*put)(value), S_OK);
    // No row expects this value, so a getter that leaves it in place fails.
    LONG got = -12345;
    EXPECT_EQ((c.Get()->*GetParam().get)(&got), S_OK);
    EXPECT_EQ(got, GetParam().expected);
}

using C = IOGMFile3;
// The rows pin these rules. The seek mode keeps 1 and 2 and turns the other values tried into 0.
// The video count is clamped, 7 to 1 and -1 to 0. The audio count takes 0 or 1 and otherwise keeps
// what it had. A track number may equal the count but not exceed it: with one audio track, 1 is
// stored and 2 leaves 0. Negative audio and data track numbers are stored as given.
INSTANTIATE_TEST_SUITE_P(
    TrivialMembers, StoredPropertyTest,
    ::testing::Values(
        StoredPropertyCase{"SeekMode1", {{&C::put_SeekMode, 1}}, &C::get_SeekMode, 1},
        StoredPropertyCase{"SeekMode2", {{&C::put_SeekMode, 2}}, &C::get_SeekMode, 2},
        StoredPropertyCase{"SeekMode3", {{&C::put_SeekMode, 2}, {&C::put_SeekMode, 3}}, &C::get_SeekMode, 0},
        StoredPropertyCase{"SeekMode0", {{&C::put_SeekMode, 2}, {&C::put_SeekMode, 0}}, &C::get_SeekMode, 0},
        StoredPropertyCase{
            "SeekModeNegative", {{&C::put_SeekMode, 2}, {&C::put_SeekMode, -1}}, &C::get_SeekMode, 0},
        StoredPropertyCase{"VideoTracks7", {{&C::put_videoTracksCount, 7}}, &C::get_videoTracksCount, 1},
        StoredPropertyCase{"VideoTracks1Then0",
                           {{&C::put_videoTracksCount, 1}, {&C::put_videoTracksCount, 0}},
                           &C::get_videoTracksCount,
                           0},
        StoredPropertyCase{
            "VideoTracksNegative", {{&C::put_videoTracksCount, -1}}, &C::get_videoTracksCount, 0},
        StoredPropertyCase{"AudioTracks1", {{&C::put_audioTracksCount, 1}}, &C::get_audioTracksCount, 1},
        StoredPropertyCase{"AudioTracks1Then0",
                           {{&C::put_audioTracksCount, 1}, {&C::put_audioTracksCount, 0}},
                           &C::get_audioTracksCount,
                           0},
        StoredPropertyCase{"AudioTracks5Refused",
                           {{&C::put_audioTracksCount, 1}, {&C::put_audioTracksCount, 5}},
                           &C::get_audioTracksCount,
                           1},
        StoredPropertyCase{"AudioTracksNegativeRefused",
                           {{&C::put_audioTracksCount, 1}, {&C::put_audioTracksCount, -1}},
                           &C::get_audioTracksCount,
                           1},
        StoredPropertyCase{
            "AudioTracks5WhenNone", {{&C::put_audioTracksCount, 5}}, &C::get_audioTracksCount, 0},
        StoredPropertyCase{"DataTracksIgnored", {{&C::put_dataTracksCount, 3}}, &C::get_dataTracksCount, 0},
        StoredPropertyCase{
            "VideoTrackNumberIgnored", {{&C::put_videoTrackNumber, 4}}, &C::get_videoTrackNumber, 0},
        StoredPropertyCase{"AudioTrackNumberEqualToCount",
                           {{&C::put_audioTracksCount, 1}, {&C::put_audioTrackNumber, 1}},
                           &C::get_audioTrackNumber,
                           1},
        StoredPropertyCase{"AudioTrackNumberAboveCount",
                           {{&C::put_audioTracksCount, 1}, {&C::put_audioTrackNumber, 2}},
                           &C::get_audioTrackNumber,
                           0},
        StoredPropertyCase{
            "AudioTrackNumberNegative", {{&C::put_audioTrackNumber, -3}}, &C::get_audioTrackNumber, -3},
        StoredPropertyCase{
            "DataTrackNumberAboveCount", {{&C::put_dataTrackNumber, 1}}, &C::get_dataTrackNumber, 0},
        StoredPropertyCase{
            "DataTrackNumberNegative", {{&C::put_dataTrackNumber, -2}}, &C::get_dataTrackNumber, -2}),
    [](const auto& info) { return std::string(info.param.name); });

struct FlagPropertyCase {
    const char* name;
    HRESULT (IOGMFile3::*put)(VARIANT_BOOL);
    VARIANT_BOOL value;
    HRESULT (IOGMFile3::*get)(VARIANT_BOOL*);
    // Compared as a raw number, not as a truth value, so 1 and -1 count as different results.
    VARIANT_BOOL expected;
};

void PrintTo(const FlagPropertyCase& c, std::ostream* os) {
    *os << c.name;
}

class FlagPropertyTest : public ComponentTest, public ::testing::WithParamInterface<FlagPropertyCase> {};

TEST_P(FlagPropertyTest, ReadsBackWhatTheRuleKeeps) {
    ComPtr<IOGMFile3> c = NewComponent();
    EXPECT_EQ((c.Get()->*GetParam().put)(GetParam().value), S_OK);
    VARIANT_BOOL got = 12345;
    EXPECT_EQ((c.Get()->*GetParam().get)(&got), S_OK);
    EXPECT_EQ(got, GetParam().expected);
}

// The ignored rows put -1 because the default is 0; putting 0 could not show that the value was
// dropped.
INSTANTIATE_TEST_SUITE_P(
    TrivialMembers, FlagPropertyTest,
    ::testing::Values(
        // Stored unchanged: 1 stays 1, it is not turned into VARIANT_TRUE.
        FlagPropertyCase{"CompressedVideo1", &C::put_CompressedVideo, 1, &C::get_CompressedVideo, 1},
        FlagPropertyCase{"CompressedVideoTrue", &C::put_CompressedVideo, -1, &C::get_CompressedVideo, -1},
        FlagPropertyCase{"CompressedAudio1", &C::put_CompressedAudio, 1, &C::get_CompressedAudio, 1},
        FlagPropertyCase{"CompressedDataIgnored", &C::put_CompressedData, -1, &C::get_CompressedData, 0},
        FlagPropertyCase{"ExtraDataEnabledIgnored", &C::put_ExtraDataEnabled, -1, &C::get_ExtraDataEnabled,
                         0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComponentTest, ConstantAndIgnoredMembers) {
    ComPtr<IOGMFile3> c = NewComponent();
    BStr name("Anything");

    Variant value;
    value.Get()->vt = VT_I4;
    value.Get()->lVal = 77;
    EXPECT_EQ(c->SetAdditionalParam(name.Get(), *value.Get()), S_OK);
    EXPECT_EQ(c->GetAdditionalParam(name.Get(), value.Get()), S_OK);
    EXPECT_EQ(value.Get()->vt, VT_I4);  // left as the caller initialised it
    EXPECT_EQ(value.Get()->lVal, 77);

    // A non-null marker proves that the call itself writes the null. It must stay a raw pointer: a
    // ComPtr would try to release address 1.
    IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(c->ReadData(&out), S_OK);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(c->get_dataFormat(&out), S_OK);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(c->get_ExtraData(&out), S_OK);
    EXPECT_EQ(out, nullptr);
    // The component serves as a convenient live object to pass in. If one of these calls kept a
    // counted reference, the component would hold itself alive and TearDown would find its media
    // objects.
    EXPECT_EQ(c->put_dataFormat(c.Get()), S_OK);
    EXPECT_EQ(c->put_ExtraData(c.Get()), S_OK);
    EXPECT_EQ(c->WriteData(c.Get()), S_OK);
    EXPECT_EQ(c->SkipData(100.0), S_OK);

    // The same getter that answers S_OK with null for a valid pointer refuses a null one, and sets
    // an error object as well as the code.
    EXPECT_EQ(c->get_dataFormat(nullptr), kInvalidArgument);
    EXPECT_EQ(ErrorDescription(TakeErrorInfo().Get()), "Invalid argument.");
    EXPECT_EQ(c->get_VideoFrameTrasformFilter(nullptr), kInvalidArgument);
    EXPECT_EQ(ErrorDescription(TakeErrorInfo().Get()), "Invalid argument.");
}

// Both calls must hand out the same filter, each with a reference of its own, since each ComPtr
// releases what it received.
TEST_F(ComponentTest, TransformFilterIsHandedOutAsNewReference) {
    ComPtr<IOGMFile3> c = NewComponent();
    ComPtr<IUnknown> first;
    ComPtr<IUnknown> second;
    ASSERT_EQ(c->get_VideoFrameTrasformFilter(first.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(c->get_VideoFrameTrasformFilter(second.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first.As<IKrellVideoTransformFilter>());
    // Drops the last reference to the component, and with it the other media objects. A count of 1
    // then means that just the filter is left.
    c = nullptr;
    // The host's references keep the filter alive after the component has gone.
    EXPECT_EQ(LiveFakeObjects(), 1);
    // With both references gone the filter must go too, which TearDown confirms; an extra
    // reference taken by the getter would show up there.
    first = nullptr;
    second = nullptr;
}

// With no file open, the reading, seeking and writing members have nothing to work on.
TEST_F(ComponentTest, MembersAnswerAsWithNoFileOpen) {
    ComPtr<IOGMFile3> c = NewComponent();
    // A fresh marker before a call separates "wrote null" from "did not touch the pointer", and
    // the members below differ in exactly that.
    auto sentinel = [] { return reinterpret_cast<IUnknown*>(0x1); };
    IUnknown* out = sentinel();
    EXPECT_EQ(c->ReadVideo(&out), S_OK);
    EXPECT_EQ(out, nullptr);
    out = sentinel();
    EXPECT_EQ(c->ReadAudio(40.0, &out), S_OK);
    EXPECT_EQ(out, nullptr);
    out = sentinel();
    EXPECT_EQ(c->ReadAudioSamples(-1, &out), S_OK);  // no audio track: not even the argument is looked at
    // Unlike ReadVideo and ReadAudio, this path returns S_OK without writing, so a caller has to
    // clear its pointer beforehand to recognise that nothing was delivered.
    EXPECT_EQ(out, sentinel());
    EXPECT_EQ(c->Seek(10.0), kInvalidOperation);
    // A negative video skip is refused even with nothing open, while a positive one passes.
    // SkipAudio accepts the same -1 when there is no audio track.
    EXPECT_EQ(c->SkipVideo(-1.0), kInvalidOperation);
    EXPECT_EQ(c->SkipVideo(10.0), S_OK);
    EXPECT_EQ(c->SkipAudio(-1.0), S_OK);
    // The answer is "invalid operation" although the argument is null, so the state is judged
    // before the argument.
    EXPECT_EQ(c->WriteVideo(nullptr), kInvalidOperation);
    EXPECT_EQ(c->WriteAudio(nullptr), kInvalidOperation);
    // Closing is repeatable: neither call has a file to close and both succeed.
    EXPECT_EQ(c->CloseFile(), S_OK);
    EXPECT_EQ(c->CloseFile(), S_OK);
    LONG status = -1;
    EXPECT_EQ(c->get_Status(&status), S_OK);
    EXPECT_EQ(status, 0);

    // An audio stream to write is requested, yet nothing is open to read from.
    ASSERT_EQ(c->put_audioTracksCount(1), S_OK);
    // The same call returned S_OK above. Once the audio count is 1 the sample count is examined,
    // so -1 is refused, while 100 passes and delivers null.
    EXPECT_EQ(c->ReadAudioSamples(-1, &out), kInvalidArgument);
    out = sentinel();
    EXPECT_EQ(c->ReadAudioSamples(100, &out), S_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(c->WriteAudio(nullptr), kInvalidOperation);  // not writing
}

TEST_F(ComponentTest, InterfaceMapAndIdentity) {
    ComPtr<IOGMFile3> c = NewComponent();
    // COM requires every interface of an object to return the same pointer for IUnknown, so this
    // one is the yardstick for the checks below.
    ComPtr<IUnknown> identity = c.As<IUnknown>();
    ASSERT_TRUE(identity);

    void* dual = nullptr;
    for (const IID* iid : {&IOGMFile3::iid, &IKrellVideoFileTemplate::iid, &IID_IDispatch}) {
        ComPtr<IUnknown> p;
        ASSERT_EQ(c->QueryInterface(*iid, p.ReleaseAndGetVoidAddressOf()), S_OK);
        // The first round records the pointer and the later ones are compared with it. These are
        // the raw interface pointers, not the identity, so equality shows that the three
        // interfaces sit at one address.
        if (!dual) dual = p.Get();
        EXPECT_EQ(p.Get(), dual) << "the three share one vtable";
    }
    for (const IID* iid : {&IOGMFile3::iid, &IConnectionPointContainer::iid, &ISupportErrorInfo::iid,
                           &IProvideClassInfo2::iid, &IProvideClassInfo::iid}) {
        ComPtr<IUnknown> p;
        ASSERT_EQ(c->QueryInterface(*iid, p.ReleaseAndGetVoidAddressOf()), S_OK);
        // Interfaces may live at different addresses within the object, so each is asked for
        // IUnknown again before the comparison.
        EXPECT_EQ(p.As<IUnknown>(), identity);
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(c->QueryInterface(IKrellVideoCodec::iid, none.ReleaseAndGetVoidAddressOf()), E_NOINTERFACE);
    EXPECT_FALSE(none);

    ComPtr<ISupportErrorInfo> support = c.As<ISupportErrorInfo>();
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IOGMFile3::iid), S_OK);
    // S_FALSE is a success code, so SUCCEEDED could not tell it from S_OK. Only IOGMFile3 is
    // claimed here, although the other two interfaces share its pointer.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IKrellVideoFileTemplate::iid), S_FALSE);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    ComPtr<IProvideClassInfo2> classInfo = c.As<IProvideClassInfo2>();
    GUID source{};
    // A host can learn the event interface from here or from the class's type information, so both
    // routes are checked against the same IID. A kind other than the defined one, such as 7, is
    // refused.
    EXPECT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, DIID__IOGMFile3Events);
    EXPECT_EQ(classInfo->GetGUID(7, &source), E_INVALIDARG);
    ComPtr<ITypeInfo> type;
    ASSERT_EQ(classInfo->GetClassInfo(type.ReleaseAndGetAddressOf()), S_OK);
    GUID guid{};
    TYPEKIND kind{};
    EXPECT_EQ(type->GetGuid(&guid), S_OK);
    EXPECT_EQ(guid, CLSID_OGMFile3);
    EXPECT_EQ(type->GetTypeKind(&kind), S_OK);
    EXPECT_EQ(kind, TKIND_COCLASS);
    EXPECT_EQ(type->GetDefaultSource(&guid), S_OK);
    EXPECT_EQ(guid, DIID__IOGMFile3Events);
    BStr name;
    BStr doc;
    // DISPID_UNKNOWN is -1, the same value as MEMBERID_NIL, which asks for the documentation of
    // the type itself and not of a member.
    EXPECT_EQ(
        type->GetDocumentation(DISPID_UNKNOWN, name.ReleaseAndGetAddressOf(), doc.ReleaseAndGetAddressOf()),
        S_OK);
    EXPECT_EQ(doc.Utf8(), "OGMFile3 Class");
}

TEST_F(ComponentTest, TwoConnectionPoints) {
    ComPtr<IOGMFile3> c = NewComponent();
    ComPtr<IConnectionPointContainer> container = c.As<IConnectionPointContainer>();
    ASSERT_TRUE(container);

    for (const IID* iid : {&DIID__IOGMFile3Events, &IPropertyNotifySink::iid}) {
        ComPtr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(*iid, point.ReleaseAndGetAddressOf()), S_OK);
        IID got{};
        EXPECT_EQ(point->GetConnectionInterface(&got), S_OK);
        EXPECT_EQ(got, *iid);
        ComPtr<IConnectionPointContainer> back;
        ASSERT_EQ(point->GetConnectionPointContainer(back.ReleaseAndGetAddressOf()), S_OK);
        // The way back from a connection point must reach the same object, so the comparison is
        // made on IUnknown identities.
        EXPECT_EQ(back.As<IUnknown>(), c.As<IUnknown>());
    }
    ComPtr<IConnectionPoint> none;
    // The component implements this interface but does not fire it, so there is no connection
    // point for it.
    EXPECT_EQ(container->FindConnectionPoint(IOGMFile3::iid, none.ReleaseAndGetAddressOf()),
              CONNECT_E_NOCONNECTION);

    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.ReleaseAndGetAddressOf()), S_OK);
    IConnectionPoint* items[3] = {};
    ULONG fetched = 0;
    // Asking for three when two exist gives S_FALSE and a fetched count of 2, which proves there
    // is no third. Asking for two would leave that open.
    EXPECT_EQ(points->Next(3, items, &fetched), S_FALSE);
    // An ASSERT, because the next lines dereference both entries.
    ASSERT_EQ(fetched, 2u);
    IID first{};
    IID second{};
    items[0]->GetConnectionInterface(&first);
    items[1]->GetConnectionInterface(&second);
    EXPECT_EQ(first, DIID__IOGMFile3Events);
    EXPECT_EQ(second, IPropertyNotifySink::iid);
    // Next hands out counted references into a plain array, so they have to be released by hand.
    items[0]->Release();
    items[1]->Release();
}

// An outer object that aggregates the component and answers one interface of its own.
class Outer final : public IUnknown {
  public:
    // An IID that the component does not know, so a successful answer can only have come from the
    // outer object.
    static constexpr IID kOwnInterface{0x11112222, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};

    // IUnknown is answered here and not forwarded, which gives the aggregate a single identity.
    // Other interfaces come from the inner object, so inner must be set before one of them is
    // requested.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == kOwnInterface) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return ++references; }
    // Reaching zero deletes nothing, because the tests keep this object on the stack. The count
    // starts at 1 for that owner.
    ULONG Release() override { return --references; }

    ULONG references = 1;
    ComPtr<IUnknown> inner;
};

TEST_F(ComponentTest, AggregatedObjectDelegatesToItsOuter) {
    Outer outer;
    ComPtr<IOGMFile3> refused;
    // An aggregating caller may ask only for IUnknown, since it needs the inner object's own
    // unknown to control its lifetime. The refusal must also leave no media objects behind.
    EXPECT_EQ(COGMFile3::CreateInstance(&outer, IOGMFile3::iid, refused.ReleaseAndGetVoidAddressOf()),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(LiveFakeObjects(), 0);

    ASSERT_EQ(COGMFile3::CreateInstance(&outer, IID_IUnknown, outer.inner.ReleaseAndGetVoidAddressOf()),
              S_OK);
    EXPECT_EQ(outer.references, 1u) << "the inner unknown counts on its own";

    IOGMFile3* file = nullptr;
    // The outer's count runs 1, then 2 for this pointer and 3 for the own interface below; the two
    // releases bring it back to 1.
    ASSERT_EQ(outer.inner->QueryInterface(IOGMFile3::iid, reinterpret_cast<void**>(&file)), S_OK);
    EXPECT_EQ(outer.references, 2u) << "interfaces of the inner object count on the outer";
    void* own = nullptr;
    ASSERT_EQ(file->QueryInterface(Outer::kOwnInterface, &own), S_OK) << "QueryInterface goes to the outer";
    EXPECT_EQ(own, &outer);
    EXPECT_EQ(outer.references, 3u);
    // Gives back the reference held in own, a plain void pointer that releases nothing by itself.
    outer.Release();
    LONG status = -1;
    EXPECT_EQ(file->get_Status(&status), S_OK);
    EXPECT_EQ(status, 0);
    file->Release();
    EXPECT_EQ(outer.references, 1u);

    // The outer's identity is the identity of every interface.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(outer.inner->QueryInterface(ISupportErrorInfo::iid, identity.ReleaseAndGetVoidAddressOf()),
              S_OK);
    void* unknown = nullptr;
    ASSERT_EQ(identity->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, &outer);
    // Returns the reference held in unknown, taking the count from 3 to 2; clearing identity takes
    // it to 1.
    outer.Release();
    // Must come before inner is cleared: identity points into the inner object, and releasing it
    // afterwards would call through a destroyed object.
    identity = nullptr;

    outer.inner = nullptr;  // the outer lets go of the inner object: it is destroyed
    EXPECT_EQ(LiveFakeObjects(), 0);
}

TEST_F(ComponentTest, ClassFactoryCreatesAndHoldsTheModule) {
    // Counts are checked relative to this baseline, so locks held elsewhere in the process do not
    // matter.
    const long before = OGMFile3ModuleLocks().Count();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CreateOGMFile3ClassFactory(IClassFactory::iid, factory.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(OGMFile3ModuleLocks().Count(), before + 1);

    ComPtr<IOGMFile3> c;
    ASSERT_EQ(factory->CreateInstance(nullptr, IOGMFile3::iid, c.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(OGMFile3ModuleLocks().Count(), before + 2);
    Outer outer;
    // ReleaseAndGetAddressOf drops the object created above before the call, so the lock count
    // falls to before + 1 and the refused creation adds nothing.
    EXPECT_EQ(factory->CreateInstance(&outer, IOGMFile3::iid, c.ReleaseAndGetVoidAddressOf()),
              CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(c);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The two locks are now the factory and LockServer, no longer the factory and an object.
    // Unlocking leaves one, and releasing the factory returns the count to the baseline.
    EXPECT_EQ(OGMFile3ModuleLocks().Count(), before + 2);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory = nullptr;
    EXPECT_EQ(OGMFile3ModuleLocks().Count(), before);
}

// One media object is missing, or the codec gives no usable transform filter.
struct MissingMediaCase {
    const char* name;
    // The classes registered for the row; any class left out cannot be created.
    std::vector<CLSID> present;
    FakeFilter filter;
};

void PrintTo(const MissingMediaCase& c, std::ostream* os) {
    *os << c.name;
}

// Does not build on ComponentTest, whose fakes are registered before the body runs; here the row
// decides what is registered.
class MissingMediaTest : public ::testing::TestWithParam<MissingMediaCase> {
  protected:
    TemporaryRegistry registry;  // empty: the media library is not registered either
};

// Builds a row's list by removing one class from the full set, so a row differs from a working
// setup in that class alone.
std::vector<CLSID> AllBut(const CLSID& missing) {
    std::vector<CLSID> all = AllFakeMediaClasses();
    std::erase(all, missing);
    return all;
}

TEST_P(MissingMediaTest, CreationFailsWithControlNotInstalledAndReleasesWhatWasMade) {
    {
        FakeMediaRegistration fakes(GetParam().present, GetParam().filter);
        // Clears the thread's error object, so the description read below must come from this
        // creation and not from an earlier failure.
        SetErrorInfo(0, nullptr);
        const long locksBefore = OGMFile3ModuleLocks().Count();
        ComPtr<IOGMFile3> c;
        EXPECT_EQ(COGMFile3::CreateInstance(nullptr, IOGMFile3::iid, c.ReleaseAndGetVoidAddressOf()),
                  kControlNotInstalled);
        EXPECT_FALSE(c);
        ComPtr<IErrorInfo> info = TakeErrorInfo();
        EXPECT_EQ(ErrorDescription(info.Get()), "Control not installed.");
        // Creation may stop after some media objects exist, so they must be released on the
        // failure path.
        EXPECT_EQ(LiveFakeObjects(), 0);
        // A failed object must not keep the module locked, or the module could not be unloaded.
        EXPECT_EQ(OGMFile3ModuleLocks().Count(), locksBefore);
    }
}

// The first row registers nothing, the next six each leave out one class, and the last two
// register every class but spoil the transform filter. All must fail with the same code and text,
// so a host cannot tell from these which part was missing.
INSTANTIATE_TEST_SUITE_P(
    Creation, MissingMediaTest,
    ::testing::Values(MissingMediaCase{"Nothing", {}, FakeFilter::Present},
                      MissingMediaCase{"VideoCodec", AllBut(CLSID_KrellVideoCodec), FakeFilter::Present},
                      MissingMediaCase{"VideoFormat", AllBut(CLSID_KrellVideoFormat), FakeFilter::Present},
                      MissingMediaCase{"AudioDecoder", AllBut(CLSID_KrellAudioDecoder), FakeFilter::Present},
                      MissingMediaCase{"AudioCodec", AllBut(CLSID_KrellAudioCodec), FakeFilter::Present},
                      MissingMediaCase{"AudioFormat", AllBut(CLSID_KrellAudioFormat), FakeFilter::Present},
                      MissingMediaCase{"TextOverlay", AllBut(CLSID_KrellTextOverlay), FakeFilter::Present},
                      MissingMediaCase{"NoTransformFilter", AllFakeMediaClasses(), FakeFilter::Missing},
                      MissingMediaCase{"FilterOfWrongKind", AllFakeMediaClasses(), FakeFilter::WrongKind}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
