/*
 * Opens files through the component or a bare read session, flattens the media objects they return
 * into plain structs, and produces the reference data these are compared with. Describe and
 * DescribeAudio do the flattening, and the functions that read whole tracks or seek build on them.
 * References come from ffmpeg's output or stored truth files, and special inputs are made with
 * ffmpeg, ogmmerge or repacked Theora packets. RegisterExtras has to run before a test makes a
 * file or looks at overlay texts, because it sets the work directory and registers the spy. The
 * recorded texts are shared by the whole process until ClearSetTexts.
 */
#include "delivery_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

extern "C" {
#include <libavutil/md5.h>
}
#include <ogg/ogg.h>

#include "../ogg_reader/synthetic_ogg.h"
#include "media_objects/class_ids.h"
#include "media_objects/color_space.h"
#include "media_objects/create_media_object.h"
#include "ogg_codecs/theora_header.h"
#include "platform/com_runtime.h"
#include "platform/variant.h"
#include "tests/support/command_output.h"
#include "tests/support/media_class_spy.h"

namespace {

// Empty until RegisterExtras has run.
std::string workDir;
std::vector<std::u16string> setTexts;
// Zero means that no spy is registered, which RevokeExtras relies on.
DWORD spyCookie = 0;

// The media library's text overlay with every SetText text written down on the way.
class OverlaySpy final : public ComObject<IKrellTextOverlay> {
  public:
    explicit OverlaySpy(ComPtr<IKrellTextOverlay> real) : real_(std::move(real)) {}
    HRESULT TransformFrame(IUnknown* frame) override { return real_->TransformFrame(frame); }
    HRESULT SetAdditionalParam(BSTR name, VARIANT value) override {
        // The lengths come from SysStringLen and not from a terminator, so a text with an embedded
        // null character is recorded whole. Other parameters, and values that are not strings,
        // pass unrecorded.
        if (name && std::u16string_view(name, SysStringLen(name)) == u"SetText" && value.vt == VT_BSTR)
            setTexts.emplace_back(value.bstrVal, SysStringLen(value.bstrVal));
        // The call goes on to the real overlay in every case, so pictures are drawn as they would
        // be without the spy.
        return real_->SetAdditionalParam(name, value);
    }
    HRESULT GetAdditionalParam(BSTR name, VARIANT* value) override {
        return real_->GetAdditionalParam(name, value);
    }

  private:
    ComPtr<IKrellTextOverlay> real_;
};

// Keeps blanks and shell characters in a path literal. The path itself must not contain a single
// quote.
std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// Appends `rows` rows of `rowBytes` bytes, `stride` apart, top-down or read from the last row up.
void AppendRows(std::vector<BYTE>& out, const BYTE* plane, LONG stride, LONG rows, std::size_t rowBytes,
                bool reverse) {
    // With three rows and `reverse` set, rows 2, 1 and 0 are appended, so a bottom-up picture
    // gives the same bytes as its top-down twin. Padding between rowBytes and stride is left out.
    for (LONG r = 0; r < rows; ++r) {
        const LONG row = reverse ? rows - 1 - r : r;
        // Widened before multiplying, so large planes do not overflow LONG and a negative stride
        // steps backwards.
        const BYTE* p = plane + static_cast<std::ptrdiff_t>(row) * stride;
        out.insert(out.end(), p, p + rowBytes);
    }
}

// The packets of the first Theora stream of `path`, headers first.
std::vector<Bytes> TheoraPackets(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes in as one buffer, so the page loop below never has to supply more data.
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::copy(file.begin(), file.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_stream_state stream;
    bool found = false;
    std::vector<Bytes> packets;
    ogg_page page;
    // Any result but 1 ends the loop: 0 at the end of the data, and also -1 where libogg has to
    // skip bytes to find the next page.
    while (ogg_sync_pageout(&sync, &page) == 1) {
        // A Theora identification header starts with the byte 0x80 and the word "theora". The
        // length test comes first so that the comparison stays inside the page body.
        if (!found && ogg_page_bos(&page) && page.body_len > 7 && page.body[0] == 0x80 &&
            std::equal(page.body + 1, page.body + 7, "theora")) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            found = true;
        }
        // `stream` is not initialised until a Theora stream is found, so `found` has to be tested
        // before its serial number is read.
        if (!found || ogg_page_serialno(&page) != stream.serialno) continue;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        // A packet may span pages; libogg hands it out only once it is complete. Its bytes stay in
        // libogg's memory, so they are copied before the next page goes in.
        while (ogg_stream_packetout(&stream, &packet) == 1)
            packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    if (found) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return packets;
}

}  // namespace

void DeliveryEnvironment::RegisterExtras() {
    workDir = Directory();
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    ASSERT_EQ((RegisterMediaClassSpy<IKrellTextOverlay, OverlaySpy>(CLSID_KrellTextOverlay, &spyCookie)),
              S_OK);
}

void DeliveryEnvironment::RevokeExtras() {
    if (spyCookie) CoRevokeClassObject(spyCookie);
}

const std::string& WorkDir() {
    return workDir;
}

// Null means only that no component could be created. A failed OpenFile is recorded as a test
// failure, but the component is still returned.
ComPtr<IOGMFile3> OpenComponent(const std::string& path) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    if (!component) return nullptr;
    BStr name(path);
    EXPECT_EQ(component->OpenFile(name.Get()), S_OK) << path;
    return component;
}

