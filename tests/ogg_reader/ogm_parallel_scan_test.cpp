// The parallel scan gives exactly what the sequential scan gives: the catalogue, the indexes, the scan's
// offsets and checked-pages record and the progress events, over the fixtures, damaged and cut copies of
// them and a corpus of randomly damaged variants, for several block sizes and worker counts (small blocks
// put many pages across block edges).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "ogg_codecs/page_checksum.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/parallel_page_scan.h"
#include "ogg_reader/parse_progress_sink.h"
#include "tests/ogg_reader/synthetic_ogg.h"
#include "tests/support/cpu_set.h"
#include "tests/support/ogg_fixtures.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Records the events a scan fires, in order, and can answer one of them with a cancel, so two
// scans can be compared event by event.
class ProgressLog : public ParseProgressSink {
  public:
    HRESULT FireProcessVideoFile(LONG id, LONG percent, SHORT* cancel) override {
        log << id << ':' << percent << ':' << *cancel << ' ';
        // The incoming cancel word is logged before it is overwritten. Events count from 1, so
        // cancelAt = 2 cancels on the second call, and the default -1 never matches.
        if (++events == cancelAt) *cancel = -1;
        return S_OK;
    }
    std::ostringstream log;
    int events = 0;
    int cancelAt = -1;
};

// One scan's results in comparable form. The text makes a mismatch readable in the test output,
// while the checked-pages record is compared as a value.
struct Outcome {
    std::string text;  // everything the scan published, written out
    OgmCheckedPages checked;
};

Outcome ScanWith(const std::string& path, const OggScanOptions& options, int cancelAt = -1) {
    // Declared before ogm, which is built over it, so it is also destroyed after ogm.
    OgmMediaInfo info;
    COgm ogm(info);
    ogm.SetScanOptions(options);
    ProgressLog sink;
    sink.cancelAt = cancelAt;
    std::ostringstream o;
    // A refused file still yields a fixed text, so the comparison also covers whether both modes
    // refuse the same file, for example when damage hits the first four bytes.
    if (!ogm.Open(path)) return {"not opened", {}};
    // A scan that fails or is cancelled does not return early: whatever it left in the catalogue
    // and indexes is written out and must match too.
    const bool parsed = ogm.Parse(&sink);
    o << "parsed " << parsed << "\nprogress " << sink.log.str() << "\n";
    o << "video " << info.GetVideoBytes() << ' ' << info.GetDuration() << ' ' << info.GetDurationBase() << ' '
      << info.GetDurationAnchor() << ' ' << info.GetLastTime() << ' ' << info.GetBitCount() << ' '
      << info.GetWidth() << 'x' << info.GetHeight() << ' ' << info.GetAspectX() << ':' << info.GetAspectY()
      << ' ' << info.GetFrameRate() << ' ' << info.GetVideoBitrate() << ' ' << info.GetFourCC() << ' '
      << info.GetBufferSize() << "\n";
    for (std::uint32_t i = 0; i < info.GetAudioTrackCount(); ++i) {
        const OgmAudioTrackInfo* a = info.GetAudioTrack(i);
        o << "audio " << a->GetChannels() << ' ' << a->GetBitrate() << ' ' << a->GetSampleRate() << ' '
          << a->GetDuration() << ' ' << a->GetByteCount() << ' ' << a->GetDurationBase() << ' '
          << a->GetDurationAnchor() << ' ' << a->GetLastTime() << ' ' << a->GetFormatTag() << ' '
          << a->GetBitsPerSample() << "\n";
    }
    for (std::uint32_t i = 0; i < info.GetTextTrackCount(); ++i) {
        const OgmTextTrackInfo* t = info.GetTextTrack(i);
        o << "text " << t->GetDuration() << ' ' << t->GetDurationBase() << ' ' << t->GetDurationAnchor()
          << ' ' << t->GetLastTime() << "\n";
    }
    o << "scan " << ogm.PageStart() << ' ' << ogm.PagePosition() << ' ' << ogm.StartOffset() << ' '
      << ogm.TextOffset() << ' ' << ogm.TextAnchor() << ' ' << ogm.FrameDuration() << ' ' << ogm.VideoSerial()
      << ' ' << ogm.Readers().size() << "\n";
    // Just the sizes of the three headers are written, so a difference in their bytes alone would
    // not show here.
    for (int i = 0; i < 3; ++i) o << "theora header " << i << ' ' << ogm.TheoraHeader(i).size() << "\n";
    for (const auto& [serial, packets] : ogm.PacketIndex()) {
        o << "packets " << serial << ':';
        // One digit per packet without separators, so the length of the run also gives the packet
        // count.
        for (const auto& p : packets) o << p.keyFlag;
        o << "\npages " << serial << ':';
        // Each entry reads time@position#first packet. The at() lookup throws if a serial with
        // packets has no page index, which fails the test.
        for (const auto& p : ogm.PageIndex().at(serial))
            o << ' ' << p.time << '@' << p.filePosition << '#' << p.firstPacket;
        o << "\n";
    }
    return {o.str(), ogm.CheckedPages()};
}

