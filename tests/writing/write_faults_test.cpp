// Write faults through the component: a missing or read-only folder, a device that refuses every byte, a
// small file system that fills in the middle of the file (freed again before a second CloseFile, or not),
// FIFOs read to the end or left early. Each failure gives "File access error." with the system's reason in
// parentheses and the Status it documents, never a torn page, an object that serves the next file, and an
// existing target left as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "component/ogm_file_extension.h"
#include "platform/bstr.h"
#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/scratch_folders.h"
#include "tests/support/temporary_folder.h"
#include "writing_test_support.h"

namespace {

constexpr HRESULT kFileAccess = static_cast<HRESULT>(0x80040303);
const std::string kOldContent = "the file that was there before";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class WriteFaultTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearErrorInfo(); }

    // Creates `path` for a Theora stream in compressed mode and writes `frames` frames of `frameBytes` bytes
    // (noise: the page layer does not look inside), expecting every call to succeed.
    void CreateAndWriteFrames(const std::string& path, int frames, std::size_t frameBytes) {
        WriteRequest request;
        request.video = true;
        PutFormats(component_.Get(), request);
        ASSERT_EQ(Create(component_.Get(), path), S_OK) << TakeErrorDescription();
        ASSERT_EQ(component_->put_CompressedVideo(VARIANT_TRUE), S_OK);
        std::vector<BYTE> bytes(frameBytes);
        for (int i = 0; i < frames; ++i) {
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<BYTE>((k * 131 + i * 7) >> 3);
            auto frame = MakeCompressedFrame(bytes, i % 50 == 0, i * 40.0, 40.0);
            ASSERT_EQ(component_->WriteVideo(frame.Get()), S_OK) << "frame " << i;
        }
    }

    // The object takes the next file after a failure.
    void ExpectTheNextFileIsWritten() {
        EXPECT_EQ(StatusOf(component_.Get()), 0);
        ASSERT_EQ(component_->put_CompressedVideo(VARIANT_FALSE), S_OK);
        WriteRequest request;
        request.video = true;
        request.frames = 5;
        const std::string next = dir_.File("next.ogg");
        ASSERT_NO_FATAL_FAILURE(WriteWholeFile(component_.Get(), next, request));
        EXPECT_EQ(ReadStreams(next).size(), 1u);
    }

    TemporaryFolder dir_;
    ComPtr<IOGMFile3> component_ = NewComponent();
};

TEST_F(WriteFaultTest, FoldersThatCannotTakeTheFileFailAtCreate) {
    // A missing folder, and a path below a regular file.
    WriteText(dir_.File("plain"), kOldContent);
    const std::pair<std::string, std::string> cases[] = {
        {dir_.File("no/such/folder/out.ogg"), "File access error. (No such file or directory)"},
        {dir_.File("plain/out.ogg"), "File access error. (Not a directory)"},
        {dir_.File(""), "File access error. (Is a directory)"}};
    for (const auto& [path, message] : cases) {
        WriteRequest request;
        request.video = true;
        PutFormats(component_.Get(), request);
        EXPECT_EQ(Create(component_.Get(), path), kFileAccess) << path;
        EXPECT_EQ(TakeErrorDescription(), message);
        EXPECT_EQ(StatusOf(component_.Get()), 0);
    }
    EXPECT_EQ(FolderEntries(dir_.File("")), std::vector<std::string>{"plain"});
    ExpectTheNextFileIsWritten();
}

