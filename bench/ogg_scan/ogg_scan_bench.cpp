// Times COgm::Open + Parse over page-cached files, the sequential scan and the parallel one, against a bare
// libogg loop (32 KiB fread into the sync buffer, pageseek, pagein per serial, drain the packets) and against
// `ffprobe -count_packets`, and prints MB/s, the ratios, the peak memory of each and the index memory per
// page and per packet. First it prints the page checksum's speed on one core beside libogg's.
//
// Usage: ogg_scan_bench FILE...   (each measurement runs in a child process so peak memory is its own)
#include <ogg/ogg.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ogg_codecs/page_checksum.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seeks to the end and takes the offset there as the size in bytes; -1 when the file cannot be
// opened. `ftello` returns an `off_t`, so the result is not bound to the width of `long` as
// `ftell`'s is.
long long FileSize(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    fseeko(f, 0, SEEK_END);
    const long long n = ftello(f);
    std::fclose(f);
    return n;
}

// Reads the file through once and drops the data, so that the first timed run finds it in the page
// cache as the later ones do. A file that cannot be opened is passed over silently. The buffer is
// static to keep 1 MiB off the stack.
void WarmCache(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return;
    static char buffer[1 << 20];
    while (std::fread(buffer, 1, sizeof buffer, f) > 0) {
    }
    std::fclose(f);
}

// The reference loop.
long long BareLibogg(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::map<int, ogg_stream_state> streams;
    ogg_page page;
    ogg_packet packet;
    long long packets = 0;
    for (;;) {
        const long r = ogg_sync_pageseek(&sync, &page);
        // A negative result means that bytes were skipped while looking for the next page; the
        // following call carries on from there.
        if (r < 0) continue;
        // Zero means that the buffer holds no complete page yet, so another 32 KiB is fed in. The
        // loop ends only here, when the file gives nothing more; an incomplete page at the end is
        // not counted.
        if (r == 0) {
            char* buffer = ogg_sync_buffer(&sync, 32768);
            const std::size_t n = std::fread(buffer, 1, 32768, f);
            if (n == 0) break;
            ogg_sync_wrote(&sync, static_cast<long>(n));
            continue;
        }
        const int serial = ogg_page_serialno(&page);
        // Each serial number gets its own stream state, initialised only when the serial is first
        // met; later pages of that stream find the state they left behind.
        auto [it, added] = streams.try_emplace(serial);
        if (added) ogg_stream_init(&it->second, serial);
        ogg_stream_pagein(&it->second, &page);
        while (ogg_stream_packetout(&it->second, &packet) > 0) ++packets;
    }
    for (auto& [serial, s] : streams) ogg_stream_clear(&s);
    ogg_sync_clear(&sync);
    std::fclose(f);
    return packets;
}

// Plain numbers only: the struct travels from child to parent as raw bytes inside `Run`, so a
// member that owns memory would arrive as a dangling pointer.
struct ScanFigures {
    long long pages = 0, packets = 0, indexBytes = 0;
    bool ok = false;
};

// One timed unit of work: opens and parses the file, then adds up the index over all streams.
// Summing takes one step per stream, not per page, so it adds little to the measured time.
ScanFigures Scan(const char* path, OggScanOptions::Mode mode) {
    OgmMediaInfo info;
    COgm ogm(info);
    ogm.SetScanOptions({mode, 0, 0});
    ScanFigures s;
    s.ok = ogm.Open(path) && ogm.Parse(nullptr);
    for (const auto& [serial, pages] : ogm.PageIndex()) {
        s.pages += static_cast<long long>(pages.size());
        // Capacity rather than size, so that memory a vector reserved but has not filled counts
        // too.
        s.indexBytes += static_cast<long long>(pages.capacity() * sizeof(OgmPageIndexEntry));
    }
    for (const auto& [serial, packets] : ogm.PacketIndex()) {
        s.packets += static_cast<long long>(packets.size());
        s.indexBytes += static_cast<long long>(packets.capacity() * sizeof(OgmPacketIndexEntry));
    }
    return s;
}

// A `seconds` of -1 marks a measurement that failed.
struct Run {
    double seconds = 0;
    long maxRssKb = 0;
    ScanFigures figures;
};

// Runs `work` in a child `repeats` times; the best time, the child's peak memory.
template <typename Work>
Run InChild(int repeats, Work work) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Run best;
        best.seconds = 1e30;
        for (int i = 0; i < repeats; ++i) {
            const auto t0 = Clock::now();
            ScanFigures f = work();
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            if (s < best.seconds) best.seconds = s;
            // The figures are those of the last repeat, while `seconds` is that of the fastest.
            best.figures = f;
        }
        // `_exit` ends the child without flushing the stdio buffers or running the exit handlers
        // it inherited from the parent.
        if (write(fds[1], &best, sizeof best) != sizeof best) _exit(1);
        _exit(0);
    }
    // The parent has to drop its own write end: otherwise the read below would wait forever,
    // instead of meeting the end of the pipe, if the child died before writing.
    close(fds[1]);
    Run r;
    if (read(fds[0], &r, sizeof r) != sizeof r) r.seconds = -1;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // `wait4` reports the usage of this one child, where `getrusage` would merge all children so
    // far. The peak is filled in after the read, which overwrites the whole of `r`.
    wait4(pid, &status, 0, &usage);
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

