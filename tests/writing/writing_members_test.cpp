// The writing members one by one: the state they require, their failures and what reaches the file.
#include <sys/stat.h>

#include <filesystem>

#include "media_objects/class_ids.h"
#include "platform/com_runtime.h"
#include "platform/connection_point.h"
#include "platform/win_media_types.h"
#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/temporary_folder.h"
#include "writing_test_support.h"

namespace {

constexpr HRESULT kFileAccess = static_cast<HRESULT>(0x80040303);
constexpr HRESULT kInvalidOperation = static_cast<HRESULT>(0x80040307);
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80040308);

WriteRequest VideoAndAudio() {
    WriteRequest s;
    s.video = true;
    s.frames = 10;
    s.audio = true;
    s.sampleRate = 44100;
    s.channels = 2;
    s.samples = 44100 * 10 / 25;
    return s;
}

class WritingMembersTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearErrorInfo(); }
    TemporaryFolder dir_;
    ComPtr<IOGMFile3> component_ = NewComponent();
};

TEST_F(WritingMembersTest, WriteAndCloseNeedTheRightState) {
    // Closed: nothing to write to; closing does nothing.
    EXPECT_EQ(component_->CloseFile(), S_OK);
    auto picture = MakePicture(160, 120, 0, 40.0);
    EXPECT_EQ(component_->WriteVideo(picture.Get()), kInvalidOperation);
    EXPECT_EQ(TakeErrorDescription(), "Invalid operation.");

    // Writing audio only: video is refused, a second create too.
    WriteRequest request;
    request.audio = true;
    PutFormats(component_.Get(), request);
    ASSERT_EQ(Create(component_.Get(), dir_.File("a.ogg")), S_OK);
    EXPECT_EQ(StatusOf(component_.Get()), 2);
    EXPECT_EQ(component_->WriteVideo(picture.Get()), kInvalidOperation);
    EXPECT_EQ(Create(component_.Get(), dir_.File("b.ogg")), kInvalidOperation);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("b.ogg")));
    EXPECT_EQ(component_->put_videoTracksCount(1), S_OK);  // ignored while writing
    LONG count = -1;
    component_->get_videoTracksCount(&count);
    EXPECT_EQ(count, 0);

    // Arguments that are not the kind of unit asked for.
    auto format = MakePicture(16, 16, 0, 40.0);
    EXPECT_EQ(component_->WriteAudio(nullptr), kInvalidArgument);
    EXPECT_EQ(component_->WriteAudio(format.Get()), kInvalidArgument);
    EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");
    // The unit's duration counts before it is found unusable.
    double time = 0;
    component_->get_audioCurrentTime(&time);
    EXPECT_DOUBLE_EQ(time, 40.0);

    EXPECT_EQ(component_->CloseFile(), S_OK);
    EXPECT_EQ(StatusOf(component_.Get()), 0);
    EXPECT_EQ(component_->CloseFile(), S_OK);
    auto pcm = MakePcm(44100, 2, 0, 441);
    EXPECT_EQ(component_->WriteAudio(pcm.Get()), kInvalidOperation);
    EXPECT_EQ(TakeErrorDescription(), "Invalid operation.");
}

TEST_F(WritingMembersTest, CreatingWhileReadingIsRefused) {
    ASSERT_EQ(Open(component_.Get(), Fixture("theora_vorbis.ogg")), S_OK);
    EXPECT_EQ(Create(component_.Get(), dir_.File("x.ogg")), kInvalidOperation);
    EXPECT_EQ(StatusOf(component_.Get()), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("x.ogg")));
    EXPECT_EQ(component_->CloseFile(), S_OK);
    EXPECT_EQ(StatusOf(component_.Get()), 0);
}

// A progress sink that tries to create a file while OpenFile scans (Status is still 0 then).
class CreatingSink final : public IDispatch {
  public:
    CreatingSink(IOGMFile3* component, std::string path) : component_(component), path_(std::move(path)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IOGMFile3Events) {
            *object = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        if (results.empty()) results.push_back(Create(component_, path_));
        return S_OK;
    }
    std::vector<HRESULT> results;

  private:
    IOGMFile3* component_;
    std::string path_;
};

