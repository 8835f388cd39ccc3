#include "ogm_writer/file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <numeric>
#include <optional>
#include <thread>

#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/scratch_folders.h"
#include "tests/support/temporary_folder.h"

namespace {

using NFileWriter::CBufferedFileWriter;
using NFileWriter::CFileWriterError;
using NFileWriter::Origin;
using NFileWriter::Placement;
using ogm_test::ReadFile;

// Records every disk write; can cut a write short, as a kernel may.
class ObservedWriter : public CBufferedFileWriter {
  public:
    using CBufferedFileWriter::CBufferedFileWriter;
    std::vector<std::size_t> writes;        // sizes asked for
    std::optional<std::size_t> shortWrite;  // the next call writes at most this much

  protected:
    long long WriteToFile(int fd, const unsigned char* data, std::size_t size) override {
        writes.push_back(size);
        if (shortWrite) {
            size = std::min(size, *shortWrite);
            shortWrite.reset();
        }
        return CBufferedFileWriter::WriteToFile(fd, data, size);
    }
};

std::vector<unsigned char> Bytes(std::size_t n, unsigned start = 0) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(start + i);
    return v;
}

long long DiskSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

struct WriteCase {
    const char* name;
    std::vector<long long> writeSizes;
    std::vector<std::size_t> diskWrites;  // before Flush
    std::uint64_t pending;
};

class BufferedWriteTest : public testing::TestWithParam<WriteCase> {};