std::string Md5Hex(const void* data, std::size_t size) {
    std::uint8_t digest[16];
    av_md5_sum(digest, static_cast<const std::uint8_t*>(data), size);
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in hex[32], hence 33 characters.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// Accepts packets and decoded pictures alike and returns what it has gathered as soon as an
// interface or a plane is missing. The digest covers tightly packed rows, so it can be compared
// with one ffmpeg computes for the same pixel format.
FrameInfo Describe(IUnknown* object) {
    FrameInfo info;
    ComPtr<IKrellMediaData> data = QueryAs<IKrellMediaData>(object);
    if (!data) return info;
    VARIANT_BOOL flag = VARIANT_FALSE;
    data->get_TimeStampValid(&flag);
    info.timeStampValid = flag != VARIANT_FALSE;
    data->get_DurationValid(&flag);
    info.durationValid = flag != VARIANT_FALSE;
    data->get_IsDiscontinuity(&flag);
    info.discontinuity = flag != VARIANT_FALSE;
    data->get_TimeStamp(&info.timeStamp);
    data->get_Duration(&info.duration);

    if (ComPtr<IKrellCompressedVideoFrame> packet = QueryAs<IKrellCompressedVideoFrame>(object)) {
        packet->get_IsKeyFrame(&flag);
        info.key = flag != VARIANT_FALSE;
        BYTE* buffer = nullptr;
        LONG size = 0;
        packet->get_Buffer(&buffer);
        packet->get_DataSize(&size);
        if (buffer && size > 0) info.bytes.assign(buffer, buffer + size);
        info.md5 = Md5Hex(info.bytes.data(), info.bytes.size());
        return info;
    }
    ComPtr<IKrellUncompressedVideoFrame> picture = QueryAs<IKrellUncompressedVideoFrame>(object);
    if (!picture) return info;
    info.uncompressed = true;
    picture->get_ColorSpace(&info.color);
    picture->get_Width(&info.width);
    picture->get_Height(&info.height);
    // The row order is a flag beside the colour code, so it is read separately and masked off
    // before the code is compared.
    const bool reverse = (info.color & kColorBottomUp) != 0;
    const ULONG code = info.color & kColorMask;
    if (code == kColorYuv420) {
        // Chroma sizes round up: a picture 161 wide has chroma rows of 81 bytes.
        const LONG cw = (info.width + 1) / 2, ch = (info.height + 1) / 2;
        for (LONG p = 0; p < 3; ++p) {
            BYTE* plane = nullptr;
            LONG stride = 0;
            picture->get_Plane(p, &plane);
            picture->get_Stride(p, &stride);
            // Returns before the digest is computed, so a picture with a missing plane cannot
            // match by accident.
            if (!plane) return info;
            AppendRows(info.bytes, plane, stride, p == 0 ? info.height : ch,
                       static_cast<std::size_t>(p == 0 ? info.width : cw), reverse);
        }
    } else if (const int bpp = RgbBytesPerPixel(code); bpp > 0) {
        BYTE* plane = nullptr;
        LONG stride = 0;
        picture->get_Plane(0, &plane);
        picture->get_Stride(0, &stride);
        if (!plane) return info;
        AppendRows(info.bytes, plane, stride, info.height, static_cast<std::size_t>(info.width) * bpp,
                   reverse);
    }
    // A colour code that neither branch handles arrives here without bytes and gets the digest of
    // empty data.
    info.md5 = Md5Hex(info.bytes.data(), info.bytes.size());
    return info;
}

namespace {

// Works for the component and for a ReadSession because both offer ReadVideo in the same form. A
// null frame marks the end, and `limit` bounds the loop if none comes.
template <class Reader>
std::vector<FrameInfo> ReadAllVideoOf(Reader& reader, std::size_t limit) {
    std::vector<FrameInfo> frames;
    for (std::size_t i = 0; i < limit; ++i) {
        ComPtr<IUnknown> frame;
        EXPECT_EQ(reader.ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
        if (!frame) break;
        frames.push_back(Describe(frame.Get()));
    }
    return frames;
}

}  // namespace

std::vector<FrameInfo> ReadAllVideo(IOGMFile3* c, std::size_t limit) {
    return ReadAllVideoOf(*c, limit);
}

std::vector<FrameInfo> ReadAllVideo(ReadSession& session, std::size_t limit) {
    return ReadAllVideoOf(session, limit);
}

SessionUnderTest::SessionUnderTest()
    : videoFormat(CreateMediaObject<IKrellVideoFormat>(CLSID_KrellVideoFormat)),
      videoCodec(CreateMediaObject<IKrellVideoCodec>(CLSID_KrellVideoCodec)) {
    // CreateMediaObjects runs only if both objects above exist. A failure is recorded but does not
    // stop the test that builds this object.
    EXPECT_TRUE(videoFormat && videoCodec && session.CreateMediaObjects());
}

// The status becomes 1 only at the end, so a failure on the way leaves it as it was. A file
// without audio or video is no error; the fields for that part just keep their initial values.
HRESULT SessionUnderTest::Open(const std::string& path) {
    if (HRESULT hr = session.Open(path, false, nullptr); FAILED(hr)) return hr;
    const OgmMediaInfo& info = session.MediaInfo();
    if (session.SelectAudioTrack(0)) {
        audioPresent = VARIANT_TRUE;
        audioDuration = static_cast<double>(info.GetAudioDuration(0) / OgmMediaInfo::kTimeScale);
    }
    bool video = false;
    if (HRESULT hr = session.OpenVideo(videoFormat, false, &video); FAILED(hr)) return hr;
    if (video) {
        videoPresent = VARIANT_TRUE;
        videoDuration = static_cast<double>(info.GetDuration() / OgmMediaInfo::kTimeScale);
    }
    // The result is not looked at, so the outcome of the text selection does not affect whether
    // Open succeeds.
    session.SelectTextTrack(0);
    status = 1;
    return S_OK;
}

// A read that fails or finds no picture leaves the matching fields at their defaults, so callers
// see a missing picture as an empty digest.
SeekedPictures SeekAndReadTwo(IOGMFile3* c, double target) {
    SeekedPictures s;
    EXPECT_EQ(c->Seek(target), S_OK) << target;
    ComPtr<IUnknown> frame;
    if (c->ReadVideo(frame.ReleaseAndGetAddressOf()) == S_OK && frame) {
        const FrameInfo f = Describe(frame.Get());
        s.picture = f.md5;
        s.time = f.timeStamp;
    }
    if (c->ReadVideo(frame.ReleaseAndGetAddressOf()) == S_OK && frame)
        s.nextPicture = Describe(frame.Get()).md5;
    return s;
}

// `input` is pasted into the command as it stands, because it carries options such as -i as well
// as the path; the caller quotes the path.
std::vector<std::string> FfmpegFrameMd5(const std::string& input, const std::string& pixelFormat) {
    // Every decoded picture once, whatever the time stamps say.
    const std::vector<std::string> lines =
        CommandOutputLines("ffmpeg -v quiet -nostdin " + input +
                           " -map 0:v:0 -fps_mode passthrough -pix_fmt " + pixelFormat + " -f framemd5 -");
    std::vector<std::string> md5s;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        // The digest is the last field of a framemd5 line: "0, 3, 3, 1, 28800, ab12" gives " ab12"
        // here, and the leading blank is then removed.
        const std::size_t comma = line.rfind(',');
        if (comma == std::string::npos) continue;
        std::string md5 = line.substr(comma + 1);
        md5.erase(0, md5.find_first_not_of(' '));
        md5s.push_back(md5);
    }
    return md5s;
}

std::vector<std::int16_t> FfmpegPcm(const std::string& path) {
    const std::string out = CommandOutput("ffmpeg -v quiet -nostdin -i " + Quoted(path) +
                                          " -map 0:a:0 -f s16le -acodec pcm_s16le -");
    // Two bytes make one sample, and an odd last byte would be dropped. If the command prints
    // nothing the result is empty, so callers should check for that before comparing.
    std::vector<std::int16_t> samples(out.size() / 2);
    std::memcpy(samples.data(), out.data(), samples.size() * 2);
    return samples;
}

AudioInfo DescribeAudio(IUnknown* object) {
    AudioInfo info;
    ComPtr<IKrellMediaData> data = QueryAs<IKrellMediaData>(object);
    if (!data) return info;
    BYTE* buffer = nullptr;
    LONG size = 0;
    data->get_Buffer(&buffer);
    data->get_DataSize(&size);
    VARIANT_BOOL flag = VARIANT_FALSE;
    data->get_TimeStampValid(&flag);
    info.timeStampValid = flag != VARIANT_FALSE;
    data->get_DurationValid(&flag);
    info.durationValid = flag != VARIANT_FALSE;
    data->get_TimeStamp(&info.timeStamp);
    data->get_Duration(&info.duration);
    // The buffer holds a WAVEFORMATEX, then cbSize further format bytes, then the samples. One too
    // short for the structure is returned with its times but no samples.
    if (!buffer || size < static_cast<LONG>(sizeof(WAVEFORMATEX))) return info;
    WAVEFORMATEX header;
    std::memcpy(&header, buffer, sizeof(header));
    const std::size_t headerBytes = sizeof(WAVEFORMATEX) + header.cbSize;
    // cbSize comes from the buffer itself, so it is checked against the real size before it is
    // used to split the data.
    if (headerBytes > static_cast<std::size_t>(size)) return info;
    info.header.assign(buffer, buffer + headerBytes);
    info.samples.assign(buffer + headerBytes, buffer + size);
    return info;
}

// The return code of ReadAudio is not looked at: an error that gives no buffer ends the track just
// as its real end does. The count bounds the loop.
Pcm ReadWholeTrack(IOGMFile3* c) {
    Pcm out;
    for (int i = 0; i < 100000; ++i) {
        ComPtr<IUnknown> buffer;
        c->ReadAudio(100, buffer.ReleaseAndGetAddressOf());
        if (!buffer) break;
        const AudioInfo info = DescribeAudio(buffer.Get());
        // Taken while no samples are held yet, so it is the stamp of the first buffer that brings
        // any. Later positions in the track are counted from it.
        if (out.samples.empty()) out.startMs = info.timeStamp;
        std::memcpy(&out.format, info.header.data(), sizeof(out.format));
        const std::size_t at = out.samples.size();
        out.samples.resize(at + info.samples.size() / 2);
        std::memcpy(out.samples.data() + at, info.samples.data(), info.samples.size());
    }
    return out;
}

const std::vector<std::u16string>& SetTexts() {
    return setTexts;
}
void ClearSetTexts() {
    setTexts.clear();
}

std::string Narrow(const std::u16string& s) {
    std::string out;
    // Units below 256 become one Latin-1 byte, so U+00E9 gives the byte E9 and not its UTF-8 form;
    // the others become '?'.
    for (char16_t c : s) out.push_back(static_cast<char>(c < 256 ? c : '?'));
    return out;
}

// Returns the path of a two-second file, or an empty string if a command fails. A kind other than
// "ogg" and "pcm" is made with MP3 sound.
std::string MakeChirpFile(const std::string& kind) {
    const std::string base = WorkDir() + "/chirp_" + kind;
    const std::string ff = "ffmpeg -v quiet -nostdin -y -fflags +bitexact -flags +bitexact ";
    const std::string video = "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 ";
    // The phase is 200t + 600t², so the pitch is its derivative, 200 + 1200t Hz: it rises from 200
    // Hz at the start to 2600 Hz at 2 s.
    const std::string audio = "-f lavfi -i 'aevalsrc=sin(2*PI*(200+600*t)*t):s=44100:d=2' ";
    std::string make;
    if (kind == "ogg") {
        make = ff + video + audio +
               "-c:v libtheora -q:v 3 -g 12 -c:a libvorbis -ac 1 -page_duration 250000 " +
               Quoted(base + ".ogg");
        // The echo runs only if every command before it succeeded, so "ok" in the output stands
        // for success.
        return CommandOutput(make + " && echo ok").find("ok") != std::string::npos ? base + ".ogg" : "";
    }
    const std::string sound = base + (kind == "pcm" ? ".wav" : ".mp3");
    // The picture and the sound are written to separate files first, because ogmmerge builds the
    // OGM file from them. Without B-frames (-bf 0) the packets are in display order.
    make = ff + video + "-an -c:v mpeg4 -vtag XVID -bf 0 -g 12 " + Quoted(base + ".avi") + " && " + ff +
           audio + (kind == "pcm" ? "-c:a pcm_s16le " : "-c:a libmp3lame -b:a 64k ") +
           "-ac 1 -fflags +bitexact -flags +bitexact " + Quoted(sound) + " && ogmmerge -q -o " +
           Quoted(base + ".ogm") + " " + Quoted(base + ".avi") + " " + Quoted(sound) + " >/dev/null 2>&1";
    return CommandOutput(make + " && echo ok").find("ok") != std::string::npos ? base + ".ogm" : "";
}

std::string MakeRawVideoWithSubtitles(const std::string& name, const std::string& pixelFormat, bool topDown) {
    const std::string avi = WorkDir() + "/" + name + ".avi";
    const std::string srt = WorkDir() + "/" + name + ".srt";
    const std::string ogm = WorkDir() + "/" + name + ".ogm";
    // Three subtitles with gaps between them: plain text, XML-reserved characters with a Latin-1 byte, and
    // the last subtitle of the stream.
    std::ofstream(srt, std::ios::binary)
        << "1\r\n00:00:00,100 --> 00:00:00,300\r\nTOP LINE\r\n\r\n"
           "2\r\n00:00:00,400 --> 00:00:00,560\r\nFish & chips <caf\xe9>\r\n\r\n"
           "3\r\n00:00:00,700 --> 00:00:00,800\r\nLAST ONE\r\n\r\n";
    // For yuv420p the tag is fixed and `topDown` has no effect; for the other formats it decides
    // whether ffmpeg stores the rows flipped. The subtitle stream above is a temporary, so its
    // file is closed before ogmmerge reads it.
    const std::string tag = pixelFormat == "yuv420p" ? " -vtag IYUV" : (topDown ? "" : " -flipped_raw_rgb 1");
    const std::string make =
        "ffmpeg -v quiet -nostdin -y -fflags +bitexact -f lavfi -i "
        "testsrc=size=96x72:rate=25:duration=1 -an -c:v rawvideo -pix_fmt " +
        pixelFormat + tag + " -fflags +bitexact " + Quoted(avi) + " && ogmmerge -q -o " + Quoted(ogm) + " " +
        Quoted(avi) + " " + Quoted(srt) + " >/dev/null 2>&1 && echo ok";
    return CommandOutput(make).find("ok") != std::string::npos ? ogm : "";
}

// GoogleTest takes ownership of the environment and deletes it, and it has to be added before
// RUN_ALL_TESTS.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new DeliveryEnvironment);
    return RUN_ALL_TESTS();
}

