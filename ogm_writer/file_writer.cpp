#include "ogm_writer/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

namespace NFileWriter {
namespace {

[[noreturn]] void Fail(const char* what) {
    throw CFileWriterError(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

CBufferedFileWriter::CBufferedFileWriter(const std::string& path, std::uint64_t capacity) {
    if (capacity == 0) throw CFileWriterError("buffer capacity of zero");
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("cannot create file");
    buffer_ = static_cast<unsigned char*>(std::calloc(capacity, 1));
    if (!buffer_) {
        ::close(fd_);
        fd_ = -1;
        throw CFileWriterError("cannot allocate the file buffer");
    }
    capacity_ = capacity;
}

CBufferedFileWriter::~CBufferedFileWriter() {
    if (fd_ >= 0) {
        try {
            if (count_ > 0) WriteOut();
        } catch (...) {
            // Nothing can report from here; the owner flushes first when it needs to know.
        }
        ::close(fd_);
        fd_ = -1;
    }
    std::free(buffer_);
    buffer_ = nullptr;
}

long long CBufferedFileWriter::WriteToFile(int fd, const unsigned char* data, std::size_t size) {
    return ::write(fd, data, size);
}

void CBufferedFileWriter::WriteOut() {
    std::size_t done = 0;
    const auto total = static_cast<std::size_t>(count_);
    while (done < total) {
        long long n = WriteToFile(fd_, buffer_ + done, total - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            int saved = errno;
            // Keep the invariant that the file holds what was written out followed by the buffer: the part
            // that reached the disk leaves the buffer, the rest stays for a later attempt.
            if (done > 0) {
                std::memmove(buffer_, buffer_ + done, total - done);
                count_ = static_cast<std::int64_t>(total - done);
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

}  // namespace NFileWriter
