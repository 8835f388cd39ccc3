// NFileWriter: an append-only file sink with one large memory buffer, turning many small writes into few
// large ones. Failures are reported by throwing CFileWriterError; the destructor never throws.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace NFileWriter {

// Thrown by every failing operation: what failed, and the errno value the system gave for it (0 when the
// failure was not the system's, such as a buffer capacity of zero).
class CFileWriterError : public std::runtime_error {
  public:
    explicit CFileWriterError(const std::string& what, int systemError = 0)
        : std::runtime_error(what), systemError_(systemError) {}
    int SystemError() const { return systemError_; }

  private:
    int systemError_;
};

// Origins of SetPosition.
enum class Origin { Begin, Current, End };

// Where the bytes of a regular file go while it is written.
enum class Placement {
    // Straight into the named file, created or truncated at construction.
    kInPlace,
    // Into a temporary file beside it, renamed over the name at Commit: an existing file is replaced only by
    // a complete one, and a file that is given up leaves it as it was. Outputs that are not regular files
    // (pipes, devices) and names that are symbolic links are written in place.
    kReplaceWhenComplete,
};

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
    // Appends the two runs as one record that reaches the file whole or not at all: when it does not fit
    // beside what is buffered, the buffer is written out first, so no write-out ends inside a record. When
    // that write-out fails, the record is not taken.
    virtual void WriteRecord(const void* first, std::int64_t firstSize, const void* second,
                             std::int64_t secondSize) = 0;
    // Flushes, makes the bytes durable and closes the file; a file written beside its name then takes the
    // name. On failure the writer stays as it was when it can still be finished (see CanFinish).
    virtual void Commit() = 0;
    // Closes the file without finishing it; a temporary file is removed. Never throws.
    virtual void Abandon() noexcept = 0;
    // False once a failure has left bytes in the output that cannot be taken back or written again (a pipe
    // or device that refused a write, a file that could not be cut back or synced): another Commit cannot
    // succeed.
    virtual bool CanFinish() const = 0;
    // Whether bytes already written can be written again at their place (SetPosition works).
    virtual bool CanRewrite() const = 0;
};

class CBufferedFileWriter : public CFileWriter {
  public:
    // Opens `path` (UTF-8) for writing as `placement` says (a symbolic link written beside its name is
    // followed: the file it points to is replaced, the link stays), mode 0644 for a new file (an existing
    // file's mode is kept when it is replaced), and allocates a zero-filled buffer of `capacity` bytes (at
    // least 1). Throws when the file cannot be created or written (an existing target is opened for writing
    // to check it, without changing it) or the buffer allocated; nothing stays on disk then, except an
    // in-place file that was created or truncated.
    CBufferedFileWriter(const std::string& path, std::uint64_t capacity,
                        Placement placement = Placement::kInPlace);
    // Commits what is written, ignoring failure (a file that cannot be committed is abandoned).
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
    void WriteRecord(const void* first, std::int64_t firstSize, const void* second,
                     std::int64_t secondSize) override;
    void Commit() override;
    void Abandon() noexcept override;
    bool CanFinish() const override { return !broken_; }
    bool CanRewrite() const override { return regular_; }

    // Whether the bytes go to a temporary file that takes the name at Commit.
    bool WritesBesideTheName() const { return !temporaryPath_.empty(); }

  protected:
    // Writes `size` bytes to the descriptor, as the kernel allows; returns the count written or -1 with errno
    // set. A seam for tests that observe or fail the disk writes.
    virtual long long WriteToFile(int fd, const unsigned char* data, std::size_t size);

  private:
    void OpenInPlace(const std::string& path);
    void OpenBesideTheName(const std::string& path, bool exists, unsigned mode);
    // Writes the first `count_` buffered bytes; throws on failure. A regular file is then cut back to where
    // the write-out began and every byte stays buffered, so the file holds only whole write-outs and a later
    // attempt writes them again; any other output cannot be finished after a failure.
    void WriteOut();
    std::uint64_t FilePosition() const;
    void CloseDescriptor() noexcept;

    int fd_ = -1;
    std::uint64_t capacity_ = 0;
    unsigned char* buffer_ = nullptr;
    std::int64_t count_ = 0;
    bool regular_ = false;       // a regular file: positions, cutting back and syncing work
    bool broken_ = false;        // see CanFinish
    int brokenError_ = 0;        // the errno value of the failure that broke it
    bool finished_ = false;      // committed or abandoned
    std::string targetPath_;     // the name the file is written for
    std::string temporaryPath_;  // the file written beside it, or empty
};

}  // namespace NFileWriter