// With a capacity of 16: the buffer goes to disk only when it is full and more bytes arrive, in writes of the
// whole capacity; Flush writes the rest once.
TEST_P(BufferedWriteTest, DiskSeesWholeBuffersThenOneShortWrite) {
    const WriteCase& c = GetParam();
    TemporaryFolder dir;
    std::string path = dir.File("out.bin");
    std::vector<unsigned char> expected;
    {
        ObservedWriter w(path, 16);
        unsigned next = 0;
        for (long long size : c.writeSizes) {
            auto chunk = Bytes(size > 0 ? static_cast<std::size_t>(size) : 4, next);
            w.Write(chunk.data(), size);
            if (size > 0) {
                expected.insert(expected.end(), chunk.begin(), chunk.end());
                next += static_cast<unsigned>(size);
            }
        }
        EXPECT_EQ(w.writes, c.diskWrites);
        EXPECT_EQ(DiskSize(path), std::accumulate(c.diskWrites.begin(), c.diskWrites.end(), 0LL));
        std::uint64_t position = 99, size = 99;
        w.GetPosition(&position);
        w.GetSize(&size);
        EXPECT_EQ(position, expected.size());
        EXPECT_EQ(size, expected.size());

        std::size_t before = w.writes.size();
        w.Flush();
        if (c.pending > 0) {
            ASSERT_EQ(w.writes.size(), before + 1);
            EXPECT_EQ(w.writes.back(), c.pending);
        } else {
            EXPECT_EQ(w.writes.size(), before);  // an empty buffer writes nothing
        }
        EXPECT_EQ(DiskSize(path), static_cast<long long>(expected.size()));
    }
    EXPECT_EQ(ReadFile(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferedWriteTest,
                         testing::Values(WriteCase{"ZeroAndNegativeSizes", {0, -5}, {}, 0},
                                         WriteCase{"ExactlyCapacityStaysBuffered", {16}, {}, 16},
                                         WriteCase{"OneMoreByteWritesTheFullBuffer", {16, 1}, {16}, 1},
                                         WriteCase{"TwoAndAHalfCapacities", {40}, {16, 16}, 8},
                                         WriteCase{"ManySmallPieces", {5, 5, 5, 5, 5, 5, 5}, {16, 16}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BufferedFileWriter, DestructorWritesWhatIsBuffered) {
    TemporaryFolder dir;
    std::string path = dir.File("out.bin");
    auto data = Bytes(100);
    {
        CBufferedFileWriter w(path, 1000);
        w.Write(data.data(), 100);
        EXPECT_EQ(DiskSize(path), 0);
    }
    EXPECT_EQ(ReadFile(path), data);
}

TEST(BufferedFileWriter, CreationTruncatesAndFailsWithoutDirectory) {
    TemporaryFolder dir;
    std::string path = dir.File("out.bin");
    {
        CBufferedFileWriter w(path, 64);
        auto data = Bytes(50);
        w.Write(data.data(), 50);
    }
    {
        CBufferedFileWriter w(path, 64);
        EXPECT_EQ(DiskSize(path), 0);
        std::uint64_t position = 7;
        w.GetPosition(&position);
        EXPECT_EQ(position, 0u);
    }
    EXPECT_THROW(CBufferedFileWriter(dir.File("missing/out.bin"), 64), CFileWriterError);
}

TEST(BufferedFileWriter, SizeCountsBufferedBytesOnlyAtTheEnd) {
    TemporaryFolder dir;
    std::string path = dir.File("out.bin");
    CBufferedFileWriter w(path, 64);
    auto data = Bytes(30);
    w.Write(data.data(), 30);
    w.SetPosition(10, Origin::Begin);  // flushes first
    EXPECT_EQ(DiskSize(path), 30);
    w.Write(data.data(), 5);
    std::uint64_t position = 0, size = 0;
    w.GetPosition(&position);
    w.GetSize(&size);
    EXPECT_EQ(position, 15u);
    EXPECT_EQ(size, 30u);  // the pending bytes overwrite, they do not extend the file
    w.SetPosition(0, Origin::End);
    w.Write(data.data(), 4);
    w.GetSize(&size);
    EXPECT_EQ(size, 34u);
}

TEST(BufferedFileWriter, FullDiskFailsAtFlushAndTheDestructorSwallowsIt) {
    auto data = Bytes(100);
    {
        CBufferedFileWriter w("/dev/full", 1000);
        w.Write(data.data(), 100);  // buffered: no failure yet
        EXPECT_THROW(w.Flush(), CFileWriterError);
        std::uint64_t position = 0;
        w.GetPosition(&position);
        EXPECT_EQ(position, 100u);  // the bytes stay buffered
        EXPECT_THROW(w.Flush(), CFileWriterError);
    }  // must not throw
    SUCCEED();
}

TEST(BufferedFileWriter, FullDiskFailsAtTheWriteThatNeedsRoom) {
    CBufferedFileWriter w("/dev/full", 8);
    auto data = Bytes(8);
    w.Write(data.data(), 8);
    EXPECT_THROW(w.Write(data.data(), 1), CFileWriterError);
}

// A write the kernel completes only partly is continued for the rest.
TEST(BufferedFileWriter, PartialWritesAreContinued) {
    TemporaryFolder dir;
    std::string path = dir.File("out.bin");
    auto data = Bytes(20);
    {
        ObservedWriter w(path, 64);
        w.Write(data.data(), 20);
        w.shortWrite = 7;
        w.Flush();
        EXPECT_EQ((std::vector<std::size_t>{20, 13}), w.writes);
        EXPECT_EQ(DiskSize(path), 20);
    }
    EXPECT_EQ(ReadFile(path), data);
}

// After a partial write that then fails, the file is cut back to where the write-out began and every byte
// stays buffered, so the file never ends inside a write-out and a later flush completes it without
// duplicating anything.
TEST(BufferedFileWriter, FailureAfterAPartialWriteCutsTheFileBack) {
    TemporaryFolder dir;
    std::string path = dir.File("out.bin");
    auto data = Bytes(20);
    {
        // Cut the first call short, fail the second.
        class CutThenFail : public CBufferedFileWriter {
          public:
            using CBufferedFileWriter::CBufferedFileWriter;
            int calls = 0;
            bool failing = true;

          protected:
            long long WriteToFile(int fd, const unsigned char* d, std::size_t size) override {
                ++calls;
                if (failing && calls == 1) return CBufferedFileWriter::WriteToFile(fd, d, 6);
                if (failing && calls == 2) {
                    errno = EIO;
                    return -1;
                }
                return CBufferedFileWriter::WriteToFile(fd, d, size);
            }
        } w(path, 64);
        w.Write(data.data(), 20);
        EXPECT_THROW(w.Flush(), CFileWriterError);
        EXPECT_EQ(DiskSize(path), 0);
        EXPECT_TRUE(w.CanFinish());
        std::uint64_t position = 0;
        w.GetPosition(&position);
        EXPECT_EQ(position, 20u);
        w.failing = false;
        w.Flush();
    }
    EXPECT_EQ(ReadFile(path), data);
}

// A file written beside its name: the old file keeps the name, untouched, until the new one is committed,
// which then takes the name with the old file's permissions; a file given up leaves the old one and no
// trace.
TEST(BufferedFileWriter, ReplacesAnExistingFileOnlyWithACommittedOne) {
    for (const bool commit : {true, false}) {
        TemporaryFolder dir;
        const std::string path = dir.File("out.bin");
        const auto old = Bytes(10, 100);
        {
            CBufferedFileWriter previous(path, 64);
            previous.Write(old.data(), 10);
        }
        ::chmod(path.c_str(), 0640);
        auto data = Bytes(100);
        CBufferedFileWriter w(path, 64, Placement::kReplaceWhenComplete);
        EXPECT_TRUE(w.WritesBesideTheName());
        w.Write(data.data(), 100);
        w.Flush();
        EXPECT_EQ(ReadFile(path), old);
        const auto during = FolderEntries(dir.File(""));
        ASSERT_EQ(during.size(), 2u);
        EXPECT_EQ(during[0].rfind(".out.bin.", 0), 0u) << during[0];
        if (commit) {
            w.Commit();
            EXPECT_EQ(ReadFile(path), data);
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u);
        } else {
            w.Abandon();
            EXPECT_EQ(ReadFile(path), old);
        }
        EXPECT_EQ(FolderEntries(dir.File("")), std::vector<std::string>{"out.bin"});
    }
}

// A target that exists but cannot be written is refused at construction, before anything is created.
TEST(BufferedFileWriter, AnUnwritableTargetIsRefusedAtConstruction) {
    TemporaryFolder dir;
    std::filesystem::create_directory(dir.File("folder"));
    EXPECT_THROW(CBufferedFileWriter(dir.File("folder"), 64, Placement::kReplaceWhenComplete),
                 CFileWriterError);
    EXPECT_EQ(FolderEntries(dir.File("")), std::vector<std::string>{"folder"});
}

// A name that is a symbolic link (absolute, relative, a chain, or one whose file does not exist yet) is
// followed: the new file is written beside the file the link points to and replaces it there when it is
// complete; the link stays a link, and a file given up leaves the old file as it was.
TEST(BufferedFileWriter, LinksAreFollowedAndTheirFileReplacedWhenComplete) {
    struct Case {
        const char* name;
        const char* link;    // the link's text, relative to the folder unless absolute
        const char* second;  // a second link the first one points to, or null
        bool fileExists;
    };
    const Case cases[] = {{"absolute", nullptr, nullptr, true},
                          {"relative", "sub/real.bin", nullptr, true},
                          {"chain", "second.bin", "sub/real.bin", true},
                          {"dangling", "sub/real.bin", nullptr, false}};
    const auto old = Bytes(5), data = Bytes(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        std::filesystem::create_directory(dir.File("sub"));
        const std::string real = dir.File("sub/real.bin"), link = dir.File("link.bin");
        if (c.fileExists) CBufferedFileWriter(real, 64).Write(old.data(), 5);
        if (c.second) std::filesystem::create_symlink(c.second, dir.File(c.link));
        std::filesystem::create_symlink(c.link ? c.link : real, link);
        {
            CBufferedFileWriter w(link, 64, Placement::kReplaceWhenComplete);
            EXPECT_TRUE(w.WritesBesideTheName());
            w.Write(data.data(), 40);
            w.Abandon();
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::exists(real), c.fileExists);
        if (c.fileExists) {
            EXPECT_EQ(ReadFile(real), old);
        }
        EXPECT_EQ(FolderEntries(dir.File("sub")),
                  c.fileExists ? std::vector<std::string>{"real.bin"} : std::vector<std::string>{});
        {
            CBufferedFileWriter w(link, 64, Placement::kReplaceWhenComplete);
            w.Write(data.data(), 40);
            w.Commit();
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(ReadFile(real), data);
        EXPECT_EQ(FolderEntries(dir.File("sub")), std::vector<std::string>{"real.bin"});
    }
}

// Outputs that are not regular files, and names of devices and descriptors (/dev/stdout even when it leads
// to a regular file), are written in place.
TEST(BufferedFileWriter, PipesDevicesAndDescriptorsAreWrittenInPlace) {
    TemporaryFolder dir;
    auto data = Bytes(40);
    {
        CBufferedFileWriter w("/dev/null", 64, Placement::kReplaceWhenComplete);
        EXPECT_FALSE(w.WritesBesideTheName());
        EXPECT_FALSE(w.CanRewrite());
        w.Write(data.data(), 40);
        w.Commit();
    }
    const std::string real = dir.File("real.bin");
    { CBufferedFileWriter(real, 64).Write(data.data(), 5); }
    {
        const int fd = ::open(real.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        CBufferedFileWriter w("/proc/self/fd/" + std::to_string(fd), 64, Placement::kReplaceWhenComplete);
        EXPECT_FALSE(w.WritesBesideTheName());
        w.Write(data.data(), 40);
        w.Commit();
        ::close(fd);
    }
    EXPECT_EQ(ReadFile(real).size(), 40u);  // truncated on open, as a shell's > would have
    EXPECT_EQ(FolderEntries(dir.File("")), std::vector<std::string>{"real.bin"});

    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<unsigned char> received;
    std::jthread reader([&] { received = ReadFile(fifo); });
    {
        CBufferedFileWriter w(fifo, 16, Placement::kReplaceWhenComplete);
        EXPECT_FALSE(w.WritesBesideTheName());
        w.Write(data.data(), 40);
        w.Commit();
    }
    reader.join();
    EXPECT_EQ(received, data);
}

}  // namespace
