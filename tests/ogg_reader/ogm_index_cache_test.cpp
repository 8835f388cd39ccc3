// The index cache: a reopen takes what the scan found (catalogue, indexes, headers, progress, every packet
// the readers give) exactly; a damaged entry, an entry of another layout and a file changed since are found
// out and the file is scanned again; the folder keeps to its size bound, dropping the entries used longest
// ago first.
#include "ogg_reader/ogm_index_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "ogg_codecs/page_checksum.h"
#include "ogg_reader/index_cache_folder.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/ogm_stream_reader.h"
#include "ogg_reader/parse_progress_sink.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/temporary_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class ProgressLog : public ParseProgressSink {
  public:
    HRESULT FireProcessVideoFile(LONG id, LONG percent, SHORT* cancel) override {
        EXPECT_EQ(id, 1);
        percents.push_back(percent);
        if (static_cast<int>(percents.size()) == cancelAt) *cancel = -1;
        return S_OK;
    }
    std::vector<LONG> percents;
    int cancelAt = -1;
};

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives the file the modification time it had (or an hour ago): long enough ago for its scan to be stored.
void SetModified(const std::string& path, timespec when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
timespec AnHourAgo() {
    return timespec{::time(nullptr) - 3600, 123456789};
}
timespec Modified(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

struct Opened {
    bool parsed = false;
    bool restored = false;
    std::size_t readers = 0;
    std::vector<LONG> progress;
    std::string text;  // everything else the reader published, written out
};

// Opens and parses `path` (with the cache in `folder` when it is not empty) and writes down every result a
// caller of COgm can see, including every packet each stream's reader delivers and what a seek to the middle
// of each stream gives.
Opened OpenWith(const std::string& path, const std::string& folder, int cancelAt = -1) {
    OgmMediaInfo info;
    COgm ogm(info);
    if (!folder.empty()) ogm.SetIndexCache(OgmIndexCache(IndexCacheFolder(folder)));
    ProgressLog sink;
    sink.cancelAt = cancelAt;
    Opened result;
    if (!ogm.Open(path)) return result;
    result.parsed = ogm.Parse(&sink);
    result.restored = ogm.RestoredFromIndexCache();
    result.readers = ogm.Readers().size();
    std::ostringstream o;
    result.progress = sink.percents;
    o << "parsed " << result.parsed << "\n";
    o << "video " << info.GetVideoBytes() << ' ' << info.GetLargestVideoPayload() << ' ' << info.GetDuration()
      << ' ' << info.GetDurationBase() << ' ' << info.GetDurationAnchor() << ' ' << info.GetLastTime() << ' '
      << info.GetBitCount() << ' ' << info.GetWidth() << 'x' << info.GetHeight() << ' ' << info.GetAspectX()
      << ':' << info.GetAspectY() << ' ' << info.GetFrameRate() << ' ' << info.GetVideoBitrate() << ' '
      << info.GetFourCC() << ' ' << info.GetBufferSize() << "\n";
    for (std::uint32_t i = 0; i < info.GetAudioTrackCount(); ++i) {
        const OgmAudioTrackInfo* a = info.GetAudioTrack(i);
        o << "audio " << a->GetChannels() << ' ' << a->GetBlockAlign() << ' ' << a->GetPayloadSizeDivisor()
          << ' ' << a->GetBitrate() << ' ' << a->GetSampleRate() << ' ' << a->GetDuration() << ' '
          << a->GetByteCount() << ' ' << a->GetDurationBase() << ' ' << a->GetDurationAnchor() << ' '
          << a->GetLastTime() << ' ' << a->GetFormatTag() << ' ' << a->GetBitsPerSample() << ' '
          << a->IsVorbis() << ' ' << a->GetCodecPrivate().size() << ' ' << a->GetStartTrim() << ' '
          << a->GetLastGranule() << ' ' << a->GetSeekPreRoll() << ' ' << a->GetStartSample() << "\n";
        for (const OgmAudioLink& link : a->GetLinks())
            o << "link " << link.serial << ' ' << link.firstPacket << ' ' << link.start << ' '
              << link.startTrim << ' ' << link.lastGranule << ' ' << link.codecPrivate.size() << "\n";
    }
    for (std::uint32_t i = 0; i < info.GetTextTrackCount(); ++i) {
        const OgmTextTrackInfo* t = info.GetTextTrack(i);
        o << "text " << t->GetDuration() << ' ' << t->GetDurationBase() << ' ' << t->GetDurationAnchor()
          << ' ' << t->GetLastTime() << "\n";
    }
    for (const OgmSkippedStream& s : info.GetSkippedStreams())
        o << "skipped " << s.serial << ' ' << static_cast<int>(s.codec) << ' ' << static_cast<int>(s.reason)
          << "\n";
    for (const OgmDamageReport::Entry& e : ogm.Damage().Entries())
        o << "damage " << static_cast<int>(e.kind) << ' ' << e.offset << ' ' << e.serial << ' ' << e.time
          << ' ' << e.amount << "\n";
    for (const OgmDamageReport::Total& t : ogm.Damage().Totals())
        o << "damage total " << t.count << ' ' << t.amount << "\n";
    std::uint32_t numerator = 0, denominator = 0;
    const bool rate = ogm.TheoraFrameRate(&numerator, &denominator);
    o << "scan " << ogm.PageStart() << ' ' << ogm.PagePosition() << ' ' << ogm.StartOffset() << ' '
      << ogm.TextOffset() << ' ' << ogm.TextAnchor() << ' ' << ogm.FrameDuration() << ' ' << ogm.VideoSerial()
      << ' ' << ogm.HasVideo() << ogm.HasUnsupportedVideo() << ogm.IsTheora() << ' ' << ogm.GranuleShift()
      << ' ' << rate << ' ' << numerator << '/' << denominator << ' ' << ogm.Readers().size() << "\n";
    for (std::int32_t s : ogm.AudioSerials()) o << "audio serial " << s << "\n";
    for (std::int32_t s : ogm.TextSerials()) o << "text serial " << s << "\n";
    for (std::int32_t s : ogm.StreamOrder()) o << "stream " << s << "\n";
    for (int i = 0; i < 3; ++i) {
        const auto& h = ogm.TheoraHeader(i);
        o << "theora header " << i << ' ' << OggCrc32(0, h.data(), h.size()) << ' ' << h.size() << "\n";
    }
    for (const auto& [serial, packets] : ogm.PacketIndex()) {
        o << "packets " << serial << ':';
        for (const auto& p : packets) o << ' ' << p.keyFlag << '/' << p.slots;
        o << "\npages " << serial << ':';
        for (const auto& p : ogm.PageIndex().at(serial))
            o << ' ' << p.time << '@' << p.filePosition << '#' << p.firstPacket;
        if (const CommentHeader* comments = ogm.Comments(serial)) {
            o << "\ncomments " << comments->vendor;
            for (const std::string& entry : comments->comments) o << " | " << entry;
        }
        o << "\n";
    }
    const auto readAll = [&](OgmStreamReader& reader, int limit) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        for (int n = 0; n < limit; ++n) {
            const std::uint32_t size = reader.ReadPacket(&data, &key, &got);
            if (!got) break;
            o << ' ' << size << (size ? key : 0) << '@' << reader.StartTime() << '-' << reader.EndTime()
              << '=' << (size ? OggCrc32(0, data, size) : 0);
        }
        o << "\n";
    };
    for (const auto& reader : ogm.Readers()) {
        o << "stream " << reader->Serial() << ':';
        readAll(*reader, 1 << 20);
        const std::int64_t middle = reader->EndTime() / 2;
        o << "seek " << reader->Seek(middle) << ':';
        readAll(*reader, 3);
    }
    result.text = o.str();
    return result;
}

class IndexCacheTest : public ::testing::Test {
  protected:
    // A copy of the fixture modified an hour ago.
    std::string Copy(const std::string& fixture) {
        const std::string path = dir.File(fixture);
        std::filesystem::copy_file(std::string(KRELL_FIXTURE_DIR) + "/" + fixture, path,
                                   std::filesystem::copy_options::overwrite_existing);
        SetModified(path, AnHourAgo());
        return path;
    }
    std::string EntryOf(const std::string& path) {
        const int descriptor = ::open(path.c_str(), O_RDONLY);
        const auto identity = OgmIndexCache::Identify(descriptor);
        ::close(descriptor);
        return identity ? folder + "/" + OgmIndexCache::EntryName(*identity) : std::string();
    }

    TemporaryFolder dir{"krell-index-cache"};
    std::string folder = dir.File("cache");
};

std::vector<std::string> Fixtures() {
    return OggFixtureNames(KRELL_FIXTURE_DIR);
}

// The progress events of a reopen: the scan's first and its last.
std::vector<LONG> JumpToTheEnd(const std::vector<LONG>& scan) {
    if (scan.size() < 2) return scan;
    return {scan.front(), scan.back()};
}

TEST_F(IndexCacheTest, AReopenGivesExactlyWhatTheScanGaveOnEveryFixture) {
    for (const std::string& fixture : Fixtures()) {
        SCOPED_TRACE(fixture);
        const std::string path = Copy(fixture);
        const Opened scanned = OpenWith(path, "");
        ASSERT_TRUE(scanned.parsed);
        const Opened first = OpenWith(path, folder);
        EXPECT_FALSE(first.restored);
        EXPECT_EQ(first.text, scanned.text);
        ASSERT_TRUE(std::filesystem::exists(EntryOf(path))) << "the scan stored its indexes";
        EXPECT_EQ(first.progress, scanned.progress);
        const Opened again = OpenWith(path, folder);
        EXPECT_TRUE(again.restored);
        EXPECT_EQ(again.text, scanned.text);
        EXPECT_EQ(again.progress, JumpToTheEnd(scanned.progress));
    }
}

TEST_F(IndexCacheTest, ACancelOnTheLastProgressEventCancelsAReopenToo) {
    const std::string path = Copy("ogm_xvid_bframes_mp3.ogm");
    const Opened scanned = OpenWith(path, folder);
    ASSERT_TRUE(scanned.parsed);
    ASSERT_GT(scanned.progress.size(), 2u);
    const Opened cancelled = OpenWith(path, folder, 2);
    EXPECT_TRUE(cancelled.restored);
    EXPECT_FALSE(cancelled.parsed);
    EXPECT_EQ(cancelled.readers, 0u);
    EXPECT_EQ(cancelled.progress, JumpToTheEnd(scanned.progress));
}

// What a change does to the entry or the file, after the first open stored the entry.
struct Damage {
    const char* name;
    std::function<void(const std::string& entry, const std::string& file)> apply;
    bool entryRewritten;  // the scan that finds it out stores a sound entry again
};

// Sets a byte of the entry's body and puts a matching checksum in the header: damage that only the checks
// on the contents can find.
void ForgeBody(const std::string& entry, std::size_t at, std::uint8_t value) {
    Bytes bytes = ReadBytes(entry);
    ASSERT_GT(bytes.size(), 24 + at);
    bytes[24 + at] = value;
    const std::uint32_t crc = OggCrc32(0, bytes.data() + 24, bytes.size() - 24);
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    WriteBytes(entry, bytes);
}

// Changes the file's bytes at `at` (from the end when negative) and puts its modification time back.
void ChangeFileKeepingTime(const std::string& file, std::int64_t at) {
    const timespec was = Modified(file);
    Bytes bytes = ReadBytes(file);
    const std::size_t i =
        at < 0 ? bytes.size() - static_cast<std::size_t>(-at) : static_cast<std::size_t>(at);
    bytes[i] ^= 0x5A;
    WriteBytes(file, bytes);
    SetModified(file, was);
}

TEST_F(IndexCacheTest, DamageToTheEntryOrAChangedFileIsFoundAndTheFileScannedAgain) {
    const std::vector<Damage> damages = {
        {"entry byte flipped",
         [](const std::string& entry, const std::string&) {
             Bytes b = ReadBytes(entry);
             b[b.size() / 2] ^= 0x01;
             WriteBytes(entry, b);
         },
         true},
        {"entry cut short",
         [](const std::string& entry, const std::string&) {
             Bytes b = ReadBytes(entry);
             b.resize(b.size() / 2);
             WriteBytes(entry, b);
         },
         true},
        {"entry of another version",
         [](const std::string& entry, const std::string&) {
             Bytes b = ReadBytes(entry);
             b[8] ^= 0x02;
             WriteBytes(entry, b);
         },
         true},
        {"entry body one byte short, checksum and length made to match",
         [](const std::string& entry, const std::string&) {
             Bytes b = ReadBytes(entry);
             b.pop_back();
             const std::uint64_t length = b.size() - 24;
             for (int i = 0; i < 8; ++i) b[16 + i] = static_cast<std::uint8_t>(length >> (8 * i));
             const std::uint32_t crc = OggCrc32(0, b.data() + 24, length);
             for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
             WriteBytes(entry, b);
         },
         true},
        // The top byte of the first page's length (bytes 64-67 of the body, after the build ID's length and
        // 20 bytes and the file's identity): a length far beyond the entry, the checksum matching.
        {"entry with a length beyond its end, checksum matching",
         [](const std::string& entry, const std::string&) { ForgeBody(entry, 67, 0xFF); }, true},
        // The first byte of the build ID (byte 4 of the body): an entry another build of the scan wrote.
        {"entry written by another build, checksum matching",
         [](const std::string& entry, const std::string&) {
             ForgeBody(entry, 4, static_cast<std::uint8_t>(ReadBytes(entry)[24 + 4] ^ 0x01));
         },
         true},
        {"entry that is a link",
         [](const std::string& entry, const std::string& file) {
             const std::string moved = entry + ".elsewhere";
             std::filesystem::rename(entry, moved);
             std::filesystem::create_symlink(moved, entry);
             (void)file;
         },
         true},
        {"last page changed, modification time put back",
         [](const std::string&, const std::string& file) { ChangeFileKeepingTime(file, -1); }, true},
        {"first page changed, modification time put back",
         [](const std::string&, const std::string& file) { ChangeFileKeepingTime(file, 30); }, true},
        {"file cut short",
         [](const std::string&, const std::string& file) {
             const timespec was = Modified(file);
             std::filesystem::resize_file(file, std::filesystem::file_size(file) - 1000);
             SetModified(file, was);
         },
         true},
        {"file touched",
         [](const std::string&, const std::string& file) {
             SetModified(file, timespec{::time(nullptr) - 1800, 0});
         },
         true},
        {"file modified just now",
         [](const std::string&, const std::string& file) {
             ChangeFileKeepingTime(file, 100);
             SetModified(file, timespec{::time(nullptr), 0});
         },
         false},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::filesystem::remove_all(folder);
        const std::string path = Copy("ogm_xvid_bframes_mp3.ogm");
        ASSERT_FALSE(OpenWith(path, folder).restored);
        const std::string entry = EntryOf(path);
        ASSERT_TRUE(std::filesystem::exists(entry));
        d.apply(entry, path);

        const Opened scanned = OpenWith(path, "");
        const Opened found = OpenWith(path, folder);
        EXPECT_FALSE(found.restored);
        EXPECT_EQ(found.text, scanned.text);
        EXPECT_EQ(found.progress, scanned.progress);
        const Opened after = OpenWith(path, folder);
        EXPECT_EQ(after.restored, d.entryRewritten);
        EXPECT_EQ(after.text, scanned.text);
    }
}

// Entries whose checksum holds but whose contents do not come from a scan (any one byte of the body set to
// another value): the open never fails or crashes, and one that is not taken leaves the file scanned as
// without a cache. An entry that names another file, or other first or last pages, is never taken.
TEST_F(IndexCacheTest, ForgedEntriesWithMatchingChecksumsAreReadSafely) {
    const std::string path = Copy("ogm_xvid_mp3_srt.ogm");
    const Opened scanned = OpenWith(path, "");
    ASSERT_FALSE(OpenWith(path, folder).restored);
    const std::string entry = EntryOf(path);
    const Bytes original = ReadBytes(entry);
    ASSERT_GT(original.size(), 24u + 4u);
    // The body begins with the build ID (its length and bytes), the file's identity (40 bytes) and its first
    // and last pages.
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t{original[at]} | std::uint32_t{original[at + 1]} << 8 |
               std::uint32_t{original[at + 2]} << 16 | std::uint32_t{original[at + 3]} << 24;
    };
    const std::size_t identity = 4 + le32(24);
    ASSERT_GT(original.size(), 24u + identity + 40u);
    const std::size_t firstPage = identity + 40 + 4, firstLength = le32(24 + identity + 40);
    const std::size_t lastPage = firstPage + firstLength + 8 + 4, lastLength = le32(24 + lastPage - 4);
    const std::size_t landmarksEnd = lastPage + lastLength;
    const std::size_t body = original.size() - 24;
    ASSERT_LT(landmarksEnd, body);
    int taken = 0;
    for (std::size_t at = 0; at < body; ++at) {
        // Within the pages' bytes every 64th byte is enough: any change there is a mismatch.
        if (at >= firstPage && at < landmarksEnd && at % 64 != 0) continue;
        for (const std::uint8_t value :
             {std::uint8_t{0xFF}, static_cast<std::uint8_t>(original[24 + at] ^ 0x01)}) {
            if (value == original[24 + at]) continue;
            WriteBytes(entry, original);
            ForgeBody(entry, at, value);
            const Opened found = OpenWith(path, folder);
            const std::string where = "byte " + std::to_string(at) + " = " + std::to_string(value);
            ASSERT_TRUE(found.parsed) << where;
            if (at < landmarksEnd) {
                ASSERT_FALSE(found.restored) << where;
            }
            if (!found.restored) {
                ASSERT_EQ(found.text, scanned.text) << where;
            }
            taken += found.restored;
        }
    }
    // Most of the body is numbers that no check can tell from others: those entries are taken.
    EXPECT_GT(taken, 0);
}

