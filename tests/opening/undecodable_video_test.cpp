// A valid OGM whose video FOURCC no decoder takes: it fails to open as IOGMFile3 has always failed it, and
// opens, for its other streams and its stored video packets, when the host turns OpenUndecodableVideo of the
// extension on.
#include <ogg/ogg.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "../ogg_reader/synthetic_ogg.h"
#include "component/ogm_file_extension.h"
#include "opening_test_support.h"

namespace {

constexpr HRESULT kVideoFormat = MakeHResult(0x80040305);

// ogm_xvid_mp3_srt.ogm with the video stream's FOURCC made "QQQQ", which nothing decodes, and the first
// page's checksum made again.
std::string UnknownFourCCFile() {
    std::ifstream in(Fixture("ogm_xvid_mp3_srt.ogm"), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    const std::size_t header = bytes.find("\x01video");
    EXPECT_NE(header, std::string::npos);
    EXPECT_EQ(bytes.substr(header + 9, 4), "XVID");
    std::memcpy(&bytes[header + 9], "QQQQ", 4);
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    ogg_page page{};
    page.header = data;
    page.header_len = 27 + data[26];
    page.body = data + page.header_len;
    for (int i = 0; i < data[26]; ++i) page.body_len += data[27 + i];
    ogg_page_checksum_set(&page);
    const std::string path = TempDir() + "/unknown_fourcc.ogm";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The first `count` video packets ReadVideo gives in compressed mode, their bytes and key flags.
std::vector<std::pair<std::string, bool>> StoredVideo(IOGMFile3* component, int count) {
    std::vector<std::pair<std::string, bool>> packets;
    for (int i = 0; i < count; ++i) {
        ComPtr<IUnknown> frame;
        EXPECT_EQ(component->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IKrellCompressedVideoFrame> packet = frame.As<IKrellCompressedVideoFrame>();
        if (!packet) break;
        ComPtr<IKrellMediaData> data = packet.As<IKrellMediaData>();
        BYTE* buffer = nullptr;
        LONG size = 0;
        data->get_Buffer(&buffer);
        data->get_BufferSize(&size);
        VARIANT_BOOL key = VARIANT_FALSE;
        packet->get_IsKeyFrame(&key);
        packets.emplace_back(
            std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size)),
            key != VARIANT_FALSE);
    }
    return packets;
}

TEST(UndecodableVideo, FailsByDefaultAndOpensThroughTheSwitch) {
    const std::string path = UnknownFourCCFile();
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(component.Get());
    ASSERT_TRUE(extension);
    VARIANT_BOOL enabled = VARIANT_TRUE;
    EXPECT_EQ(extension->get_OpenUndecodableVideo(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);
    EXPECT_EQ(Open(component.Get(), path), kVideoFormat);
    EXPECT_EQ(TakeErrorDescription(), "Video format unsupported.");

    ASSERT_EQ(extension->put_OpenUndecodableVideo(VARIANT_TRUE), S_OK);
    ASSERT_EQ(Open(component.Get(), path), S_OK);
    VARIANT_BOOL decodable = VARIANT_TRUE;
    EXPECT_EQ(extension->get_VideoDecodable(&decodable), S_OK);
    EXPECT_EQ(decodable, VARIANT_FALSE);
    LONG audioTracks = 0, textTracks = 0;
    component->get_audioTracksCount(&audioTracks);
    component->get_dataTracksCount(&textTracks);
    EXPECT_EQ(audioTracks, 1);
    EXPECT_EQ(textTracks, 1);
    ComPtr<IUnknown> format;
    ASSERT_EQ(component->get_videoFormat(format.ReleaseAndGetAddressOf()), S_OK);
    DWORD fourcc = 0;
    format.As<IKrellVideoFormat>()->get_FourCC(&fourcc);
    EXPECT_EQ(fourcc, MakeFourCC("QQQQ"));

    // No picture can be made; the audio decodes as from the file with its real FOURCC.
    ComPtr<IUnknown> frame;
    EXPECT_EQ(component->ReadVideo(frame.ReleaseAndGetAddressOf()), kVideoFormat);
    EXPECT_FALSE(frame);
    ComPtr<IOGMFile3> original = NewLinkedComponent();
    ASSERT_EQ(Open(original.Get(), Fixture("ogm_xvid_mp3_srt.ogm")), S_OK);
    for (IOGMFile3* file : {component.Get(), original.Get()}) ASSERT_EQ(file->Seek(500.0), S_OK);
    ComPtr<IUnknown> ours, theirs;
    ASSERT_EQ(component->ReadAudio(300.0, ours.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(original->ReadAudio(300.0, theirs.ReleaseAndGetAddressOf()), S_OK);
    auto bytesOf = [](IUnknown* audio) {
        ComPtr<IKrellMediaData> data = QueryAs<IKrellMediaData>(audio);
        BYTE* buffer = nullptr;
        LONG size = 0;
        if (!data || FAILED(data->get_Buffer(&buffer)) || FAILED(data->get_BufferSize(&size)))
            return std::string();
        return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
    };
    EXPECT_GT(bytesOf(ours.Get()).size(), 1000u);
    EXPECT_TRUE(bytesOf(ours.Get()) == bytesOf(theirs.Get()));

    // The stored packets, with their key flags, are the source's, from the start and after a seek.
    ASSERT_EQ(original->CloseFile(), S_OK);
    for (IOGMFile3* file : {component.Get(), original.Get()}) {
        ASSERT_EQ(file->put_CompressedVideo(VARIANT_TRUE), S_OK);
        if (file == original.Get()) {
            ASSERT_EQ(Open(file, Fixture("ogm_xvid_mp3_srt.ogm")), S_OK);
        }
        ASSERT_EQ(file->Seek(0.0), S_OK);
    }
    const auto stored = StoredVideo(component.Get(), 50);
    ASSERT_EQ(stored.size(), 50u);
    EXPECT_TRUE(stored.front().second);
    EXPECT_EQ(stored, StoredVideo(original.Get(), 50));
    for (IOGMFile3* file : {component.Get(), original.Get()}) ASSERT_EQ(file->Seek(1000.0), S_OK);
    EXPECT_EQ(StoredVideo(component.Get(), 5), StoredVideo(original.Get(), 5));

    // A file whose video decodes says so.
    ASSERT_EQ(Open(component.Get(), Fixture("ogm_xvid_mp3_srt.ogm")), S_OK);
    EXPECT_EQ(extension->get_VideoDecodable(&decodable), S_OK);
    EXPECT_EQ(decodable, VARIANT_TRUE);
    EXPECT_EQ(extension->get_VideoDecodable(nullptr), MakeHResult(0x80040308));
}

}  // namespace
