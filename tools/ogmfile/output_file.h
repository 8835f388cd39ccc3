// OutputFile: a file the tool writes itself (WAV, PNG, SRT, stream files, Y4M), through the same buffered
// writer the component writes Ogg files with. A regular file is written beside its name and takes the name
// only at Commit: a failure or an interruption before that leaves whatever had the name as it was, and a
// symbolic link is followed to the file it points to. Pipes and devices (standard output) are written in
// place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace NFileWriter {
class CBufferedFileWriter;
}

class OutputFile {
  public:
    // `path` is opened for writing; `name` is what messages call it. Throws ToolError with the system's
    // reason ("name: Permission denied") when it cannot be created.
    OutputFile(const std::string& path, const std::string& name);
    // Gives the file up when Commit was not reached: the temporary file is removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, std::size_t size);
    // Whether Overwrite works (a regular file).
    bool CanOverwrite() const;
    // Writes `size` bytes at `offset` over bytes written before, then goes on at the end.
    void Overwrite(std::uint64_t offset, const void* data, std::size_t size);
    // Writes what is buffered, makes it durable and gives the file its name.
    void Commit();
    const std::string& Name() const { return name_; }

  private:
    [[noreturn]] void Fail(int systemError) const;

    std::string name_;
    std::unique_ptr<NFileWriter::CBufferedFileWriter> file_;
};