// A read-only folder: root may write anywhere permissions allow, so the folder is a tmpfs remounted
// read-only, holding an existing target; without mounting, /proc, whose top folder takes no new files.
TEST_F(WriteFaultTest, ReadOnlyFolderFailsAtCreateAndKeepsTheTarget) {
    ScopedTmpfs tmpfs(dir_.File("ro"), "size=1m");
    std::string target = "/proc/krell-write-fault.ogg";
    if (tmpfs.Mounted()) {
        target = dir_.File("ro/out.ogg");
        WriteText(target, kOldContent);
        ASSERT_TRUE(tmpfs.RemountReadOnly());
    }
    WriteRequest request;
    request.video = true;
    PutFormats(component_.Get(), request);
    EXPECT_EQ(Create(component_.Get(), target), kFileAccess);
    const std::string message = TakeErrorDescription();
    if (tmpfs.Mounted()) {
        EXPECT_EQ(message, "File access error. (Read-only file system)");
    }
    EXPECT_EQ(StatusOf(component_.Get()), 0);
    if (tmpfs.Mounted()) {
        EXPECT_EQ(ReadText(target), kOldContent);
        EXPECT_EQ(FolderEntries(dir_.File("ro")), std::vector<std::string>{"out.ogg"});
    } else {
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    ExpectTheNextFileIsWritten();
}

// /dev/full refuses every byte: the file can never be finished, so the first CloseFile gives it up.
TEST_F(WriteFaultTest, DeviceThatRefusesEveryByteIsGivenUpAtTheFirstClose) {
    ASSERT_NO_FATAL_FAILURE(CreateAndWriteFrames("/dev/full", 300, 50000));  // past the 10 MiB buffer
    EXPECT_EQ(component_->CloseFile(), kFileAccess);
    EXPECT_EQ(TakeErrorDescription(), "File access error. (No space left on device)");
    EXPECT_EQ(StatusOf(component_.Get()), 0);
    EXPECT_EQ(component_->CloseFile(), S_OK);
    ExpectTheNextFileIsWritten();
}

// A file system that fills in the middle of the file (12.5 MB of frames, 8 MiB free): writing goes on, the
// pages wait, and the first CloseFile fails with Status 2, leaving only whole pages on disk. Freed before
// the second CloseFile, the file is finished with every frame and replaces the target; not freed, the second
// CloseFile gives it up and the target stays as it was.
TEST_F(WriteFaultTest, FullFileSystemKeepsThePagesUntilItIsFreedOrGivenUp) {
    for (const bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "freed" : "not freed");
        const std::string folder = dir_.File(freed ? "freed" : "full");
        ScopedTmpfs tmpfs(folder, "size=16m");
        if (!tmpfs.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        const std::string target = folder + "/out.ogg", filler = folder + "/filler";
        WriteText(target, kOldContent);
        WriteText(filler, std::string(8 << 20, 'x'));
        constexpr int kFrames = 250;
        ASSERT_NO_FATAL_FAILURE(CreateAndWriteFrames(target, kFrames, 50000));

        EXPECT_EQ(component_->CloseFile(), kFileAccess);
        EXPECT_EQ(TakeErrorDescription(), "File access error. (No space left on device)");
        EXPECT_EQ(StatusOf(component_.Get()), 2);
        EXPECT_EQ(ReadText(target), kOldContent);
        // The file being written holds whole pages only.
        std::vector<std::string> names = FolderEntries(folder);
        ASSERT_EQ(names.size(), 3u);
        const std::string partial = folder + "/" + names[0];
        ASSERT_EQ(names[0].rfind(".out.ogg.", 0), 0u) << names[0];
        long trailing = -1;
        ogm_test::ReadPages(partial, &trailing);
        EXPECT_EQ(trailing, 0);

        if (freed) {
            std::filesystem::remove(filler);
            ASSERT_EQ(component_->CloseFile(), S_OK) << TakeErrorDescription();
            EXPECT_EQ(StatusOf(component_.Get()), 0);
            EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"out.ogg"});
            const auto streams = ReadStreams(target);
            ASSERT_EQ(streams.size(), 1u);
            EXPECT_EQ(streams[0].packets.size(), 3u + kFrames);
            const auto pages = ogm_test::ReadPages(target);
            ASSERT_FALSE(pages.empty());
            EXPECT_TRUE(pages.back().eos);
            const auto validate = ogm_test::RunCommand("oggz-validate '" + target + "'");
            EXPECT_EQ(validate.status, 0) << validate.output;
        } else {
            EXPECT_EQ(component_->CloseFile(), kFileAccess);
            EXPECT_EQ(TakeErrorDescription(), "File access error. (No space left on device)");
            EXPECT_EQ(StatusOf(component_.Get()), 0);
            EXPECT_EQ(ReadText(target), kOldContent);
            EXPECT_EQ((FolderEntries(folder)), (std::vector<std::string>{"filler", "out.ogg"}));
        }
        ExpectTheNextFileIsWritten();
    }
}

