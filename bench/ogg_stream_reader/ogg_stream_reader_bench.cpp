// Costs of OgmStreamReader on large inputs:
// - FindPage on a stream of a million pages, against the entry-by-entry walk that it must agree with;
// - SeekToKeyframe there (page search, walk back to the key packet, reading from the page found);
// - ReadAudioBytes throughput on OGM (MP3) and Vorbis tracks, for 16348-byte reads (the audio path's
//   chunks) and for reads of several MiB, which show whether the cost per byte depends on the read size.
//
// Usage: ogg_stream_reader_bench --scratch=DIR [--ogm-audio=FILE] [--vorbis=FILE] [benchmark flags]
// The million-page file is written into DIR on first use; make_inputs_and_run.sh makes the audio files.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/ogm_stream_reader.h"

namespace {

std::string scratch = "/tmp/krell-ogg-stream-reader-bench";
std::string ogmAudioPath;
std::string vorbisPath;

constexpr int kPages = 1000000;
constexpr std::int64_t kFrameDuration = 400000;  // 25 fps
constexpr int kKeyInterval = 250;

void PutLe(unsigned char* p, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// An OGM video stream of a million pages: the header and comment pages, then one small frame per page, a
// key frame every kKeyInterval frames.
std::string MillionPageFile() {
    const std::string path = scratch + "/million_pages.ogm";
    if (std::filesystem::exists(path)) return path;
    std::filesystem::create_directories(scratch);
    std::FILE* f = std::fopen((path + ".part").c_str(), "wb");
    if (!f) return "";
    ogg_stream_state s;
    ogg_stream_init(&s, 1);
    auto put = [&](unsigned char* data, long size, std::int64_t granule, bool bos) {
        ogg_packet p{};
        p.packet = data;
        p.bytes = size;
        p.b_o_s = bos;
        p.granulepos = granule;
        ogg_stream_packetin(&s, &p);
        ogg_page page;
        while (ogg_stream_flush(&s, &page)) {
            std::fwrite(page.header, 1, page.header_len, f);
            std::fwrite(page.body, 1, page.body_len, f);
        }
    };
    unsigned char header[57] = {0x01, 'v', 'i', 'd', 'e', 'o', 0, 0, 0, 'X', 'V', 'I', 'D'};
    PutLe(header + 1 + 12, 56, 4);
    PutLe(header + 1 + 16, kFrameDuration, 8);
    PutLe(header + 1 + 24, 1, 8);
    PutLe(header + 1 + 40, 24, 2);
    PutLe(header + 1 + 44, 160, 4);
    PutLe(header + 1 + 48, 120, 4);
    put(header, sizeof header, 0, true);
    unsigned char comment[] = {0x03, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    put(comment, sizeof comment, 0, false);
    unsigned char frame[32];
    for (int i = 0; i < kPages - 2; ++i) {
        std::memset(frame, i & 0xFF, sizeof frame);
        frame[0] = static_cast<unsigned char>(0x40 | (i % kKeyInterval == 0 ? 0x08 : 0));
        frame[1] = 1;
        put(frame, sizeof frame, i + 1, false);
    }
    ogg_stream_clear(&s);
    std::fclose(f);
    std::filesystem::rename(path + ".part", path);
    return path;
}

struct Opened {
    OgmMediaInfo info;
    COgm ogm{info};
    bool ok = false;
    explicit Opened(const std::string& path) { ok = !path.empty() && ogm.Open(path) && ogm.Parse(nullptr); }
};

Opened& MillionPages() {
    static Opened opened(MillionPageFile());
    return opened;
}

OgmStreamReader* VideoReader(Opened& o) {
    return o.ok ? o.ogm.FindReader(o.ogm.VideoSerial()) : nullptr;
}

// The walk FindPage agrees with: the first entry whose time brackets t, else the last-but-one.
bool LinearFindPage(const std::vector<OgmPageIndexEntry>& pages, std::int64_t t, std::size_t* found) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i + 1 == pages.size()) return false;
        if (i + 2 == pages.size() || (pages[i].time <= t && t < pages[i + 1].time)) {
            *found = i;
            return true;
        }
    }
    return false;
}

std::vector<std::int64_t> RandomTimes(std::int64_t end) {
    std::mt19937_64 random(1);
    std::vector<std::int64_t> times(4096);
    for (auto& t : times) t = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(end));
    return times;
}

