// Finishing a file a component writes, the way a careful host does.
#pragma once

#include <string>
#include <utility>

#include "component/ogm_file_interface.h"

// CloseFile, and once more when it fails with the file still open: a file system that has room again
// takes the rest of the file, and otherwise the component gives the file up, leaving whatever had its name
// as it was. Throws ToolError with the component's message when the file could not be finished.
void FinishWrittenFile(IOGMFile3* writer, const std::string& path);

// Gives up the file the component is writing (IKrellOGMFileExtension::AbandonFile): after an error or an
// interruption, nothing half-written takes the name and no temporary file stays. Releasing the component
// instead would close the file, which then takes the name as it stands.
void AbandonWrittenFile(IOGMFile3* writer) noexcept;

// Abandons the component's file when it goes out of scope before Finish.
class WrittenFileGuard {
  public:
    WrittenFileGuard(IOGMFile3* writer, std::string path) : writer_(writer), path_(std::move(path)) {}
    ~WrittenFileGuard() {
        if (writer_) AbandonWrittenFile(writer_);
    }
    WrittenFileGuard(const WrittenFileGuard&) = delete;
    WrittenFileGuard& operator=(const WrittenFileGuard&) = delete;

    // FinishWrittenFile; a file that cannot be finished is abandoned.
    void Finish();

  private:
    IOGMFile3* writer_;
    std::string path_;
};
