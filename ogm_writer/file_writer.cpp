#include "ogm_writer/file_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ogm_writer/serial_number.h"

static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

namespace NFileWriter {
namespace {

[[noreturn]] void Fail(const char* what) {
    const int error = errno;
    throw CFileWriterError(std::string(what) + ": " + std::strerror(error), error);
}

// The folder part of `path` with its separator ("" for a bare name) and the name part.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
    const std::size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A pipe whose reader has gone away raises SIGPIPE, whose default action ends the process: the host must
// get a failed write instead. The signal is blocked on this thread for the write, and one it raised is taken
// away again before the old mask returns.
long long WriteWithoutBrokenPipeSignal(int fd, const unsigned char* data, std::size_t size) {
    sigset_t pipeSignal, old, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    const bool wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    const ssize_t n = ::write(fd, data, size);
    const int saved = errno;
    // A reader leaving during the write raises the signal even when part of the bytes went through.
    if (!wasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return n;
}

// Names of devices and of open descriptors (/dev/stdout, /proc/self/fd/1): written where they lead, never
// replaced, even when they lead to a regular file (a shell's redirection of standard output).
bool IsSystemName(const std::string& path) {
    return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

// The file `path` names once its symbolic links are followed (the last part of the path only; the folders
// above may be links, which the system follows anyway), so that a file written for a link replaces the file
// the link points to and the link stays. Empty when the links lead to a system name. After too many links (a
// loop) the last one is given back: opening it reports the loop.
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        if (IsSystemName(current)) return {};
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char target[4096];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return current;
        std::string link(target, static_cast<std::size_t>(n));
        if (link[0] != '/') {
            const std::size_t slash = current.rfind('/');
            if (slash != std::string::npos) link = current.substr(0, slash + 1) + link;
        }
        current = link;
    }
    return current;
}

// Keeps the temporary name within the usual 255-byte limit of a file name.
constexpr std::size_t kMaxNameKept = 200;

}  // namespace

CBufferedFileWriter::CBufferedFileWriter(const std::string& path, std::uint64_t capacity, Placement placement)
    : targetPath_(placement == Placement::kReplaceWhenComplete ? FollowLinks(path) : path) {
    if (capacity == 0) throw CFileWriterError("buffer capacity of zero");
    if (targetPath_.empty()) {
        placement = Placement::kInPlace;
        targetPath_ = path;
    }
    struct stat target {};
    const bool exists = ::stat(targetPath_.c_str(), &target) == 0;
    struct stat link {};
    const bool isLink = ::lstat(targetPath_.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (placement == Placement::kReplaceWhenComplete && !isLink && (!exists || S_ISREG(target.st_mode)))
        OpenBesideTheName(targetPath_, exists, exists ? target.st_mode & 07777 : 0);
    else
        OpenInPlace(path);
    buffer_ = static_cast<unsigned char*>(std::calloc(capacity, 1));
    if (!buffer_) {
        Abandon();
        throw CFileWriterError("cannot allocate the file buffer", ENOMEM);
    }
    capacity_ = capacity;
}

void CBufferedFileWriter::OpenInPlace(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd_ < 0) Fail("cannot create file");
    struct stat st {};
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

void CBufferedFileWriter::OpenBesideTheName(const std::string& path, bool exists, unsigned mode) {
    // The name must take a new file when the bytes are complete: an existing one must be writable now.
    if (exists) {
        const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) Fail("cannot write file");
        ::close(probe);
    }
    std::string folder, name;
    SplitPath(path, &folder, &name);
    if (name.size() > kMaxNameKept) name.resize(kMaxNameKept);
    for (int attempt = 0; fd_ < 0; ++attempt) {
        unsigned char random[4];
        GetRandomBytes(random, sizeof random);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x", random[0], random[1], random[2], random[3]);
        temporaryPath_ = folder + "." + name + suffix + ".part";
        fd_ = ::open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
            temporaryPath_.clear();
            Fail("cannot create file");
        }
    }
    regular_ = true;
    // The replacement keeps the permissions of the file it replaces.
    if (exists) ::fchmod(fd_, mode);
}

CBufferedFileWriter::~CBufferedFileWriter() {
    if (!finished_) {
        try {
            Commit();
        } catch (...) {
            // Nothing can report from here; the owner commits first when it needs to know.
            Abandon();
        }
    }
    std::free(buffer_);
    buffer_ = nullptr;
}

long long CBufferedFileWriter::WriteToFile(int fd, const unsigned char* data, std::size_t size) {
    if (!regular_) return WriteWithoutBrokenPipeSignal(fd, data, size);
    return ::write(fd, data, size);
}

