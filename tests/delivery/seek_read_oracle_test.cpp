// Seeking against reading: over every file in tests/fixtures/ (listed when the tests start, so a fixture
// added later takes part by itself) and two clips whose frames all sit on one page, what ReadVideo gives
// after Seek(T) is what one read from the start gives at T: the picture shown at T, split at T (whole when T
// is its start), then the pictures after it with their own times and durations. T runs over every picture
// start, just before and just after it, in turn on one component, and each picture start once more as the
// first seek of a component just opened. For each audio track, the first buffer after Seek(T) holds the
// samples the decode from the start has at T. The pictures are compared without subtitles; for each text
// track, again with the track drawn on them (decoded video with SubtitlesOnDecodedVideo on, raw video as it
// always is, on two raw clips made with a text track), for T at every cue's start and end and just beside
// them. A file the component does not open is skipped, with the reason in the test's output.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "component/ogm_file_extension.h"
#include "delivery_test_support.h"
#include "tests/support/ogg_fixtures.h"

namespace {

// How far before and after a picture start the targets beside it lie (ms): inside the picture before and the
// picture itself at every rate the fixtures have.
constexpr double kBeside = 0.5;
// Up to this many pictures every start is a target; beyond, the first and last pictures and an even spread
// between them keep the number of seeks near it.
constexpr std::size_t kEveryStartUpTo = 160;
constexpr std::size_t kEnds = 12;
// Pictures checked after each seek: the one split at the target and the ones after it.
constexpr std::size_t kPicturesAfterSeek = 3;
// The audio targets: every how many pictures a picture start is one (audio-only files: this many targets
// spread over the track).
constexpr std::size_t kAudioEveryPictures = 4;
constexpr int kAudioOnlyTargets = 24;
constexpr LONG kAudioSamples = 1024;

// Audio tracks whose seeks are known to land elsewhere than the decode from the start counts, and why: their
// audio is not compared (their video still is), and the test's output says so.
struct AudioDeparture {
    const char* file;
    LONG track;
    const char* reason;
};
constexpr AudioDeparture kAudioDepartures[] = {
    {"ogm_ogmcat_xvid_mp3.ogm", 0,
     "ogmcat moved the second file's audio granules 3744 samples back; a seek places by the granules, the "
     "decode from the start counts the samples on through the join"},
};

const AudioDeparture* KnownAudioDeparture(const std::string& name, LONG track) {
    for (const AudioDeparture& d : kAudioDepartures)
        if (name == d.file && track == d.track) return &d;
    return nullptr;
}

struct OracleCase {
    std::string name;  // a fixture's file name, or the name of a clip made at run time
    std::string path;
};
void PrintTo(const OracleCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<OracleCase> OracleCases() {
    std::vector<OracleCase> cases;
    for (const std::string& path : OggFixturePaths(KRELL_FIXTURE_DIR))
        cases.push_back({std::filesystem::path(path).filename().string(), path});
    // The frames of a short clip on the stream's last page, as the component's writer lays it out, at an NTSC
    // rate (with key frames inside that page) and at 25 frames per second.
    cases.push_back({"made_single_page_ntsc", ""});
    cases.push_back({"made_single_page_25fps", ""});
    // Raw video with a text track, whose cues start and end inside pictures as well as at their starts, in
    // each kind of picture the overlay blends onto differently.
    cases.push_back({"made_raw_yuv420p_text", ""});
    cases.push_back({"made_raw_bgr24_text", ""});
    return cases;
}

std::string PathOf(const OracleCase& c) {
    if (c.name == "made_single_page_ntsc")
        return MakeSinglePageTheoraClip("theora_vorbis_ntsc.ogg", 1000, "single_page_ntsc.ogg");
    if (c.name == "made_single_page_25fps")
        return MakeSinglePageTheoraClip("theora_vorbis.ogg", 25, "single_page_25fps.ogg");
    if (c.name == "made_raw_yuv420p_text")
        return MakeRawVideoWithSubtitles("oracle_text_yuv420p", "yuv420p", true);
    if (c.name == "made_raw_bgr24_text")
        return MakeRawVideoWithSubtitles("oracle_text_bgr24", "bgr24", false);
    return c.path;
}

// The pictures whose starts are targets.
std::vector<std::size_t> SampledPictures(std::size_t count) {
    std::vector<std::size_t> picked;
    if (count <= kEveryStartUpTo) {
        for (std::size_t i = 0; i < count; ++i) picked.push_back(i);
        return picked;
    }
    const std::size_t stride = (count - 2 * kEnds) / (kEveryStartUpTo - 2 * kEnds) + 1;
    for (std::size_t i = 0; i < count; ++i)
        if (i < kEnds || i + kEnds >= count || i % stride == 0) picked.push_back(i);
    return picked;
}

// The picture a read from the start shows at `t`: the last that starts at or before it (the first one for a
// time before a stream that starts late).
std::size_t PictureAt(const std::vector<FrameInfo>& all, double t) {
    std::size_t shown = 0;
    while (shown + 1 < all.size() && all[shown + 1].timeStamp <= t) ++shown;
    return shown;
}

void ExpectSameFrame(const FrameInfo& got, const FrameInfo& want, double timeStamp, double duration) {
    EXPECT_EQ(got.md5, want.md5);
    EXPECT_NEAR(got.timeStamp, timeStamp, 1e-6);
    EXPECT_NEAR(got.duration, duration, 1e-6);
    EXPECT_GT(got.duration, 0.0);
}

// A cue of a text track: shown during [start, end).
struct Cue {
    double start = 0.0, end = 0.0;
};

// The cues of text track `track`, as the extension reads them from the stored packets. A cue without a
// length lasts until the next one starts (the empty packets that clear the screen earlier are not listed;
// the fixtures' cues all have lengths).
std::vector<Cue> TextCues(IOGMFile3* c, LONG track) {
    std::vector<Cue> cues;
    ComPtr<IKrellOGMFileExtension> extension;
    if (FAILED(c->QueryInterface(IKrellOGMFileExtension::iid, extension.ReleaseAndGetVoidAddressOf())))
        return cues;
    LONG count = 0;
    extension->GetTextCueCount(track, &count);
    std::vector<double> durations;
    for (LONG i = 0; i < count; ++i) {
        double start = 0.0, duration = 0.0;
        BSTR text = nullptr;
        if (FAILED(extension->GetTextCue(track, i, &start, &duration, &text))) continue;
        SysFreeString(text);
        cues.push_back({start, start + duration});
        durations.push_back(duration);
    }
    for (std::size_t i = 0; i < cues.size(); ++i)
        if (durations[i] <= 0.0)
            cues[i].end = i + 1 < cues.size() ? cues[i + 1].start : std::numeric_limits<double>::infinity();
    return cues;
}

// The cue drawn on a picture shown during [start, end): of those on screen then, the one that started last.
const Cue* CueDrawnOn(const std::vector<Cue>& cues, double start, double end) {
    const Cue* drawn = nullptr;
    for (const Cue& cue : cues)
        if (cue.start < end - 1e-6 && cue.end > start + 1e-6 && (!drawn || cue.start >= drawn->start))
            drawn = &cue;
    return drawn;
}

// Pictures read from the start with a text track drawn on them, beside the same pictures read without it.
struct DrawnReading {
    std::vector<FrameInfo> plain;
    std::vector<Cue> cues;
};

// Seeks `c` to each target in turn; `fresh` opens a component of its own for each (with `open`), one that
// has read nothing and learnt nothing of the stream before its seek. With `drawn`, `all` holds pictures with
// subtitles drawn on them: the picture split at the target shows the cue on screen during the part of it
// that is delivered, which is the cue of the whole picture or, when that cue ends before the target, none.
void ExpectVideoAfterSeeks(const std::function<ComPtr<IOGMFile3>()>& open, IOGMFile3* c,
                           const std::vector<FrameInfo>& all, const std::vector<double>& targets, bool fresh,
                           const DrawnReading* drawn = nullptr) {
    for (const double t : targets) {
        SCOPED_TRACE("Seek(" + std::to_string(t) + ")" + (fresh ? " on a component just opened" : ""));
        ComPtr<IOGMFile3> own;
        if (fresh) {
            own = open();
            ASSERT_TRUE(own);
            c = own.Get();
        }
        ASSERT_EQ(c->Seek(t), S_OK);
        const std::size_t shown = PictureAt(all, t);
        const FrameInfo* want = &all[shown];
        // Split at the target; before a stream that starts late, its first picture comes whole.
        const double from = std::max(t, want->timeStamp);
        const double end = want->timeStamp + want->duration;
        if (drawn) {
            const Cue* whole = CueDrawnOn(drawn->cues, want->timeStamp, end);
            const Cue* rest = CueDrawnOn(drawn->cues, from, end);
            if (!rest) want = &drawn->plain[shown];
            ASSERT_TRUE(!rest || rest == whole)
                << "cues that overlap: the read from the start has no picture "
                   "with the cue of the part after the target";
        }
        for (std::size_t k = 0; k < kPicturesAfterSeek && shown + k < all.size(); ++k) {
            ComPtr<IUnknown> frame;
            ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
            ASSERT_TRUE(frame) << "no picture " << k << " after the seek";
            const FrameInfo got = Describe(frame.Get());
            if (k == 0) {
                ExpectSameFrame(got, *want, from, end - from);
                EXPECT_TRUE(got.discontinuity);
            } else {
                const FrameInfo& next = all[shown + k];
                ExpectSameFrame(got, next, next.timeStamp, next.duration);
            }
            if (::testing::Test::HasFailure()) return;  // one seek's report is enough to go on
        }
    }
}

// Audio targets: picture starts (every few pictures) or, without video, an even spread over the track.
std::vector<double> AudioTargets(const std::vector<FrameInfo>& pictures, double audioDuration) {
    std::vector<double> targets;
    if (!pictures.empty()) {
        for (std::size_t i = 0; i < pictures.size(); i += kAudioEveryPictures)
            targets.push_back(pictures[i].timeStamp);
        targets.push_back(pictures.back().timeStamp);
        return targets;
    }
    for (int i = 0; i < kAudioOnlyTargets; ++i) targets.push_back(audioDuration * i / kAudioOnlyTargets);
    return targets;
}

// How far a sample after a seek may lie from the decode from the start: Opus and Speex decoders restarted
// before the target converge to within 2 steps of it, not to the same samples; the others give them exactly.
int SeekTolerance(IOGMFile3* c) {
    ComPtr<IUnknown> copy;
    LONG tag = 0;
    if (SUCCEEDED(c->get_audioFormat(copy.ReleaseAndGetAddressOf())))
        if (ComPtr<IKrellAudioFormat> format = QueryAs<IKrellAudioFormat>(copy.Get()))
            format->get_FormatTag(&tag);
    return tag == WAVE_FORMAT_OPUS || tag == WAVE_FORMAT_SPEEX ? 2 : 0;
}

void ExpectAudioAfterSeeks(const std::string& path, LONG track, const std::vector<FrameInfo>& pictures) {
    SCOPED_TRACE("audio track " + std::to_string(track));
    ComPtr<IOGMFile3> reference = OpenComponent(path);
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->put_audioTrackNumber(track), S_OK);
    const int tolerance = SeekTolerance(reference.Get());
    const Pcm whole = ReadWholeTrack(reference.Get());
    if (whole.samples.empty()) return;  // a track that decodes to nothing has nothing to seek in
    const DWORD rate = whole.format.nSamplesPerSec;
    const WORD channels = whole.format.nChannels;
    ASSERT_GT(rate, 0u);
    ASSERT_GT(channels, 0u);
    const auto end = static_cast<std::int64_t>(whole.samples.size() / channels) +
                     std::llround(whole.startMs * rate / 1000.0);

    ComPtr<IOGMFile3> c = OpenComponent(path);
    ASSERT_EQ(c->put_audioTrackNumber(track), S_OK);
    double audioDuration = 0.0;
    c->get_audioDuration(&audioDuration);
    for (const double t : AudioTargets(pictures, audioDuration)) {
        SCOPED_TRACE("Seek(" + std::to_string(t) + ")");
        // Seek moves the video too; without video the audio part of it alone.
        if (!pictures.empty()) {
            ASSERT_EQ(c->Seek(t), S_OK);
        } else {
            COGMFile3TestPeer::RepositionAudio(c.Get(), t);
        }
        ComPtr<IUnknown> buffer;
        ASSERT_EQ(c->ReadAudioSamples(kAudioSamples, buffer.ReleaseAndGetAddressOf()), S_OK);
        const double from = std::max(t, whole.startMs);
        const auto target = std::llround(from * rate / 1000.0);
        if (target >= end) continue;  // a target in the last sample frame's rounding: nothing is left
        ASSERT_TRUE(buffer);
        const AudioInfo info = DescribeAudio(buffer.Get());
        EXPECT_NEAR(info.timeStamp, from, 1e-6);
        std::vector<std::int16_t> got(info.samples.size() / 2);
        std::memcpy(got.data(), info.samples.data(), got.size() * 2);
        EXPECT_EQ(got.size(),
                  static_cast<std::size_t>(std::min<std::int64_t>(kAudioSamples, end - target)) * channels);
        EXPECT_LE(LargestDifference(whole, got, target), tolerance) << "target sample " << target;
        if (::testing::Test::HasFailure()) return;
    }
}

// For each text track: the pictures with the track drawn on them, after seeks to each cue's start and end
// and just beside them, on one component in turn and as the first seek of components just opened.
void ExpectDrawnVideoAfterSeeks(const std::string& path, const std::vector<FrameInfo>& plain,
                                double videoDuration) {
    ComPtr<IOGMFile3> probe = OpenComponent(path);
    ASSERT_TRUE(probe);
    LONG textTracks = 0;
    probe->get_dataTracksCount(&textTracks);
    for (LONG track = 0; track < textTracks; ++track) {
        SCOPED_TRACE("subtitles of text track " + std::to_string(track));
        const auto open = [&] {
            ComPtr<IOGMFile3> c = OpenComponent(path);
            ComPtr<IKrellOGMFileExtension> extension;
            if (!c || FAILED(c->QueryInterface(IKrellOGMFileExtension::iid,
                                               extension.ReleaseAndGetVoidAddressOf())))
                return ComPtr<IOGMFile3>();
            extension->put_SubtitlesOnDecodedVideo(VARIANT_TRUE);
            c->put_dataTrackNumber(track);
            return c;
        };
        ComPtr<IOGMFile3> c = open();
        ASSERT_TRUE(c);
        DrawnReading drawn{plain, TextCues(c.Get(), track)};
        const std::vector<FrameInfo> all = ReadAllVideo(c.Get());
        ASSERT_EQ(all.size(), plain.size());
        // Read from the start, the pictures a cue is on screen for are drawn on and the others are as
        // decoded: text drawn into a picture the decoder predicts later ones from would show in those too.
        ASSERT_FALSE(drawn.cues.empty());
        for (std::size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE("picture at " + std::to_string(all[i].timeStamp));
            const bool due = CueDrawnOn(drawn.cues, all[i].timeStamp, all[i].timeStamp + all[i].duration);
            EXPECT_EQ(all[i].md5 != plain[i].md5, due);
        }
        std::vector<double> edges, beside;
        for (const Cue& cue : drawn.cues)
            for (const double edge : {cue.start, cue.end}) {
                if (edge < videoDuration) edges.push_back(edge);
                for (const double t : {edge, edge - kBeside, edge + kBeside})
                    if (t >= 0.0 && t < videoDuration) beside.push_back(t);
            }
        ExpectVideoAfterSeeks(open, c.Get(), all, beside, false, &drawn);
        ExpectVideoAfterSeeks(open, nullptr, all, edges, true, &drawn);
    }
}

class SeekReadOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(SeekReadOracle, SeekGivesWhatReadingFromTheStartGives) {
    const std::string path = PathOf(GetParam());
    ASSERT_FALSE(path.empty()) << "the clip could not be made";
    ComPtr<IOGMFile3> c = NewLinkedComponent();
    ASSERT_TRUE(c);
    if (FAILED(c->OpenFile(BStr(path).Get())))
        GTEST_SKIP() << GetParam().name << " is not a file the component opens (" << TakeErrorDescription()
                     << ")";
    LONG videoTracks = 0, audioTracks = 0;
    c->get_videoTracksCount(&videoTracks);
    c->get_audioTracksCount(&audioTracks);
    std::vector<FrameInfo> all;
    if (videoTracks > 0) {
        // The pictures alone first; the text tracks are drawn on them further down.
        ASSERT_EQ(c->put_dataTrackNumber(-1), S_OK);
        all = ReadAllVideo(c.Get());
        ASSERT_FALSE(all.empty());
        double videoDuration = 0.0;
        c->get_videoDuration(&videoDuration);
        std::vector<double> starts, all3;
        for (const std::size_t i : SampledPictures(all.size())) {
            const double start = all[i].timeStamp;
            if (start < videoDuration) starts.push_back(start);
            for (const double t : {start, start - kBeside, start + kBeside})
                if (t >= 0.0 && t < videoDuration) all3.push_back(t);
        }
        const auto open = [&] {
            ComPtr<IOGMFile3> own = OpenComponent(path);
            if (own) own->put_dataTrackNumber(-1);
            return own;
        };
        ExpectVideoAfterSeeks(open, c.Get(), all, all3, false);
        // The first seek of a component knows nothing of how the stream's pictures are ordered.
        ExpectVideoAfterSeeks(open, nullptr, all, starts, true);
        if (!::testing::Test::HasFailure()) ExpectDrawnVideoAfterSeeks(path, all, videoDuration);
    }
    for (LONG track = 0; track < audioTracks; ++track) {
        if (const AudioDeparture* departure = KnownAudioDeparture(GetParam().name, track)) {
            std::cout << "audio track " << track << " not compared: " << departure->reason << "\n";
            continue;
        }
        ExpectAudioAfterSeeks(path, track, all);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SeekReadOracle, ::testing::ValuesIn(OracleCases()),
                         [](const ::testing::TestParamInfo<OracleCase>& info) {
                             return TestNameOf(info.param.name);
                         });

}  // namespace
