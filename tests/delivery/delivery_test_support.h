// Helpers of the delivery tests: the component created from the real modules (media library and component,
// registered in process against a private registry), a peer that reads the read session's state, a text
// overlay that writes down the SetText texts it is given, descriptions of delivered frames and audio buffers,
// and ffmpeg's view of the same files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "component/ogm_file.h"
#include "delivery/read_session.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "tests/support/component_calls.h"
#include "tests/support/linked_component.h"
#include "tests/support/module_environment.h"

// The modules registered in process with the overlay spy before them.
class DeliveryEnvironment : public ModuleEnvironment {
  public:
    DeliveryEnvironment() : ModuleEnvironment("krell-delivery") {}

  protected:
    void RegisterExtras() override;
    void RevokeExtras() override;
};

// A folder of the test program for files made at run time.
const std::string& WorkDir();

// Opens `path` and expects success.
ComPtr<IOGMFile3> OpenComponent(const std::string& path);

// A read session built directly, as the component object holds one: the properties it reads, the video
// codec and format objects, an error reporter that gives each error's code. Open opens a file as OpenFile
// does (audio track 0, the video's decoding path, text track 0).
class SessionUnderTest final : private ErrorReporter {
  public:
    SessionUnderTest();
    ~SessionUnderTest() { session.Close(); }
    HRESULT Open(const std::string& path);
    ReadSession& operator*() { return session; }
    ReadSession* operator->() { return &session; }

    // The properties the session reads, as the component publishes them.
    LONG status = 0;
    VARIANT_BOOL videoPresent = VARIANT_FALSE, audioPresent = VARIANT_FALSE;
    VARIANT_BOOL compressedVideo = VARIANT_FALSE, compressedAudio = VARIANT_FALSE;
    ComPtr<IKrellVideoFormat> videoFormat;
    ComPtr<IKrellVideoCodec> videoCodec;
    double videoDuration = 0.0, audioDuration = 0.0;

  private:
    HRESULT ReportError(const KrellError& error) const override { return error.hr; }

    ReadSession session{
        *this, ReadSessionProperties{status, videoPresent, audioPresent, compressedVideo, compressedAudio,
                                     videoFormat, videoCodec, videoDuration, audioDuration}};
};

// The component's read session, read through its accessors, for tests that drive the component.
class COGMFile3TestPeer {
  public:
    static COGMFile3& Of(IOGMFile3* c) { return *static_cast<COGMFile3*>(c); }
    static const ReadSession& Session(IOGMFile3* c) { return Of(c).session; }
    // OpenFile took the file's indexes from the index cache rather than scanning it.
    static bool RestoredFromIndexCache(IOGMFile3* c) {
        return Session(c).Reader() && Session(c).Reader()->RestoredFromIndexCache();
    }
    static double FrameRate(IOGMFile3* c) {
        double rate = 0.0;
        Of(c).videoFormat->get_FrameRate(&rate);
        return rate;
    }
    // The audio part of Seek alone, for files without video (where Seek fails).
    static void RepositionAudio(IOGMFile3* c, double t) { Of(c).session.RepositionAudio(t); }
};

// What a delivered video object carries.
struct FrameInfo {
    bool uncompressed = false;
    double timeStamp = 0.0, duration = 0.0;
    bool timeStampValid = false, durationValid = false, discontinuity = false;
    bool key = false;  // compressed frames
    ULONG color = 0;
    LONG width = 0, height = 0;
    // MD5 (hex) of the picture's rows in top-down order, each row the picture's width in bytes (Y, U, V
    // planes for 4:2:0), as ffmpeg's framemd5 hashes them.
    std::string md5;
    std::vector<BYTE> bytes;  // the packet (compressed) or the packed picture (uncompressed)
};
FrameInfo Describe(IUnknown* frame);
// Every frame ReadVideo gives until it gives none (at most `limit`).
std::vector<FrameInfo> ReadAllVideo(IOGMFile3* c, std::size_t limit = 100000);
std::vector<FrameInfo> ReadAllVideo(ReadSession& session, std::size_t limit = 100000);