TEST_F(WritingMembersTest, CreatingFromInsideOpenFileIsRefused) {
    CreatingSink sink(component_.Get(), dir_.File("inside.ogg"));
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(component_.As<IConnectionPointContainer>()->FindConnectionPoint(DIID__IOGMFile3Events,
                                                                              point.ReleaseAndGetAddressOf()),
              S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(Open(component_.Get(), Fixture("theora_vorbis.ogg")), S_OK);
    point->Unadvise(cookie);
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_EQ(sink.results[0], kInvalidOperation);
    EXPECT_EQ(StatusOf(component_.Get()), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("inside.ogg")));
}

TEST_F(WritingMembersTest, NoStreamsGiveAnEmptyFile) {
    ASSERT_EQ(Create(component_.Get(), dir_.File("empty.ogg")), S_OK);
    EXPECT_EQ(StatusOf(component_.Get()), 2);
    EXPECT_EQ(component_->CloseFile(), S_OK);
    EXPECT_EQ(std::filesystem::file_size(dir_.File("empty.ogg")), 0u);
}

TEST_F(WritingMembersTest, MissingDirectoryFailsAtCreateAndLeavesNothingForTheNextFile) {
    PutFormats(component_.Get(), VideoAndAudio());
    EXPECT_EQ(Create(component_.Get(), dir_.File("no/such/dir/out.ogg")), kFileAccess);
    EXPECT_EQ(TakeErrorDescription(), "File access error. (No such file or directory)");
    EXPECT_EQ(StatusOf(component_.Get()), 0);

    // The next file has exactly its own two streams and is sound.
    const std::string path = dir_.File("next.ogg");
    ASSERT_NO_FATAL_FAILURE(WriteWholeFile(component_.Get(), path, VideoAndAudio()));
    const auto streams = ReadStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].codec, "theora");
    EXPECT_EQ(streams[1].codec, "vorbis");
    EXPECT_EQ(streams[0].packets.size(), 3u + 10u);
    ogm_test::CommandResult validate = ogm_test::RunCommand("oggz-validate '" + path + "'");
    EXPECT_EQ(validate.status, 0) << validate.output;
}

// /dev/full refuses every write: the file cannot be finished, so the first failing CloseFile already gives
// it up and frees the object.
TEST_F(WritingMembersTest, FullDeviceFailsAtCloseAndFreesTheObject) {
    const std::string path = dir_.File("full.ogg");
    std::filesystem::create_symlink("/dev/full", path);
    PutFormats(component_.Get(), VideoAndAudio());
    ASSERT_EQ(Create(component_.Get(), path), S_OK);
    for (int i = 0; i < 10; ++i) {
        auto picture = MakePicture(160, 120, i, 40.0);
        EXPECT_EQ(component_->WriteVideo(picture.Get()), S_OK);
        auto pcm = MakePcm(44100, 2, i * 1764, 1764);
        EXPECT_EQ(component_->WriteAudio(pcm.Get()), S_OK);
    }
    EXPECT_EQ(component_->CloseFile(), kFileAccess);
    EXPECT_EQ(TakeErrorDescription(), "File access error. (No space left on device)");
    EXPECT_EQ(StatusOf(component_.Get()), 0);
    EXPECT_EQ(component_->CloseFile(), S_OK);
    // The object serves the next file.
    ASSERT_NO_FATAL_FAILURE(WriteWholeFile(component_.Get(), dir_.File("next.ogg"), VideoAndAudio()));
    EXPECT_EQ(ReadStreams(dir_.File("next.ogg")).size(), 2u);
}

TEST_F(WritingMembersTest, VideoTimeCountsTheFramesSubmitted) {
    WriteRequest request;
    request.video = true;
    request.frameRate = 30000.0 / 1001;
    PutFormats(component_.Get(), request);
    ASSERT_EQ(Create(component_.Get(), dir_.File("v.ogg")), S_OK);
    for (int i = 0; i < 7; ++i) {
        auto picture = MakePicture(160, 120, i, 1001.0 / 30);
        ASSERT_EQ(component_->WriteVideo(picture.Get()), S_OK);
    }
    double time = 0;
    component_->get_videoCurrentTime(&time);
    EXPECT_NEAR(time, 7 * 1001.0 / 30, 1e-9);
    EXPECT_EQ(component_->CloseFile(), S_OK);
    // Writing leaves the time where it is.
    component_->get_videoCurrentTime(&time);
    EXPECT_NEAR(time, 7 * 1001.0 / 30, 1e-9);
    // A file read afterwards is read from its start, to its end.
    ASSERT_EQ(Open(component_.Get(), Fixture("theora_vorbis.ogg")), S_OK);
    component_->get_videoCurrentTime(&time);
    EXPECT_EQ(time, 0.0);
    component_->get_audioCurrentTime(&time);
    EXPECT_EQ(time, 0.0);
    double duration = 0.0;
    component_->get_videoDuration(&duration);
    int frames = 0;
    for (ComPtr<IUnknown> frame; component_->ReadVideo(frame.ReleaseAndGetAddressOf()) == S_OK && frame;)
        ++frames;
    EXPECT_EQ(frames, 50);
    component_->get_videoCurrentTime(&time);
    EXPECT_EQ(time, duration);
}

