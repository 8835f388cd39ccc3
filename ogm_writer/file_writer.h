// NFileWriter: an append-only file sink with one large memory buffer, turning many small writes into few
// large ones. Failures are reported by throwing CFileWriterError; the destructor never throws.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace NFileWriter {

// Thrown by every failing operation; carries what failed for diagnostics only.
class CFileWriterError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Origins of SetPosition.
enum class Origin { Begin, Current, End };

class CFileWriter {
  public:
    virtual ~CFileWriter() = default;
    // Appends `size` bytes; a size of 0 or less does nothing.
    virtual void Write(const void* data, std::int64_t size) = 0;
    // Writes the buffered bytes to the file.
    virtual void Flush() = 0;
    // Flushes, then moves the file position.
    virtual void SetPosition(std::int64_t offset, Origin origin) = 0;
    // Logical write position: the file position plus what is buffered.
    virtual void GetPosition(std::uint64_t* position) = 0;
    // Logical size of the file.
    virtual void GetSize(std::uint64_t* size) = 0;
};

class CBufferedFileWriter : public CFileWriter {
  public:
    // Creates or truncates `path` (UTF-8) for writing, mode 0644, and allocates a zero-filled buffer of
    // `capacity` bytes (at least 1). Throws when the file cannot be created or the buffer allocated (a
    // created file then stays on disk, empty).
    CBufferedFileWriter(const std::string& path, std::uint64_t capacity);
    // Writes out what is buffered, ignoring failure, and closes the file.
    ~CBufferedFileWriter() override;
    CBufferedFileWriter(const CBufferedFileWriter&) = delete;
    CBufferedFileWriter& operator=(const CBufferedFileWriter&) = delete;

    // The buffer is written out only when it is full and more bytes arrive, so the file receives writes of
    // exactly the capacity while data flows.
    void Write(const void* data, std::int64_t size) override;
    void Flush() override;
    void SetPosition(std::int64_t offset, Origin origin) override;
    void GetPosition(std::uint64_t* position) override;
    void GetSize(std::uint64_t* size) override;

  protected:
    // Writes `size` bytes to the descriptor, as the kernel allows; returns the count written or -1 with errno
    // set. A seam for tests that observe or fail the disk writes.
    virtual long long WriteToFile(int fd, const unsigned char* data, std::size_t size);

  private:
    // Writes the first `count_` buffered bytes; throws on failure, keeping unwritten bytes buffered.
    void WriteOut();
    std::uint64_t FilePosition() const;

    int fd_ = -1;
    std::uint64_t capacity_ = 0;
    unsigned char* buffer_ = nullptr;
    std::int64_t count_ = 0;
};

}  // namespace NFileWriter