// What Seek(target) lands on: the first picture after it (MD5 and start time) and the picture after that
// (empty where ReadVideo gives none).
struct SeekedPictures {
    std::string picture, nextPicture;
    double time = 0.0;
    bool operator==(const SeekedPictures&) const = default;
};
inline void PrintTo(const SeekedPictures& s, std::ostream* out) {
    *out << "{" << s.picture << " at " << s.time << " ms, then " << s.nextPicture << "}";
}
SeekedPictures SeekAndReadTwo(IOGMFile3* c, double target);

// ffmpeg's per-frame MD5s (framemd5) of the first video stream, decoded to `pixelFormat`; `input` is an
// ffmpeg input arguments ("-i <quoted path>", or "-f lavfi -i ...").
std::vector<std::string> FfmpegFrameMd5(const std::string& input, const std::string& pixelFormat);
// ffmpeg's decode of the first audio stream as 16-bit interleaved PCM.
std::vector<std::int16_t> FfmpegPcm(const std::string& path);
std::string Md5Hex(const void* data, std::size_t size);

// An audio buffer's header and bytes.
struct AudioInfo {
    std::vector<BYTE> header;  // 18 + cbSize bytes
    std::vector<BYTE> samples;
    double timeStamp = 0.0, duration = 0.0;
    bool timeStampValid = false, durationValid = false;
};
AudioInfo DescribeAudio(IUnknown* buffer);

// The decoded samples of the selected audio track from where it stands to its end, read by 100 ms requests.
struct Pcm {
    WAVEFORMATEX format{};
    std::vector<std::int16_t> samples;  // interleaved
    double startMs = 0.0;               // the first buffer's time stamp: where the stream begins
};
Pcm ReadWholeTrack(IOGMFile3* c);
// The largest difference between `got` and the decode from the start read from sample frame `frame` (of the
// track) on; 65536 where `got` does not lie inside it.
int LargestDifference(const Pcm& whole, const std::vector<std::int16_t>& got, std::int64_t frame);

// SetText texts the overlay objects were given since the last ClearSetTexts, in order.
const std::vector<std::u16string>& SetTexts();
void ClearSetTexts();
std::string Narrow(const std::u16string& s);  // UTF-16 code units below 256 as bytes

// Files made at run time from the committed fixtures' sources: ogmmerge over an AVI from ffmpeg's testsrc.
// Returns the path, or "" when a tool failed.
// A rising tone (no two stretches alike) of 2 s with testsrc video: "ogg" gives Theora and Vorbis from
// ffmpeg, "pcm" and "mp3" an OGM file of MPEG-4 video and that audio from ogmmerge.
std::string MakeChirpFile(const std::string& kind);
std::string MakeRawVideoWithSubtitles(const std::string& name, const std::string& pixelFormat, bool topDown);

// A picture of a framemd5 truth file in tests/fixtures/truth/ (ffmpeg's decode of a fixture's source): its
// start in milliseconds, from the file's time base, and the MD5 of its picture.
struct TruthFrame {
    double start = 0.0;
    std::string md5;
};
// The pictures of truth file `name` (for example "ogm_h264_bframes.ogm.framemd5"), in the file's order.
std::vector<TruthFrame> ReadTruthFrames(const std::string& name);

// A Theora file with frames that repeat the picture before them (empty packets), written with libogg from
// the packets of theora_444.ogg: an empty packet after the 3rd and the 8th picture and one as the very last
// packet. `slots` gives the frames each picture lasts (1, or 2 with the repeat); `frames` their sum. The path
// is "" when the fixture cannot be read.
struct TheoraRepeatsFile {
    std::string path;
    std::vector<int> slots;
    std::int64_t frames = 0;
};
TheoraRepeatsFile MakeTheoraRepeatsFile();

// The first `frames` pictures of fixture `fixture`'s Theora stream (all when it has fewer) written as the
// component's own writer lays out a short clip: the identification header on the first page, the comment and
// setup headers on the second and every frame on the third and last, the end-of-stream page. "" when the
// fixture cannot be read or the frames do not fit on one page.
std::string MakeSinglePageTheoraClip(const std::string& fixture, std::size_t frames, const std::string& name);