// Compressed audio handed in after the streams were set up from the encoder: the packet after the header
// goes to the Vorbis stream; a unit without a buffer, shorter than its header or holding nothing after it is
// refused, and the host is told so.
TEST_F(WritingMembersTest, CompressedAudioPacketsLoseTheirHeader) {
    WriteRequest request;
    request.audio = true;
    PutFormats(component_.Get(), request);
    const std::string path = dir_.File("packets.ogg");
    ASSERT_EQ(Create(component_.Get(), path), S_OK);
    ASSERT_EQ(component_->put_CompressedAudio(VARIANT_TRUE), S_OK);

    std::vector<BYTE> header(20, 0);
    header[0] = 0x4F;
    header[1] = 0x67;
    header[16] = 2;  // cbSize: two bytes of extension
    std::vector<BYTE> payload(100);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<BYTE>(i * 7);
    auto packet = MakeCompressedAudio(header, payload, 100.0);
    EXPECT_EQ(component_->WriteAudio(packet.Get()), S_OK);
    EXPECT_EQ(TakeErrorDescription(), "<none>");

    struct Refused {
        const char* what;
        ComPtr<IKrellMediaData> unit;
    };
    ComPtr<IKrellMediaData> unallocated;
    ASSERT_EQ(CoCreateInstance(CLSID_KrellCompressedAudioData, nullptr, CLSCTX_INPROC_SERVER,
                               IKrellMediaData::iid, unallocated.ReleaseAndGetVoidAddressOf()),
              S_OK);
    std::vector<BYTE> longHeader = header;
    longHeader[16] = 50;  // says 68 header bytes, 30 follow
    const Refused refused[] = {
        {"no buffer", unallocated},
        {"shorter than a WAVEFORMATEX", MakeCompressedAudio({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, 200.0)},
        {"shorter than its cbSize says", MakeCompressedAudio(longHeader, std::vector<BYTE>(30, 9), 200.0)},
        {"only its header", MakeCompressedAudio(header, {}, 200.0)},
        {"only an 18-byte header", MakeCompressedAudio(std::vector<BYTE>(18, 0), {}, 200.0)},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(component_->WriteAudio(r.unit.Get()), kInvalidArgument) << r.what;
        EXPECT_EQ(TakeErrorDescription(), "Invalid argument.") << r.what;
    }
    // A video frame is not compressed audio.
    auto picture = MakePicture(16, 16, 0, 40.0);
    EXPECT_EQ(component_->WriteAudio(picture.Get()), kInvalidArgument);
    EXPECT_EQ(component_->CloseFile(), S_OK);

    const auto streams = ReadStreams(path);
    ASSERT_EQ(streams.size(), 1u);
    ASSERT_EQ(streams[0].packets.size(), 4u);  // three headers and the one packet
    EXPECT_EQ(streams[0].packets[3].bytes, std::vector<unsigned char>(payload.begin(), payload.end()));
    EXPECT_EQ(streams[0].packets[3].granule, 4410);
}

// Without a stream of the kind (compressed mode was on at CreateVideoFile) units are lost, and the error
// object says so while the member answers S_OK.
TEST_F(WritingMembersTest, CompressedUnitsWithoutAStreamAreReportedLost) {
    WriteRequest request;
    request.audio = true;
    PutFormats(component_.Get(), request);
    ASSERT_EQ(component_->put_CompressedAudio(VARIANT_TRUE), S_OK);
    ASSERT_EQ(Create(component_.Get(), dir_.File("none.ogg")), S_OK);
    std::vector<BYTE> header(18, 0);
    auto packet = MakeCompressedAudio(header, std::vector<BYTE>(10, 1), 0.0);
    EXPECT_EQ(component_->WriteAudio(packet.Get()), S_OK);
    EXPECT_EQ(TakeErrorDescription(), "Unexpected error.");
    EXPECT_EQ(component_->CloseFile(), S_OK);
    EXPECT_EQ(std::filesystem::file_size(dir_.File("none.ogg")), 0u);
}

}  // namespace