void CBufferedFileWriter::WriteOut() {
    if (fd_ < 0) throw CFileWriterError("the file is closed");
    if (broken_) throw CFileWriterError("an earlier write failed for good", brokenError_);
    // Where the write-out begins, and whether it extends the file, so that a failure can be undone.
    off_t start = 0;
    bool appending = false;
    if (regular_) {
        start = ::lseek(fd_, 0, SEEK_CUR);
        struct stat st {};
        if (start < 0 || ::fstat(fd_, &st) != 0) {
            broken_ = true;
            brokenError_ = errno;
            Fail("cannot read the file position");
        }
        appending = st.st_size <= start;
    }
    std::size_t done = 0;
    const auto total = static_cast<std::size_t>(count_);
    while (done < total) {
        long long n = WriteToFile(fd_, buffer_ + done, total - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            const int saved = errno;
            if (!regular_) {
                // A pipe or device keeps what it took and may never take more.
                broken_ = true;
                brokenError_ = saved;
            } else if (done > 0) {
                // Back to where the write-out began: the file ends on the last whole write-out and the
                // buffer still holds every byte of this one.
                if ((appending && ::ftruncate(fd_, start) != 0) || ::lseek(fd_, start, SEEK_SET) != start) {
                    broken_ = true;
                    brokenError_ = saved;
                }
            }
            errno = saved;
            Fail("cannot write file");
        }
        done += static_cast<std::size_t>(n);
    }
    count_ = 0;
}

void CBufferedFileWriter::Write(const void* data, std::int64_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        std::uint64_t room = capacity_ - static_cast<std::uint64_t>(count_);
        if (room == 0) {
            WriteOut();
            room = capacity_;
        }
        std::uint64_t n = room < static_cast<std::uint64_t>(size) ? room : static_cast<std::uint64_t>(size);
        std::memcpy(buffer_ + count_, bytes, n);
        bytes += n;
        size -= static_cast<std::int64_t>(n);
        count_ += static_cast<std::int64_t>(n);
    }
}

void CBufferedFileWriter::WriteRecord(const void* first, std::int64_t firstSize, const void* second,
                                      std::int64_t secondSize) {
    const std::uint64_t size =
        static_cast<std::uint64_t>(firstSize > 0 ? firstSize : 0) + (secondSize > 0 ? secondSize : 0);
    if (size > capacity_ - static_cast<std::uint64_t>(count_) && count_ > 0) WriteOut();
    // A record larger than the whole buffer cannot go out in one piece; it is split like any write.
    Write(first, firstSize);
    Write(second, secondSize);
}

void CBufferedFileWriter::Flush() {
    if (count_ > 0) WriteOut();
}

void CBufferedFileWriter::SetPosition(std::int64_t offset, Origin origin) {
    Flush();
    int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
    if (::lseek(fd_, static_cast<off_t>(offset), whence) < 0) Fail("cannot move the file position");
}

std::uint64_t CBufferedFileWriter::FilePosition() const {
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) Fail("cannot read the file position");
    return static_cast<std::uint64_t>(pos);
}

void CBufferedFileWriter::GetPosition(std::uint64_t* position) {
    *position = 0;
    if (fd_ < 0) return;
    *position = FilePosition() + static_cast<std::uint64_t>(count_);
}

void CBufferedFileWriter::GetSize(std::uint64_t* size) {
    *size = 0;
    if (fd_ < 0) return;
    std::uint64_t pos = FilePosition();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail("cannot read the file size");
    auto onDisk = static_cast<std::uint64_t>(st.st_size);
    // Buffered bytes extend the file only when they will land at its end.
    *size = onDisk + (pos == onDisk ? static_cast<std::uint64_t>(count_) : 0);
}

void CBufferedFileWriter::Commit() {
    if (finished_) return;
    Flush();
    // A sync that fails may have dropped the written pages: the file cannot be trusted any more.
    if (regular_ && ::fsync(fd_) != 0) {
        broken_ = true;
        brokenError_ = errno;
        Fail("cannot write file");
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        broken_ = true;
        brokenError_ = errno;
        Fail("cannot close file");
    }
    if (!temporaryPath_.empty() && ::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
        broken_ = true;
        brokenError_ = errno;
        Fail("cannot replace file");
    }
    temporaryPath_.clear();
    finished_ = true;
}

void CBufferedFileWriter::CloseDescriptor() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void CBufferedFileWriter::Abandon() noexcept {
    CloseDescriptor();
    if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
    count_ = 0;
    finished_ = true;
}

}  // namespace NFileWriter