Bytes ReadFile(const std::string& path) {
    // Stream buffer iterators take the bytes raw, without skipping whitespace. A file that cannot
    // be read gives an empty result.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file in the program's own temporary folder: test programs of other builds run at the same time.
std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::string path = TempDir() + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a scan opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

const std::vector<OggScanOptions>& ParallelOptions() {
    using M = OggScanOptions::Mode;
    // Each entry is mode, workers, block size. An Ogg page has 27 fixed header bytes, so with
    // blocks of 27 a page with any segment must cross a block edge. The largest possible page is
    // 27 + 255 + 255 * 255 = 65307 bytes, which just fits in 65536.
    static const std::vector<OggScanOptions> options = {{M::Parallel, 1, 1000}, {M::Parallel, 3, 4096},
                                                        {M::Parallel, 2, 27},   {M::Parallel, 4, 65536},
                                                        {M::Parallel, 8, 0},    {M::Parallel, 2, 70001}};
    return options;
}

// Scans once sequentially, then once for each parallel setting against that single reference. The
// expectations do not abort, so every failing setting is reported with its worker count and block
// size.
void ExpectSameScans(const std::string& path, const std::string& what) {
    const Outcome reference = ScanWith(path, {OggScanOptions::Mode::Sequential, 0, 0});
    for (const OggScanOptions& options : ParallelOptions()) {
        const Outcome parallel = ScanWith(path, options);
        EXPECT_EQ(parallel.text, reference.text)
            << what << " with " << options.workers << " workers, blocks of " << options.blockSize;
        EXPECT_TRUE(parallel.checked == reference.checked)
            << what << " with " << options.workers << " workers, blocks of " << options.blockSize;
    }
}

std::vector<std::string> Fixtures() {
    return OggFixturePaths(KRELL_FIXTURE_DIR);
}

// Offsets of the pages of a clean file.
std::vector<std::size_t> PageOffsets(const Bytes& file) {
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at + 27 <= file.size();) {
        if (file[at] != 'O' || file[at + 1] != 'g' || file[at + 2] != 'g' || file[at + 3] != 'S') {
            ++at;
            continue;
        }
        // Byte 26 holds the number of lacing values, which follow the fixed header. With two of
        // them, 255 and 45, the page takes 27 + 2 + 300 = 329 bytes.
        std::size_t length = 27 + file[at + 26];
        // Keeps the lacing loop below from reading past the end. The body is not checked: a last
        // page with a cut body is still recorded, and the loop then ends because the offset has
        // passed the file size.
        if (length > file.size() - at) break;
        for (std::size_t i = 0; i < file[at + 26]; ++i) length += file[at + 27 + i];
        offsets.push_back(at);
        at += length;
    }
    return offsets;
}

TEST(ParallelScan, EqualsTheSequentialScanOnEveryFixture) {
    for (const std::string& path : Fixtures()) ExpectSameScans(path, path);
}

