/*
 * Builds media units for the writing tests, drives the component through whole files and reads the
 * results back. The Make functions fill objects obtained from CreateObject, with times in
 * milliseconds, and WriteWholeFile feeds them to the component between PutFormats, Create and
 * CloseFile, in that order. ReadStreams takes a finished file apart with libogg and ProbeStreams
 * asks ffprobe about one, so results are judged without the component's own reader. Helpers that
 * return a value report trouble with EXPECT, because GoogleTest's ASSERT macros can only return
 * from void functions.
 */
#include "writing_test_support.h"

#include <ogg/ogg.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "media_objects/class_ids.h"
#include "media_objects/color_space.h"
#include "platform/bstr.h"
#include "platform/com_runtime.h"
#include "platform/error_info.h"
#include "platform/win_media_types.h"
#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/module_environment.h"

namespace {

// Initialised before main runs, which is early enough for GoogleTest to set the environment up
// ahead of the first test. GoogleTest owns and deletes the object, so nothing here may free it.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ModuleEnvironment("krell-writing"));

// Speaker positions of WAVE_FORMAT_EXTENSIBLE for 1 to 8 channels (front left and right first).
DWORD ChannelMask(LONG channels) {
    // Indexed by the channel count itself, hence the unused entry 0. Each mask has as many bits
    // set as there are channels: 6 gives 0x3F, six bits.
    static const DWORD masks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    return channels >= 1 && channels <= 8 ? masks[channels] : 0;
}

// Works only on the first packet of a stream. The length test comes first because one type byte
// and six name bytes are compared, 7 in all.
std::string CodecOf(const ogg_packet& first) {
    if (first.bytes >= 7 && first.packet[0] == 0x80 && std::memcmp(first.packet + 1, "theora", 6) == 0)
        return "theora";
    if (first.bytes >= 7 && first.packet[0] == 0x01 && std::memcmp(first.packet + 1, "vorbis", 6) == 0)
        return "vorbis";
    return "unknown";
}

}  // namespace

// COM keeps one error object per thread; dropping it stops a test from reading the message of an
// earlier failure.
void ClearErrorInfo() {
    SetErrorInfo(0, nullptr);
}

// Hands the HRESULT back unchecked, since many tests expect creation to fail.
HRESULT Create(IOGMFile3* component, const std::string& path) {
    BStr name(path);
    return component->CreateVideoFile(name.Get());
}

LONG StatusOf(IOGMFile3* component) {
    // Matches none of the states the tests expect (0, 1 and 2), so a getter that leaves the
    // variable alone cannot pass for a closed component.
    LONG status = -1;
    component->get_Status(&status);
    return status;
}

ComPtr<IKrellMediaData> MakePicture(LONG width, LONG height, int index, double frameDuration) {
    auto frame = CreateObject<IKrellUncompressedVideoFrame>(CLSID_KrellUncompressedVideoFrame);
    if (!frame) return nullptr;
    frame->put_ColorSpace(kColorYuv420);
    frame->put_Width(width);
    frame->put_Height(height);
    EXPECT_EQ(frame->SetDefaultProperties(), S_OK);
    EXPECT_EQ(frame->AllocateBuffer(-1), S_OK);
    for (LONG plane = 0; plane < 3; ++plane) {
        BYTE* data = nullptr;
        LONG stride = 0;
        EXPECT_EQ(frame->get_Plane(plane, &data), S_OK);
        EXPECT_EQ(frame->get_Stride(plane, &stride), S_OK);
        // Chroma planes have half the size, rounded up: 160x120 gives 80x60, and a width of 5
        // would give 3.
        const LONG rows = plane == 0 ? height : (height + 1) / 2;
        const LONG columns = plane == 0 ? width : (width + 1) / 2;
        // Rows are addressed by stride, which may exceed the visible width. Luma is a diagonal
        // ramp that shifts by three pixels per index and wraps at 256, so successive frames
        // differ; pixel (0,0) is 0 in frame 0 and 12 in frame 1. Chroma stays flat at 148 and 168.
        for (LONG y = 0; y < rows; ++y)
            for (LONG x = 0; x < columns; ++x)
                data[y * stride + x] = plane == 0 ? static_cast<BYTE>((x + y + 3 * index) * 4)
                                                  : static_cast<BYTE>(128 + plane * 20);
    }
    frame->put_TimeStamp(index * frameDuration);
    frame->put_Duration(frameDuration);
    return frame.As<IKrellMediaData>();
}

