/*
 * Closes a written file, trying a second time only while the component reports status 2.
 */
#include "tools/ogmfile/written_file.h"

#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/tool_error.h"

void FinishWrittenFile(IOGMFile3* writer, const std::string& path) {
    HRESULT hr = writer->CloseFile();
    if (SUCCEEDED(hr)) return;
    // Taken before the retry, so that the first failure is the one reported.
    const std::string message = ErrorMessage(hr);
    LONG status = 0;
    writer->get_Status(&status);
    if (status == 2 && SUCCEEDED(writer->CloseFile())) return;
    throw ToolError(path + ": " + message);
}