// A FIFO cannot seek and is written in place: a reader that takes everything gets a sound file; a reader
// that goes away early makes the write fail (not the process end on SIGPIPE) and the file is given up.
TEST_F(WriteFaultTest, FifoIsWrittenInPlaceAndAReaderLeavingEarlyFailsTheClose) {
    for (const bool readsAll : {true, false}) {
        SCOPED_TRACE(readsAll ? "reader takes everything" : "reader leaves early");
        const std::string fifo = dir_.File(readsAll ? "all.fifo" : "early.fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        std::jthread reader([&] {
            std::ifstream in(fifo, std::ios::binary);
            if (readsAll) {
                received.assign(std::istreambuf_iterator<char>(in), {});
            } else {
                char some[4096];
                in.read(some, sizeof some);
            }
        });
        ASSERT_NO_FATAL_FAILURE(CreateAndWriteFrames(fifo, 260, 50000));
        const HRESULT closed = component_->CloseFile();
        reader.join();
        if (readsAll) {
            ASSERT_EQ(closed, S_OK) << TakeErrorDescription();
            const std::string copy = dir_.File("received.ogg");
            WriteText(copy, received);
            const auto streams = ReadStreams(copy);
            ASSERT_EQ(streams.size(), 1u);
            EXPECT_EQ(streams[0].packets.size(), 3u + 260u);
            long trailing = -1;
            const auto pages = ogm_test::ReadPages(copy, &trailing);
            EXPECT_EQ(trailing, 0);
            EXPECT_TRUE(pages.back().eos);
            const auto validate = ogm_test::RunCommand("oggz-validate '" + copy + "'");
            EXPECT_EQ(validate.status, 0) << validate.output;
        } else {
            EXPECT_EQ(closed, kFileAccess);
            EXPECT_EQ(TakeErrorDescription(), "File access error. (Broken pipe)");
        }
        EXPECT_EQ(StatusOf(component_.Get()), 0);
        // Nothing was written beside the FIFO.
        for (const std::string& name : FolderEntries(dir_.File("")))
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        ExpectTheNextFileIsWritten();
    }
}

}  // namespace

// AbandonFile gives the file up in the middle of writing, encoders and all: the existing target keeps its
// bytes, nothing stays beside it, and the object takes the next file. While closed it does nothing; while
// reading it is refused.
TEST_F(WriteFaultTest, AbandonFileLeavesTheTargetAndFreesTheObject) {
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(component_.Get());
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->AbandonFile(), S_OK);

    const std::string target = dir_.File("out.ogg");
    WriteText(target, kOldContent);
    WriteRequest request;
    request.video = true;
    request.audio = true;
    PutFormats(component_.Get(), request);
    ASSERT_EQ(Create(component_.Get(), target), S_OK) << TakeErrorDescription();
    for (int i = 0; i < 30; ++i) {
        auto picture = MakePicture(160, 120, i, 40.0);
        ASSERT_EQ(component_->WriteVideo(picture.Get()), S_OK);
        auto pcm = MakePcm(44100, 2, i * 1764, 1764);
        ASSERT_EQ(component_->WriteAudio(pcm.Get()), S_OK);
    }
    EXPECT_EQ(extension->AbandonFile(), S_OK);
    EXPECT_EQ(StatusOf(component_.Get()), 0);
    EXPECT_EQ(ReadText(target), kOldContent);
    EXPECT_EQ(FolderEntries(dir_.File("")), std::vector<std::string>{"out.ogg"});
    EXPECT_EQ(component_->CloseFile(), S_OK);
    EXPECT_EQ(ReadText(target), kOldContent);
    ExpectTheNextFileIsWritten();

    BStr name = BStr::FromFileName(dir_.File("next.ogg"));
    ASSERT_EQ(component_->OpenFile(name.Get()), S_OK) << TakeErrorDescription();
    EXPECT_EQ(extension->AbandonFile(), static_cast<HRESULT>(0x80040307));
    EXPECT_EQ(TakeErrorDescription(), "Invalid operation.");
    EXPECT_EQ(StatusOf(component_.Get()), 1);
}