// Lays out a wave header followed by interleaved 16-bit samples in one buffer. Start and frames
// count samples per channel, not bytes: rate 44100, 2 channels, start 1764 and 1764 frames give 18
// + 7056 bytes, stamped 40 ms and lasting 40 ms.
ComPtr<IKrellMediaData> MakePcm(LONG rate, LONG channels, std::int64_t start, std::int64_t frames) {
    auto data = CreateObject<IKrellMediaData>(CLSID_KrellAudioData);
    if (!data) return nullptr;
    WAVEFORMATEXTENSIBLE header{};
    header.Format.wFormatTag = channels <= 2 ? WAVE_FORMAT_PCM : WAVE_FORMAT_EXTENSIBLE;
    header.Format.nChannels = static_cast<WORD>(channels);
    header.Format.nSamplesPerSec = static_cast<DWORD>(rate);
    header.Format.wBitsPerSample = 16;
    header.Format.nBlockAlign = static_cast<WORD>(2 * channels);
    header.Format.nAvgBytesPerSec = static_cast<DWORD>(rate * 2 * channels);
    header.Format.cbSize = channels <= 2 ? 0 : 22;
    header.wValidBitsPerSample = 16;
    header.dwChannelMask = ChannelMask(channels);
    header.SubFormat = GUID{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    // Only this much of the structure is copied: 18 bytes for mono and stereo, where the mask and
    // SubFormat set above stay out of the buffer, and 18 + 22 = 40 for more channels.
    const std::size_t headerSize = sizeof(WAVEFORMATEX) + header.Format.cbSize;
    const std::size_t bytes = static_cast<std::size_t>(frames) * 2 * static_cast<std::size_t>(channels);
    EXPECT_EQ(data->AllocateBuffer(static_cast<LONG>(headerSize + bytes)), S_OK);
    BYTE* buffer = nullptr;
    data->get_Buffer(&buffer);
    std::memcpy(buffer, &header, headerSize);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
    // The phase follows start + i, so pieces made by successive calls join without a jump. Each
    // channel has its own pitch, 220 Hz, 330 Hz and so on, which keeps them distinguishable.
    for (std::int64_t i = 0; i < frames; ++i)
        for (LONG c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i * channels + c)] = static_cast<std::int16_t>(
                8000 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * static_cast<double>(start + i) / rate));
    // With no frames the vector's data pointer may be null, which memcpy must not be given even
    // for zero bytes.
    if (bytes) std::memcpy(buffer + headerSize, samples.data(), bytes);
    data->put_TimeStamp(static_cast<double>(start) * 1000.0 / rate);
    data->put_Duration(static_cast<double>(frames) * 1000.0 / rate);
    return data;
}

// Copies the header bytes as they come, without checking them, so tests can build units with short
// or untruthful headers. No duration is set.
ComPtr<IKrellMediaData> MakeCompressedAudio(const std::vector<BYTE>& header, const std::vector<BYTE>& payload,
                                            double timeStamp) {
    auto data = CreateObject<IKrellMediaData>(CLSID_KrellCompressedAudioData);
    if (!data) return nullptr;
    EXPECT_EQ(data->AllocateBuffer(static_cast<LONG>(header.size() + payload.size())), S_OK);
    BYTE* buffer = nullptr;
    data->get_Buffer(&buffer);
    if (!header.empty()) std::memcpy(buffer, header.data(), header.size());
    if (!payload.empty()) std::memcpy(buffer + header.size(), payload.data(), payload.size());
    data->put_TimeStamp(timeStamp);
    return data;
}

ComPtr<IKrellMediaData> MakeCompressedFrame(const std::vector<BYTE>& bytes, bool key, double timeStamp,
                                            double duration) {
    auto frame = CreateObject<IKrellCompressedVideoFrame>(CLSID_KrellCompressedVideoFrame);
    auto data = frame.As<IKrellMediaData>();
    if (!data) return nullptr;
    EXPECT_EQ(data->AllocateBuffer(static_cast<LONG>(bytes.size())), S_OK);
    BYTE* buffer = nullptr;
    data->get_Buffer(&buffer);
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    frame->put_IsKeyFrame(key ? VARIANT_TRUE : VARIANT_FALSE);
    data->put_TimeStamp(timeStamp);
    data->put_Duration(duration);
    return data;
}

// Call it while the component is closed, as track counts are ignored during writing. Both counts
// are put, zero included, so a reused component does not keep a stream from the previous request.
void PutFormats(IOGMFile3* component, const WriteRequest& request) {
    ASSERT_EQ(component->put_videoTracksCount(request.video ? 1 : 0), S_OK);
    ASSERT_EQ(component->put_audioTracksCount(request.audio ? 1 : 0), S_OK);
    if (request.video) {
        ComPtr<IUnknown> offered;
        // The offered format object is edited and handed back, so properties not set here keep the
        // values the component offered.
        ASSERT_EQ(component->get_availableVideoFormat(0, offered.ReleaseAndGetAddressOf()), S_OK);
        auto format = offered.As<IKrellVideoFormat>();
        ASSERT_TRUE(format);
        format->put_Width(request.width);
        format->put_Height(request.height);
        format->put_FrameRate(request.frameRate);
        format->put_ColorSpace(kColorYuv420);
        ASSERT_EQ(component->put_videoFormat(format.Get()), S_OK);
    }
    if (request.audio) {
        ComPtr<IUnknown> offered;
        ASSERT_EQ(component->get_availableAudioFormat(0, offered.ReleaseAndGetAddressOf()), S_OK);
        auto format = offered.As<IKrellAudioFormat>();
        ASSERT_TRUE(format);
        format->put_FormatTag(WAVE_FORMAT_PCM);
        format->put_SampleRate(request.sampleRate);
        format->put_Channels(request.channels);
        format->put_BitsPerSample(16);
        ASSERT_EQ(component->put_audioFormat(format.Get()), S_OK);
    }
}