TEST(IndexCacheFolderTest, KeepsToItsBoundDroppingTheEntriesUsedLongestAgo) {
    const TemporaryFolder scratch("krell-index-folder");
    const std::string path = scratch.File("made/on/first/write");
    const IndexCacheFolder folder(path, 3000);
    const std::string suffix = IndexCacheFolder::kEntrySuffix;
    const Bytes kilobyte(1000, 7);
    ASSERT_TRUE(folder.Write("a" + suffix, kilobyte));
    ASSERT_TRUE(folder.Write("b" + suffix, kilobyte));
    ASSERT_TRUE(folder.Write("c" + suffix, kilobyte));
    // Ages of their own, a read making "a" the one used last.
    const auto age = [&](const std::string& name, std::time_t ago) {
        SetModified(path + "/" + name + suffix, timespec{::time(nullptr) - ago, 0});
    };
    age("a", 300);
    age("b", 200);
    age("c", 100);
    ASSERT_TRUE(folder.Read("a" + suffix).has_value());
    EXPECT_EQ(*folder.Read("a" + suffix), kilobyte);

    ASSERT_TRUE(folder.Write("d" + suffix, kilobyte));
    EXPECT_FALSE(folder.Read("b" + suffix)) << "the entry used longest ago goes first";
    EXPECT_TRUE(folder.Read("a" + suffix));
    EXPECT_TRUE(folder.Read("c" + suffix));
    EXPECT_TRUE(folder.Read("d" + suffix));

    // An entry over the bound on its own is not written and the others stay.
    EXPECT_FALSE(folder.Write("e" + suffix, Bytes(3001, 1)));
    EXPECT_FALSE(folder.Read("e" + suffix));
    EXPECT_TRUE(folder.Read("d" + suffix));
    // Two kilobytes push out the two used longest ago; the total stays within the bound.
    age("a", 50);
    age("c", 40);
    age("d", 30);
    ASSERT_TRUE(folder.Write("f" + suffix, Bytes(2000, 2)));
    std::uint64_t total = 0;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(path)) {
        total += std::filesystem::file_size(e.path());
        left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"d" + suffix, "f" + suffix}))
        << "no temporary file is left either";
    EXPECT_LE(total, 3000u);
}

TEST(IndexCacheFolderTest, TheUserFolderFollowsXdgCacheHomeThenHome) {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedXdg = xdg ? xdg : "", savedHome = home ? home : "";
    setenv("XDG_CACHE_HOME", "/tmp/somewhere", 1);
    EXPECT_EQ(IndexCacheFolder::UserFolder(), "/tmp/somewhere/krell-ogmfile3");
    setenv("XDG_CACHE_HOME", "relative/path", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(IndexCacheFolder::UserFolder(), "/home/someone/.cache/krell-ogmfile3");
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(IndexCacheFolder::UserFolder(), "/home/someone/.cache/krell-ogmfile3");
    unsetenv("HOME");
    EXPECT_EQ(IndexCacheFolder::UserFolder(), "");
    if (xdg) setenv("XDG_CACHE_HOME", savedXdg.c_str(), 1);
    if (home) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
