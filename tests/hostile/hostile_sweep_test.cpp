// Every hostile variant of a few real files (tests/hostile/hostile_variants.h) is opened by the component as
// a host opens it, read (video frames, audio by duration and by sample count), sought before the start,
// inside and past the end, and closed, in a child process of its own with a time limit of 20 s and a bound
// on its memory. A variant passes when nothing crashes, no sanitizer reports, nothing leaks, the child ends
// in time within its memory, every member answers success or one of the component's own error codes, and the
// times it gives hold (tests/support/time_invariants.h): the pictures of the whole track, audio from the
// start, and every seek's landing.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "component/ogm_file_interface.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "tests/hostile/bounded_run.h"
#include "tests/hostile/hostile_variants.h"
#include "tests/support/component_calls.h"
#include "tests/support/module_environment.h"
#include "tests/support/time_invariants.h"

namespace {

ModuleEnvironment* const environment = static_cast<ModuleEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new ModuleEnvironment("krell-hostile")));

#if defined(__SANITIZE_ADDRESS__)
#define KRELL_HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KRELL_HOSTILE_ASAN 1
#endif
#endif

BoundedRunLimits Limits() {
    BoundedRunLimits limits;
    limits.seconds = 20.0;
#ifdef KRELL_HOSTILE_ASAN
    // Resident memory under AddressSanitizer also holds the quarantine of freed blocks (256 MB) and the
    // shadow of what is live (an eighth): 256 MB of live data come to about 550 MB.
    limits.extraMegabytes = 600;
#else
    limits.extraMegabytes = 256;
#endif
    return limits;
}

// Success, or a failure with one of the component's codes (0x80040300 to 0x8004030E).
bool Sound(HRESULT hr) {
    const auto code = static_cast<std::uint32_t>(hr);
    return SUCCEEDED(hr) || (code >= 0x80040300u && code <= 0x8004030Eu);
}

// The child's work; the exit code says what went wrong (0: nothing).
int Exercise(const std::string& path, bool mustOpen) {
    ComPtr<IOGMFile3> c;
    if (FAILED(CoCreateInstance(CLSID_OGMFile3, nullptr, CLSCTX_INPROC_SERVER, IOGMFile3::iid,
                                c.ReleaseAndGetVoidAddressOf())) ||
        !c)
        return 2;
    int status = 0;
    auto check = [&](const char* call, HRESULT hr) {
        if (!Sound(hr)) {
            std::fprintf(stderr, "%s answered 0x%08x\n", call, static_cast<unsigned>(hr));
            status = 3;
        }
        return SUCCEEDED(hr);
    };
    auto video = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            IUnknown* frame = nullptr;
            const bool ok = check("ReadVideo", c->ReadVideo(&frame));
            if (!frame) return;
            frame->Release();
            if (!ok) return;
        }
    };
    auto audio = [&](int times) {
        for (int i = 0; i < times; ++i) {
            IUnknown* buffer = nullptr;
            const bool ok = i % 2 == 0 ? check("ReadAudio", c->ReadAudio(100.0, &buffer))
                                       : check("ReadAudioSamples", c->ReadAudioSamples(4096, &buffer));
            if (!buffer) return;
            buffer->Release();
            if (!ok) return;
        }
    };
    if (!check("OpenFile", Open(c.Get(), path))) {
        c->CloseFile();
        return mustOpen ? 4 : status;
    }
    auto times = [&](const std::string& broken) {
        if (broken.empty()) return;
        std::fprintf(stderr, "%s\n", broken.c_str());
        status = 5;
    };
    times(VideoTimesBreak(c.Get()));
    check("Seek", c->Seek(0.0));
    times(AudioTimesBreak(c.Get()));
    check("Seek", c->Seek(0.0));
    video(8);
    audio(4);
    double videoDuration = 0.0, audioDuration = 0.0;
    check("get_videoDuration", c->get_videoDuration(&videoDuration));
    check("get_audioDuration", c->get_audioDuration(&audioDuration));
    const double d = std::max(videoDuration, audioDuration);
    for (double t : {-100.0, 0.0, d / 3, 2 * d / 3, d, d + 1000.0}) {
        if (check("Seek", c->Seek(t))) times(SeekLandingBreak(c.Get(), t));
        video(1);
        audio(1);
    }
    check("CloseFile", c->CloseFile());
    return status;
}

OggBytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return OggBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the clean file and every variant made from it and reports each one that fails.
void Sweep(const std::string& fixture) {
    const OggBytes clean = ReadFile(Fixture(fixture));
    ASSERT_FALSE(clean.empty()) << fixture;
    std::vector<HostileVariant> variants{{"clean", clean}};
    for (HostileVariant& v : HostileVariantsOf(clean)) variants.push_back(std::move(v));
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        paths.push_back(environment->Directory() + "/" + fixture + "-" + std::to_string(i));
        std::ofstream out(paths.back(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(variants[i].bytes.data()),
                  static_cast<std::streamsize>(variants[i].bytes.size()));
        ASSERT_TRUE(out.good()) << paths.back();
    }
    const unsigned parallel = std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u);
    const std::vector<BoundedRunResult> results = RunBounded(
        variants.size(), [&](std::size_t i) { return Exercise(paths[i], variants[i].name == "clean"); },
        Limits(), parallel);
    double slowest = 0.0;
    long long largest = 0;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        EXPECT_EQ(results[i].failure, "")
            << fixture << ", " << variants[i].name << " (" << paths[i] << "): " << results[i].seconds
            << " s, " << results[i].peakExtraMegabytes << " MB";
        slowest = std::max(slowest, results[i].seconds);
        largest = std::max(largest, results[i].peakExtraMegabytes);
    }
    // The worst run's time and memory, for the record of how far inside its bounds the sweep stays.
    std::printf("%s: %zu variants, slowest %.2f s, largest %lld MB above the parent\n", fixture.c_str(),
                variants.size(), slowest, largest);
    ::testing::Test::RecordProperty("slowest_seconds", std::to_string(slowest));
    ::testing::Test::RecordProperty("largest_megabytes", std::to_string(largest));
    for (const std::string& path : paths) std::remove(path.c_str());
}

// Inputs the fuzzer found, kept in tests/hostile/findings/: each must end cleanly within the same bounds.
TEST(FuzzFindings, EachEndsCleanlyWithinItsBounds) {
    const std::string folder = std::string(KRELL_FIXTURE_DIR) + "/../hostile/findings";
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) paths.push_back(entry.path());
    ASSERT_FALSE(paths.empty()) << folder;
    std::sort(paths.begin(), paths.end());
    const std::vector<BoundedRunResult> results = RunBounded(
        paths.size(), [&](std::size_t i) { return Exercise(paths[i], false); }, Limits(), 4);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(results[i].failure, "")
            << paths[i] << ": " << results[i].seconds << " s, " << results[i].peakExtraMegabytes << " MB";
    }
}

// 20 000 OGM text streams, each a header page and one cue (2.3 MB): the file opens, and reading it stays
// within the memory bound of the sweep, the streams past the ones read costing only their listing.
TEST(StreamCount, TwentyThousandStreamsStayWithinTheBounds) {
    constexpr std::uint32_t kStreams = 20000;
    OggBytes bytes;
    const auto addPage = [&](std::uint32_t serial, bool first, const std::vector<unsigned char>& packet) {
        ogg_stream_state stream;
        ogg_stream_init(&stream, static_cast<int>(serial));
        ogg_packet p{};
        p.packet = const_cast<unsigned char*>(packet.data());
        p.bytes = static_cast<long>(packet.size());
        p.b_o_s = first ? 1 : 0;
        p.e_o_s = first ? 0 : 1;
        p.granulepos = first ? 0 : 100;
        p.packetno = first ? 0 : 1;
        ogg_stream_packetin(&stream, &p);
        ogg_page page;
        while (ogg_stream_flush(&stream, &page)) {
            // Each stream's pages are numbered from 0 by its own state: the cue's page follows the header's.
            if (!first) {
                page.header[18] = 1;
                ogg_page_checksum_set(&page);
            }
            bytes.insert(bytes.end(), page.header, page.header + page.header_len);
            bytes.insert(bytes.end(), page.body, page.body + page.body_len);
        }
        ogg_stream_clear(&stream);
    };
    std::vector<unsigned char> header(57, 0);
    header[0] = 0x01;
    std::memcpy(&header[1], "text", 4);
    header[13] = 56;    // header size
    header[17] = 0x10;  // time unit 10 000 (1 ms)
    header[18] = 0x27;
    header[25] = 1;  // one unit per sample
    for (std::uint32_t s = 1; s <= kStreams; ++s) addPage(s, true, header);
    for (std::uint32_t s = 1; s <= kStreams; ++s) addPage(s, false, {0x08, 'x'});
    const std::string path = environment->Directory() + "/many_streams.ogm";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::vector<BoundedRunResult> results = RunBounded(
        1, [&](std::size_t) { return Exercise(path, true); }, Limits(), 1);
    EXPECT_EQ(results[0].failure, "")
        << results[0].seconds << " s, " << results[0].peakExtraMegabytes << " MB";
    std::printf("%u streams: %.2f s, %lld MB above the parent\n", kStreams, results[0].seconds,
                results[0].peakExtraMegabytes);
    std::remove(path.c_str());
}

class HostileSweep : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileSweep, EveryVariantEndsCleanlyWithinItsBounds) {
    Sweep(GetParam());
}

std::string FixtureTestName(const ::testing::TestParamInfo<const char*>& info) {
    return TestNameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileSweep,
                         ::testing::Values("ogm_xvid_mp3_vorbis_two_srt.ogm", "ogm_xvid_pcm.ogm",
                                           "ogm_raw_iyuv.ogm", "ogm_h264.ogm", "theora_vorbis.ogg",
                                           "vorbis_only.ogg", "vorbis_chained.ogg",
                                           "opus_chained_same_layout.opus", "opus_chained.opus"),
                         FixtureTestName);

}  // namespace
