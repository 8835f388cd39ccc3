// Helpers of the delivery tests: the component created from the real modules (media library and component,
// registered in process against a private registry), a peer that reads and sets the read-path state, a text
// overlay that writes down the SetText texts it is given, descriptions of delivered frames and audio buffers,
// and ffmpeg's view of the same files.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "component/ogm_file.h"
#include "delivery/decompressor_path.h"
#include "media_objects/pcm_header.h"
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

class COGMFile3TestPeer {
  public:
    static COGMFile3& Of(IOGMFile3* c) { return *static_cast<COGMFile3*>(c); }
    static bool RawVideo(IOGMFile3* c) { return Of(c).session.rawVideo; }
    // The decompressor path of the open file; null on the other paths.
    static DecompressorPath* Vfw(IOGMFile3* c) {
        return dynamic_cast<DecompressorPath*>(Of(c).session.picturePath.get());
    }
    static HIC Decompressor(IOGMFile3* c) { return Vfw(c) ? Vfw(c)->decompressor : nullptr; }
    static std::size_t DecompressorBufferSize(IOGMFile3* c) {
        return Vfw(c) ? Vfw(c)->decompressorBufferSize : 0;
    }
    static double LastPacketTime(IOGMFile3* c) { return Of(c).session.lastPacketTime; }
    // OpenFile took the file's indexes from the index cache rather than scanning it.
    static bool RestoredFromIndexCache(IOGMFile3* c) {
        return Of(c).session.reader && Of(c).session.reader->RestoredFromIndexCache();
    }
    static std::size_t QueuedFrames(IOGMFile3* c) { return Of(c).session.frameQueue.size(); }
    static std::uint64_t VideoPacketsRead(IOGMFile3* c) { return Of(c).session.videoPacketsRead; }
    // A video packet was read to end the frame before it and waits undecoded for the next read.
    static bool VideoPacketHeldBack(IOGMFile3* c) { return Of(c).session.heldVideoPacket.has_value(); }
    static VARIANT_BOOL DecoderResetPending(IOGMFile3* c) { return Of(c).session.decoderResetPending; }
    static bool DiscontinuityPending(IOGMFile3* c) { return Of(c).session.discontinuityPending; }
    static double FrameRate(IOGMFile3* c) {
        double rate = 0.0;
        Of(c).videoFormat->get_FrameRate(&rate);
        return rate;
    }
    // Puts a decompressor input buffer of `size` bytes in place of the one opening made.
    static void ShrinkDecompressorBuffer(IOGMFile3* c, std::size_t size) {
        DecompressorPath& o = *Vfw(c);
        munmap(o.decompressorBuffer, o.decompressorBufferSize);
        void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        o.decompressorBuffer = view == MAP_FAILED ? nullptr : static_cast<BYTE*>(view);
        o.decompressorBufferSize = view == MAP_FAILED ? 0 : size;
    }
    static DWORD CarriedAudioBytes(IOGMFile3* c) { return Of(c).session.audioSamplesUsed; }
    static void SetVideoTimes(IOGMFile3* c, double current, double duration) {
        Of(c).session.videoCurrentTime = current;
        Of(c).session.videoDuration = duration;
    }
    static void SetAudioCurrentTime(IOGMFile3* c, double t) { Of(c).session.audioCurrentTime = t; }
    // The audio part of Seek alone, for files without video (where Seek fails).
    static void RepositionAudio(IOGMFile3* c, double t) { Of(c).session.RepositionAudio(t); }
    static void SetText(IOGMFile3* c, const std::u16string& text, LONG time, LONG delay) {
        Of(c).session.SetText(text, time, delay);
    }
    static WAVEFORMATEXTENSIBLE PcmHeader(IOGMFile3* c, WORD channels, DWORD rate, WORD bits) {
        COGMFile3& o = Of(c);
        o.session.audioChannels = channels;
        o.session.audioSampleRate = rate;
        o.session.audioBitsPerSample = bits;
        return o.session.BuildPcmHeader();
    }
    static DWORD DefaultChannelMask(WORD channels) { return ::DefaultChannelMask(channels); }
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
