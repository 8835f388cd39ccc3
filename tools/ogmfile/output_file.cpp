/*
 * Passes data on to the buffered writer and turns each CFileWriterError it catches into a
 * ToolError that carries the output's display name. Write appends, Overwrite patches earlier bytes
 * and returns to the end, and Commit comes last: it releases the writer, so no further writing
 * call may follow it.
 */
#include "tools/ogmfile/output_file.h"

#include <cerrno>
#include <cstring>

#include "ogm_writer/file_writer.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/tool_error.h"

namespace {

// Large enough that a disk sees few writes, small enough that a pipe's reader gets the data as it comes.
constexpr std::uint64_t kBufferBytes = 1 << 20;

}  // namespace

OutputFile::OutputFile(const std::string& path, const std::string& name) : name_(name) {
    try {
        file_ = std::make_unique<NFileWriter::CBufferedFileWriter>(
            path, kBufferBytes, NFileWriter::Placement::kReplaceWhenComplete);
    } catch (const NFileWriter::CFileWriterError& error) {
        Fail(error.SystemError());
    }
}

OutputFile::~OutputFile() {
    // Null after a successful Commit, so a finished file is not abandoned; a Commit that threw
    // leaves it set.
    if (file_) file_->Abandon();
}

void OutputFile::Fail(int systemError) const {
    throw ToolError(name_ + ": " + (systemError != 0 ? std::strerror(systemError) : "cannot be written"));
}

void OutputFile::Write(const void* data, std::size_t size) {
    ThrowIfInterrupted(name_);
    try {
        file_->Write(data, static_cast<std::int64_t>(size));
    } catch (const NFileWriter::CFileWriterError& error) {
        Fail(error.SystemError());
    }
}

bool OutputFile::CanOverwrite() const {
    return file_->CanRewrite();
}

void OutputFile::Overwrite(std::uint64_t offset, const void* data, std::size_t size) {
    try {
        file_->SetPosition(static_cast<std::int64_t>(offset), NFileWriter::Origin::Begin);
        file_->Write(data, static_cast<std::int64_t>(size));
        // Write continues at the current position: without this step the next block would land at
        // offset + size, over data already written.
        file_->SetPosition(0, NFileWriter::Origin::End);
    } catch (const NFileWriter::CFileWriterError& error) {
        Fail(error.SystemError());
    }
}

void OutputFile::Commit() {
    ThrowIfInterrupted(name_);
    try {
        file_->Commit();
    } catch (const NFileWriter::CFileWriterError& error) {
        Fail(error.SystemError());
    }
    file_.reset();
}