TEST(ParallelScan, EqualsTheSequentialScanOnDamagedAndCutFiles) {
    const Bytes clean = ReadFile(std::string(KRELL_FIXTURE_DIR) + "/ogm_xvid_mp3_vorbis_two_srt.ogm");
    const std::vector<std::size_t> pages = PageOffsets(clean);
    // The variants below index pages 5, 7, 10 and 12 directly, so the test must stop here if the
    // fixture yields too few.
    ASSERT_GT(pages.size(), 20u);
    struct Variant {
        std::string name;
        Bytes bytes;
    };
    std::vector<Variant> variants;
    // Cut inside a page, at a page edge, inside a header.
    for (const std::size_t cut :
         {clean.size() / 2, pages[pages.size() / 2], pages[10] + 13, clean.size() - 1})
        variants.push_back({"cut at " + std::to_string(cut), Bytes(clean.begin(), clean.begin() + cut)});
    // Junk between pages: zeros, capture patterns, a page header without its page.
    for (const std::size_t n : {1, 26, 27, 5000, 70000}) {
        // Counts 26 and 27 lie either side of the fixed header length, and 70000 zeros fill whole
        // blocks of 1000 and 4096 bytes in which no page starts.
        Bytes b(clean.begin(), clean.begin() + pages[7]);
        b.insert(b.end(), n, 0);
        b.insert(b.end(), clean.begin() + pages[7], clean.end());
        variants.push_back({std::to_string(n) + " zeros", b});
        Bytes p;
        // The count decides how the junk meets the real first page: 27 bytes end in a partial
        // "Ogg", 5000 in a full pattern. With one byte the file starts "OOgg", so both modes must
        // refuse to open it.
        for (std::size_t i = 0; i < n; ++i) p.push_back("OggS"[i % 4]);
        p.insert(p.end(), clean.begin(), clean.end());
        variants.push_back({std::to_string(n) + " pattern bytes in front", p});
    }
    {
        // A page header whose lacing claims more than the rest of the file holds: the scan ends there.
        Bytes b(clean.begin(), clean.begin() + pages[pages.size() - 3]);
        b.insert(b.end(), clean.begin() + pages[5], clean.begin() + pages[5] + 27);
        // The last copied byte is the segment count. With the 255 lacing values of 255 added next,
        // the header claims 65307 bytes in all.
        b.back() = 255;
        b.insert(b.end(), 255, 255);
        b.insert(b.end(), clean.begin() + pages[pages.size() - 3], clean.end());
        variants.push_back({"header claiming past the end", b});
    }
    {
        // A damaged page's checksum: the page is passed over.
        Bytes b = clean;
        b[pages[12] + 40] ^= 0xFF;
        variants.push_back({"flipped byte in a page", b});
    }
    for (const Variant& v : variants) {
        const std::string path = WriteFile("damaged.ogm", v.bytes);
        ExpectSameScans(path, v.name);
        std::remove(path.c_str());
    }
}