std::vector<TruthFrame> ReadTruthFrames(const std::string& name) {
    std::ifstream in(Fixture("truth/" + name));
    std::vector<TruthFrame> frames;
    double numerator = 1.0, denominator = 1000.0;
    for (std::string line; std::getline(in, line);) {
        // Has to come before the test that skips '#' lines. With "#tb 0: 1/25" a pts of 3 becomes
        // 3 * 1000 * 1 / 25 = 120 ms; the line must precede the frames it applies to, as each
        // start is computed on reading.
        if (line.rfind("#tb 0: ", 0) == 0) {
            std::sscanf(line.c_str() + 7, "%lf/%lf", &numerator, &denominator);
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        long long stream = 0, dts = 0, pts = 0, duration = 0, size = 0;
        TruthFrame f;
        // The fields between pts and the digest are read only to reach it.
        fields >> stream >> dts >> pts >> duration >> size >> f.md5;
        f.start = static_cast<double>(pts) * 1000.0 * numerator / denominator;
        frames.push_back(f);
    }
    return frames;
}

TheoraRepeatsFile MakeTheoraRepeatsFile() {
    const std::vector<Bytes> packets = TheoraPackets(Fixture("theora_444.ogg"));
    // Three headers and at least eight pictures are needed, so that slots[7] below exists.
    if (packets.size() <= 10) return {};
    const std::optional<TheoraIdentification> id = ParseTheoraIdentification(packets[0]);
    if (!id) return {};
    const std::size_t pictures = packets.size() - 3;
    TheoraRepeatsFile made;
    made.slots.assign(pictures, 1);
    // Pictures 2, 7 and the last one fill two frame slots each. The second slot is an empty
    // packet, which in Theora repeats the picture before it.
    made.slots[2] = made.slots[7] = made.slots[pictures - 1] = 2;
    SyntheticOgg ogg;
    for (std::size_t h = 0; h < 3; ++h) ogg.Page(7, packets[h], 0);
    std::int64_t key = 0;
    auto put = [&](const Bytes& data, bool last) {
        const std::int64_t frame = ++made.frames;
        // In a Theora data packet a clear 0x40 bit in the first byte marks a key frame. An empty
        // packet has no such byte and leaves the key as it is.
        if (!data.empty() && (data[0] & 0x40) == 0) key = frame;
        // The granule holds the key frame's number above the shift and the distance from it below.
        // With a shift of 6, frame 8 after key frame 1 gives (1 << 6) | 7 = 71.
        ogg.Packet(7, data, (key << id->granuleShift) | (frame - key), last);
        if (frame % 5 == 0 || last) ogg.Flush(7);
    };
    for (std::size_t i = 0; i < pictures; ++i) {
        put(packets[i + 3], false);
        // The last picture is repeated, so the end-of-stream mark goes on its empty packet and
        // never on the picture itself.
        if (made.slots[i] == 2) put(Bytes{}, i + 1 == pictures);
    }
    made.path = ogg.Write("theora_repeats.ogg");
    return made;
}

int LargestDifference(const Pcm& whole, const std::vector<std::int16_t>& got, std::int64_t frame) {
    const auto channels = static_cast<std::int64_t>(whole.format.nChannels);
    // `frame` counts from time zero, but the samples begin at startMs: at 44100 Hz and a start of
    // 1000 ms, frame 48510 becomes index 4410.
    frame -= std::llround(whole.startMs * whole.format.nSamplesPerSec / 1000.0);
    // A stretch not wholly inside the track gives 65536, one more than two 16-bit samples can
    // differ, so it cannot be taken for a real difference.
    if (frame < 0 || static_cast<std::size_t>(frame * channels) + got.size() > whole.samples.size())
        return 1 << 16;
    int largest = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        largest = std::max(largest, std::abs(whole.samples[frame * channels + i] - got[i]));
    return largest;
}

// Returns an empty path if the fixture has no usable pictures or they do not fit on one page.
// Asking for more frames than there are gives all of them.
std::string MakeSinglePageTheoraClip(const std::string& fixture, std::size_t frames,
                                     const std::string& name) {
    const std::vector<Bytes> packets = TheoraPackets(Fixture(fixture));
    if (packets.size() <= 3) return {};
    const std::optional<TheoraIdentification> id = ParseTheoraIdentification(packets[0]);
    if (!id) return {};
    frames = std::min(frames, packets.size() - 3);
    SyntheticOgg ogg;
    ogg.Page(7, packets[0], 0);
    ogg.Packet(7, packets[1], 0);
    ogg.Packet(7, packets[2], 0);
    ogg.Flush(7);
    const std::size_t pagesBefore = ogg.pageOffsets.size();
    std::int64_t key = 0;
    for (std::size_t frame = 1; frame <= frames; ++frame) {
        // Frames count from 1 and three headers come first, so frame 1 is packets[3].
        const Bytes& data = packets[frame + 2];
        if (!data.empty() && (data[0] & 0x40) == 0) key = static_cast<std::int64_t>(frame);
        const auto granule = (key << id->granuleShift) | (static_cast<std::int64_t>(frame) - key);
        ogg.Packet(7, data, granule, frame == frames);
    }
    // The huge fill size keeps libogg from cutting pages at its usual size. A page still holds at
    // most 255 segments of up to 255 bytes, so larger clips spread over several pages, which the
    // count below detects.
    ogg.Flush(7, std::numeric_limits<int>::max());
    if (ogg.pageOffsets.size() != pagesBefore + 1) return {};
    return ogg.Write(name);
}
