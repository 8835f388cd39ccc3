/*
 * Ends a component's written file in one of two ways, closing it or abandoning it, with a guard
 * that abandons unless Finish succeeded.
 */
#include "tools/ogmfile/written_file.h"

#include "component/ogm_file_extension.h"
#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/tool_error.h"

void FinishWrittenFile(IOGMFile3* writer, const std::string& path) {
    ThrowIfInterrupted(path);
    HRESULT hr = writer->CloseFile();
    if (SUCCEEDED(hr)) return;
    // Taken before the second try, so the error tells why the first CloseFile failed.
    const std::string message = ErrorMessage(hr);
    LONG status = 0;
    writer->get_Status(&status);
    if (status == 2 && SUCCEEDED(writer->CloseFile())) return;
    throw ToolError(path + ": " + message);
}

void AbandonWrittenFile(IOGMFile3* writer) noexcept {
    if (ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(writer))
        extension->AbandonFile();
}

void WrittenFileGuard::Finish() {
    IOGMFile3* writer = writer_;
    FinishWrittenFile(writer, path_);
    // Cleared only after success; if FinishWrittenFile throws, the guard's destructor abandons the
    // file.
    writer_ = nullptr;
}