// Random damage: byte flips with and without the checksums made right again, stretches zeroed, pages
// dropped or repeated, junk with capture patterns, cuts.
TEST(ParallelScan, EqualsTheSequentialScanOnFuzzedVariants) {
    // The fixed seed makes every run produce the same variants from the same fixtures, so the
    // round number in a failure message is enough to reproduce it.
    std::mt19937 rng(17);
    const std::vector<std::string> fixtures = Fixtures();
    for (int round = 0; round < 60; ++round) {
        const std::string& source = fixtures[static_cast<std::size_t>(round) % fixtures.size()];
        Bytes b = ReadFile(source);
        const std::vector<std::size_t> pages = PageOffsets(b);
        const int edits = 1 + static_cast<int>(rng() % 6);
        // Stops editing once cuts have left 100 bytes or fewer. The file therefore never becomes
        // empty, which the modulo by its size relies on.
        for (int e = 0; e < edits && b.size() > 100; ++e) {
            const std::size_t at = rng() % b.size();
            switch (rng() % 6) {
                case 0:
                    // The mask is 1 to 255, never 0, so the byte really changes.
                    b[at] ^= static_cast<unsigned char>(1 + rng() % 255);
                    break;
                case 1: {
                    // A flip inside a page whose checksum is then set right, so the page still counts.
                    const std::size_t p = pages[rng() % pages.size()];
                    // The page offsets date from before the edits, so an earlier cut or insertion
                    // can leave p past the end or on bytes that are no header. The order matters:
                    // the segment count is read only once its byte is known to exist.
                    if (p + 27 > b.size() || p + 27 + b[p + 26] > b.size()) break;
                    const std::size_t header = 27 + b[p + 26];
                    std::size_t length = header;
                    for (std::size_t i = 27; i < header; ++i) length += b[p + i];
                    if (length > b.size() - p) break;
                    // The first five bytes, capture pattern and version, are spared. A flip in the
                    // segment count or lacing values makes the page claim another length than the
                    // span the checksum is computed over below.
                    b[p + 5 + rng() % (length - 5)] ^= static_cast<unsigned char>(1 + rng() % 255);
                    // The page points into b itself, split at the header length taken before the
                    // flip, so the checksum is set in the file's own bytes.
                    ogg_page page{b.data() + p, static_cast<long>(header), b.data() + p + header,
                                  static_cast<long>(length - header)};
                    SetPageChecksum(page);
                    break;
                }
                case 2:
                    std::fill(b.begin() + at, b.begin() + std::min(b.size(), at + rng() % 9000), 0);
                    break;
                case 3: {
                    Bytes junk(rng() % 3000);
                    // About a third of the bytes are 'O', giving the search for a capture pattern
                    // many false starts.
                    for (auto& x : junk) x = rng() % 3 == 0 ? 'O' : static_cast<unsigned char>(rng());
                    b.insert(b.begin() + at, junk.begin(), junk.end());
                    break;
                }
                case 4: {
                    // A stretch copied elsewhere: whole and broken pages out of place.
                    const std::size_t from = rng() % b.size();
                    const std::size_t n = std::min<std::size_t>(rng() % 20000, b.size() - from);
                    // Copied out first, because inserting a range of a vector into that same
                    // vector is undefined.
                    Bytes copy(b.begin() + from, b.begin() + from + n);
                    b.insert(b.begin() + at, copy.begin(), copy.end());
                    break;
                }
                case 5:
                    // Keeps at least one byte, since at may be 0.
                    b.resize(at + 1);
                    break;
            }
        }
        const std::string path = WriteFile("fuzzed.ogg", b);
        ExpectSameScans(path, source + " round " + std::to_string(round));
        std::remove(path.c_str());
    }
}

TEST(ParallelScan, CancelStopsAtTheSameEventAsTheSequentialScan) {
    const std::string path = std::string(KRELL_FIXTURE_DIR) + "/ogm_raw_rgb32.ogm";
    // Starts at 2 because the scan does not consult the answer to the first event.
    for (const int at : {2, 4, 6}) {
        const Outcome reference = ScanWith(path, {OggScanOptions::Mode::Sequential, 0, 0}, at);
        // Proves that the cancel took effect; otherwise the comparison would merely match two
        // complete scans.
        ASSERT_NE(reference.text.find("parsed 0"), std::string::npos);
        for (const OggScanOptions& options : ParallelOptions())
            EXPECT_EQ(ScanWith(path, options, at).text, reference.text) << "cancel at event " << at;
    }
}

}  // namespace

namespace {

// The scan runs one worker fewer than the CPUs the process may use (the calling thread stitches), up to its
// cap, and none on one CPU.
TEST(OgmParallelScan, WorkersFollowTheCpuSet) {
    const std::vector<int> allowed = AllowedCpus();
    ASSERT_FALSE(allowed.empty());
    // Tries sets of one, two and three CPUs, as far as the process has them, expecting 0, 1 and 2
    // workers.
    for (std::size_t count = 1; count <= std::min<std::size_t>(allowed.size(), 3); ++count) {
        // A value no expected result can equal, so a callback that never ran would show up.
        unsigned workers = 99;
        ASSERT_TRUE(RunOnCpus(std::span(allowed).first(count),
                              [&] { workers = ParallelPageScan::WorkersForMachine(); }));
        EXPECT_EQ(workers, count - 1) << count << " CPUs";
    }
}

}  // namespace