void BM_FindPage(benchmark::State& state) {
    Opened& o = MillionPages();
    OgmStreamReader* reader = VideoReader(o);
    if (!reader) return state.SkipWithError("million-page file not readable");
    const auto& pages = o.ogm.PageIndex().at(o.ogm.VideoSerial());
    const auto times = RandomTimes(pages[pages.size() - 2].time);
    std::size_t i = 0, position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader->FindPage(times[i++ % times.size()], &position));
        benchmark::DoNotOptimize(position);
    }
    state.counters["pages"] = static_cast<double>(pages.size());
}
BENCHMARK(BM_FindPage);

void BM_FindPageLinearWalk(benchmark::State& state) {
    Opened& o = MillionPages();
    if (!VideoReader(o)) return state.SkipWithError("million-page file not readable");
    const auto& pages = o.ogm.PageIndex().at(o.ogm.VideoSerial());
    const auto times = RandomTimes(pages[pages.size() - 2].time);
    std::size_t i = 0, position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LinearFindPage(pages, times[i++ % times.size()], &position));
        benchmark::DoNotOptimize(position);
    }
    state.counters["pages"] = static_cast<double>(pages.size());
}
BENCHMARK(BM_FindPageLinearWalk)->Unit(benchmark::kMicrosecond);

// Seek, then take the key packet it lands on.
void BM_SeekToKeyframe(benchmark::State& state) {
    Opened& o = MillionPages();
    OgmStreamReader* reader = VideoReader(o);
    if (!reader) return state.SkipWithError("million-page file not readable");
    const auto& pages = o.ogm.PageIndex().at(o.ogm.VideoSerial());
    const auto times = RandomTimes(pages[pages.size() - 3].time);
    std::size_t i = 0;
    for (auto _ : state) {
        if (!reader->SeekToKeyframe(times[i++ % times.size()])) return state.SkipWithError("seek failed");
        const BYTE* data = nullptr;
        bool key = false, got = false;
        benchmark::DoNotOptimize(reader->ReadPacket(&data, &key, &got));
        if (!got || !key) return state.SkipWithError("no key packet after the seek");
    }
}
BENCHMARK(BM_SeekToKeyframe)->Unit(benchmark::kMicrosecond);

// Reads a whole audio track with reads of state.range(0) bytes; the file is cached after the first pass.
void ReadTrack(benchmark::State& state, const std::string& path) {
    static std::map<std::string, std::unique_ptr<Opened>> files;
    auto& slot = files[path];
    if (!slot) slot = std::make_unique<Opened>(path);
    Opened& o = *slot;
    if (!o.ok || o.ogm.GetAudioTrackCount() == 0)
        return state.SkipWithError(("no audio track in " + path).c_str());
    OgmStreamReader* reader = o.ogm.FindReader(o.ogm.AudioSerials()[0]);
    std::vector<BYTE> buffer(static_cast<std::size_t>(state.range(0)));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // A seek to the first data page rewinds the reader (a Vorbis reader re-sends its header pages).
        state.PauseTiming();
        const auto& pages = o.ogm.PageIndex().at(o.ogm.AudioSerials()[0]);
        std::size_t first = 0;
        while (first + 3 < pages.size() && pages[first + 1].time == pages[first].time) ++first;
        reader->Seek(pages[first].time);
        state.ResumeTiming();
        while (std::uint32_t n =
                   reader->ReadAudioBytes(buffer.data(), static_cast<std::uint32_t>(buffer.size())))
            bytes += n;
    }
    state.SetBytesProcessed(bytes);
}

void BM_ReadAudioBytesOgm(benchmark::State& state) {
    ReadTrack(state, ogmAudioPath);
}
void BM_ReadAudioBytesVorbis(benchmark::State& state) {
    ReadTrack(state, vorbisPath);
}
BENCHMARK(BM_ReadAudioBytesOgm)->Arg(16348)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAudioBytesVorbis)->Arg(16348)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--scratch=", 0) == 0)
            scratch = arg.substr(10);
        else if (arg.rfind("--ogm-audio=", 0) == 0)
            ogmAudioPath = arg.substr(12);
        else if (arg.rfind("--vorbis=", 0) == 0)
            vorbisPath = arg.substr(9);
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
