// Compressed mode with the host's headers: CreateVideoFile sets up a Theora and a Vorbis stream from the
// codec-private data on the formats the host put, and the file carries those header packets unchanged,
// followed by the host's packets.
#include <cstring>

#include "media_objects/class_ids.h"
#include "media_objects/codec_private_layouts.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "platform/variant.h"
#include "platform/win_media_types.h"
#include "tests/ogm_writer/encoders.h"
#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/temporary_folder.h"
#include "writing_test_support.h"

namespace {

using ogm_test::EncodedStream;

constexpr HRESULT kVideoFormat = static_cast<HRESULT>(0x80040305);
constexpr HRESULT kAudioFormat = static_cast<HRESULT>(0x80040306);

struct ArrayDeleter {
    void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
};

std::unique_ptr<SAFEARRAY, ArrayDeleter> ByteArray(const std::vector<unsigned char>& bytes) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    return std::unique_ptr<SAFEARRAY, ArrayDeleter>(array);
}

ComPtr<IUnknown> TheoraFormat(const std::vector<unsigned char>& headers) {
    auto format = CreateObject<IKrellVideoFormat>(CLSID_KrellTheoraVideoFormat);
    format->put_Width(160);
    format->put_Height(120);
    format->put_FrameRate(25.0);
    EXPECT_EQ(format.As<IKrellVideoCodecFormat>()->put_ExtraData(ByteArray(headers).get()), S_OK);
    return format.As<IUnknown>();
}

ComPtr<IUnknown> VorbisFormat(const std::vector<unsigned char>& headers) {
    auto format = CreateObject<IKrellAudioFormat>(CLSID_KrellAudioFormat);
    format->put_FormatTag(WAVE_FORMAT_VORBIS);
    format->put_SampleRate(44100);
    format->put_Channels(2);
    EXPECT_EQ(format.As<IKrellAudioCodecFormat>()->put_ExtraData(ByteArray(headers).get()), S_OK);
    return format.As<IUnknown>();
}

std::vector<std::vector<unsigned char>> TheoraHeaders(const std::vector<unsigned char>& block) {
    std::vector<std::vector<unsigned char>> packets;
    for (const auto& entry : codec_private::SplitEntries(block))
        packets.emplace_back(entry.begin(), entry.end());
    return packets;
}

std::vector<std::vector<unsigned char>> VorbisHeaders(const std::vector<unsigned char>& block) {
    codec_private::XiphPackets laced;
    EXPECT_TRUE(codec_private::SplitXiphLaced(block, &laced));
    std::vector<std::vector<unsigned char>> packets;
    for (const auto& packet : laced) packets.emplace_back(packet.begin(), packet.end());
    return packets;
}

TEST(HostHeaders, CompressedStreamsCarryTheHostsHeadersAndPackets) {
    const EncodedStream theora = ogm_test::EncodeTheora(12, 160, 120, 25, 1, 6);
    const EncodedStream vorbis = ogm_test::EncodeVorbis(22050, 2, 44100);
    ComPtr<IOGMFile3> writer = NewComponent();
    ASSERT_EQ(writer->put_videoTracksCount(1), S_OK);
    ASSERT_EQ(writer->put_audioTracksCount(1), S_OK);
    ASSERT_EQ(writer->put_videoFormat(TheoraFormat(theora.codecPrivate).Get()), S_OK);
    ASSERT_EQ(writer->put_audioFormat(VorbisFormat(vorbis.codecPrivate).Get()), S_OK);
    ASSERT_EQ(writer->put_CompressedVideo(VARIANT_TRUE), S_OK);
    ASSERT_EQ(writer->put_CompressedAudio(VARIANT_TRUE), S_OK);
    TemporaryFolder dir;
    const std::string path = dir.File("host.ogv");
    ASSERT_EQ(Create(writer.Get(), path), S_OK);

    const std::vector<BYTE> waveHeader(18, 0);
    std::size_t v = 0, a = 0;
    while (v < theora.units.size() || a < vorbis.units.size()) {
        if (v < theora.units.size() &&
            (a == vorbis.units.size() || theora.units[v].timeStamp <= vorbis.units[a].timeStamp)) {
            const auto& unit = theora.units[v++];
            auto frame = MakeCompressedFrame(unit.bytes, unit.key, unit.timeStamp, 40.0);
            ASSERT_EQ(writer->WriteVideo(frame.Get()), S_OK);
        } else {
            const auto& unit = vorbis.units[a++];
            auto packet = MakeCompressedAudio(waveHeader, unit.bytes, unit.timeStamp);
            ASSERT_EQ(writer->WriteAudio(packet.Get()), S_OK);
        }
    }
    ASSERT_EQ(writer->CloseFile(), S_OK);

    const auto streams = ReadStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    const struct {
        const WrittenStream& written;
        std::vector<std::vector<unsigned char>> headers;
        const EncodedStream& source;
    } expected[] = {{streams[0], TheoraHeaders(theora.codecPrivate), theora},
                    {streams[1], VorbisHeaders(vorbis.codecPrivate), vorbis}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.written.codec);
        ASSERT_EQ(e.headers.size(), 3u);
        ASSERT_EQ(e.written.packets.size(), 3 + e.source.units.size());
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(e.written.packets[i].bytes, e.headers[i]) << i;
        for (std::size_t i = 0; i < e.source.units.size(); ++i)
            EXPECT_EQ(e.written.packets[3 + i].bytes, e.source.units[i].bytes) << i;
    }
    EXPECT_EQ(streams[0].codec, "theora");
    EXPECT_EQ(streams[1].codec, "vorbis");
    const auto validate = ogm_test::RunCommand("oggz-validate '" + path + "'");
    EXPECT_EQ(validate.status, 0) << validate.output;
}

// Headers that break their layout are refused with the format error; a format without headers leaves the
// stream out, as compressed mode always did.
TEST(HostHeaders, BrokenOrMissingHeaders) {
    const struct {
        const char* what;
        bool video;
        std::vector<unsigned char> headers;
        HRESULT created;
    } cases[] = {
        {"Vorbis lacing past the end", false, {2, 200, 10, 1, 2, 3}, kAudioFormat},
        {"Vorbis block not starting with 2", false, {3, 1, 1, 1, 2, 3}, kAudioFormat},
        {"no Vorbis headers", false, {}, S_OK},
        {"no Theora headers", true, {}, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearErrorInfo();
        ComPtr<IOGMFile3> writer = NewComponent();
        ASSERT_EQ(writer->put_videoTracksCount(c.video ? 1 : 0), S_OK);
        ASSERT_EQ(writer->put_audioTracksCount(c.video ? 0 : 1), S_OK);
        if (c.video)
            ASSERT_EQ(writer->put_videoFormat(TheoraFormat(c.headers).Get()), S_OK);
        else
            ASSERT_EQ(writer->put_audioFormat(VorbisFormat(c.headers).Get()), S_OK);
        writer->put_CompressedVideo(VARIANT_TRUE);
        writer->put_CompressedAudio(VARIANT_TRUE);
        TemporaryFolder dir;
        EXPECT_EQ(Create(writer.Get(), dir.File("x.ogg")), c.created);
        if (c.created == S_OK) {
            EXPECT_EQ(writer->CloseFile(), S_OK);
            EXPECT_TRUE(ReadStreams(dir.File("x.ogg")).empty());
        } else {
            EXPECT_EQ(StatusOf(writer.Get()), 0);
        }
    }
}

}  // namespace