void WriteWholeFile(IOGMFile3* component, const std::string& path, const WriteRequest& request) {
    PutFormats(component, request);
    ASSERT_EQ(Create(component, path), S_OK) << TakeErrorDescription();
    const double frameDuration = 1000.0 / request.frameRate;
    // Audio in pieces of about 1/20 s, each written once the video has reached its start.
    const std::int64_t chunk = request.sampleRate / 20;
    std::int64_t written = 0;
    // Keeps audio interleaved with video. At 44100 Hz and 25 frames per second a piece is 2205
    // samples, 50 ms: frame 0 brings the piece at 0 ms, frame 1 (40 ms) none, frame 2 (80 ms) the
    // piece at 50 ms. The last piece may be shorter.
    auto writeAudioUpTo = [&](double ms) {
        while (request.audio && written < request.samples &&
               static_cast<double>(written) * 1000.0 / request.sampleRate <= ms) {
            const std::int64_t n = std::min(chunk, request.samples - written);
            auto pcm = MakePcm(request.sampleRate, request.channels, written, n);
            ASSERT_EQ(component->WriteAudio(pcm.Get()), S_OK) << TakeErrorDescription();
            written += n;
        }
    };
    for (int i = 0; request.video && i < request.frames; ++i) {
        writeAudioUpTo(i * frameDuration);
        auto picture = MakePicture(request.width, request.height, i, frameDuration);
        ASSERT_EQ(component->WriteVideo(picture.Get()), S_OK) << TakeErrorDescription();
    }
    // A time beyond any sample position flushes the remaining audio; without video, all audio is
    // written here.
    writeAudioUpTo(1e300);
    ASSERT_EQ(component->CloseFile(), S_OK) << TakeErrorDescription();
}

// Lists streams in the order their first pages appear; an empty file gives an empty list. Reading
// ends at the first page result other than 1, be it the end of the data or a loss of sync.
std::vector<WrittenStream> ReadStreams(const std::string& path) {
    std::vector<WrittenStream> streams;
    // Holds positions rather than pointers, because adding a stream can move the vector's
    // elements.
    std::map<std::uint32_t, std::size_t> index;
    std::map<std::uint32_t, ogg_stream_state> states;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    const std::vector<unsigned char> data = ogm_test::ReadFile(path);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(data.size()));
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    ogg_sync_wrote(&sync, static_cast<long>(data.size()));
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        const auto serial = static_cast<std::uint32_t>(ogg_page_serialno(&page));
        if (!states.count(serial)) {
            // The state must carry the page's serial number, or libogg refuses the page.
            ogg_stream_init(&states[serial], static_cast<int>(serial));
            index[serial] = streams.size();
            streams.push_back(WrittenStream{serial, "unknown", {}});
        }
        ogg_stream_pagein(&states[serial], &page);
        WrittenStream& stream = streams[index[serial]];
        ogg_packet packet;
        // A packet that continues on a later page comes out only once its last part has been fed
        // in, so one page may yield none or several.
        while (ogg_stream_packetout(&states[serial], &packet) == 1) {
            if (stream.packets.empty()) stream.codec = CodecOf(packet);
            // The bytes are copied because the packet points into memory libogg reuses. The
            // granule position is -1 unless the packet is the last to end on its page.
            stream.packets.push_back(WrittenPacket{
                std::vector<unsigned char>(packet.packet, packet.packet + packet.bytes), packet.granulepos});
        }
    }
    for (auto& [serial, state] : states) ogg_stream_clear(&state);
    ogg_sync_clear(&sync);
    return streams;
}

std::vector<ProbeStream> ProbeStreams(const std::string& path) {
    const ogm_test::CommandResult probe = ogm_test::RunCommand(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_name,nb_read_frames,duration,sample_rate,channels,r_frame_rate "
        "-of default=nw=0 '" +
        path + "'");
    std::vector<ProbeStream> streams;
    std::istringstream lines(probe.output);
    std::string line;
    while (std::getline(lines, line)) {
        // Each such line opens a new entry. Lines before the first one are dropped, and the
        // closing tag has no equals sign, so it is passed over.
        if (line == "[STREAM]") {
            streams.emplace_back();
        } else if (auto eq = line.find('='); eq != std::string::npos && !streams.empty()) {
            // Splits at the first equals sign and keeps the value as text: r_frame_rate=25/1 is
            // stored as 25/1.
            streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return streams;
}