// Timed from before the fork until the process has ended, so program start-up is included, and run
// once rather than as the best of several.
Run Ffprobe(const char* path) {
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // `freopen` first flushes the stdout buffer copied by the fork, which is why `main`
        // empties that buffer before forking.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execlp("ffprobe", "ffprobe", "-v", "error", "-count_packets", "-show_entries",
               "stream=nb_read_packets", path, static_cast<char*>(nullptr));
        // Reached only when ffprobe could not be started; the parent sees the non-zero status and
        // sets `seconds` to -1.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.maxRssKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.seconds = -1;
    return r;
}

// GB/s of the page checksum over whole longest pages in memory, ours and libogg's, on this core.
void ChecksumSpeed() {
    // The longest page Ogg allows: 27 fixed header bytes, 255 lacing values and 255 segments of
    // 255 bytes, 65307 bytes in all.
    constexpr std::size_t kPage = 27 + 255 + 255 * 255;
    constexpr std::size_t kPages = 1024;  // 67 MB
    std::vector<unsigned char> data(kPage * kPages);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    const auto measure = [&](auto&& checksum) {
        double best = 1e30;
        for (int round = 0; round < 5; ++round) {
            const auto t0 = Clock::now();
            for (std::size_t p = 0; p < kPages; ++p) {
                // The header is the first 282 bytes (27 + 255) of each page's slot and the body
                // the remaining 65025; both point into `data`, nothing is copied.
                ogg_page page{data.data() + p * kPage, 27 + 255, data.data() + p * kPage + 282,
                              static_cast<long>(kPage - 282)};
                checksum(page);
            }
            // The best of five rounds counts, each over all 1024 pages.
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        return static_cast<double>(data.size()) / best / 1e9;
    };
    const double ours = measure([](ogg_page& p) { SetPageChecksum(p); });
    const double libogg = measure([](ogg_page& p) { ogg_page_checksum_set(&p); });
    std::printf("page checksum on one core: ours %.2f GB/s, libogg %.2f GB/s (%.1fx)\n", ours, libogg,
                ours / libogg);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    ChecksumSpeed();
    std::fflush(stdout);
    for (int i = 1; i < argc; ++i) {
        const char* path = argv[i];
        const double mb = static_cast<double>(FileSize(path)) / 1e6;
        WarmCache(path);
        const Run bare = InChild(5, [&] {
            ScanFigures f;
            f.packets = BareLibogg(path);
            f.ok = f.packets >= 0;
            return f;
        });
        const Run sequential = InChild(3, [&] { return Scan(path, OggScanOptions::Mode::Sequential); });
        const Run scan = InChild(5, [&] { return Scan(path, OggScanOptions::Mode::Automatic); });
        const Run probe = Ffprobe(path);
        std::printf("%s: %.1f MB, %u scan workers\n", path, mb, ParallelPageScan::WorkersForMachine());
        std::printf("  bare libogg loop   %8.0f MB/s  peak %6.1f MB\n", mb / bare.seconds,
                    bare.maxRssKb / 1024.0);
        // The ratio divides libogg's time by COgm's, so above 1 COgm is the faster: 0.2 s against
        // 0.1 s prints 2.000.
        std::printf("  COgm sequential    %8.0f MB/s  peak %6.1f MB  (%s)  ratio to libogg %.3f\n",
                    mb / sequential.seconds, sequential.maxRssKb / 1024.0,
                    sequential.figures.ok ? "ok" : "FAILED", bare.seconds / sequential.seconds);
        std::printf("  COgm parallel      %8.0f MB/s  peak %6.1f MB  (%s)  ratio to libogg %.3f\n",
                    mb / scan.seconds, scan.maxRssKb / 1024.0, scan.figures.ok ? "ok" : "FAILED",
                    bare.seconds / scan.seconds);
        if (probe.seconds > 0)
            std::printf("  ffprobe -count_packets %4.0f MB/s  peak %6.1f MB  ratio COgm/ffprobe %.2f\n",
                        mb / probe.seconds, probe.maxRssKb / 1024.0, probe.seconds / scan.seconds);
        else
            std::printf("  ffprobe -count_packets failed\n");
        const ScanFigures& f = scan.figures;
        // One byte per packet is taken off before dividing by the pages: 1000 pages, 5000 packets
        // and 29000 bytes give 24.0 bytes/page. The entry size printed at the end shows whether
        // one byte still holds. A file without pages prints 0.0.
        std::printf("  index: %lld pages, %lld packets, %lld bytes = %.1f bytes/page + packets at %zu byte\n",
                    f.pages, f.packets, f.indexBytes,
                    f.pages ? static_cast<double>(f.indexBytes - f.packets * 1) / f.pages : 0.0,
                    sizeof(OgmPacketIndexEntry));
        std::printf("  seconds: libogg %.4f, COgm sequential %.4f, COgm parallel %.4f, ffprobe %.4f\n",
                    bare.seconds, sequential.seconds, scan.seconds, probe.seconds);
        std::fflush(stdout);  // before the next fork, so that no child repeats the buffered text
    }
    return 0;
}
