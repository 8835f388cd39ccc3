#include "tools/ogmfile/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "component/ogm_file_extension.h"
#include "platform/bstr.h"
#include "tools/ogmfile/event_sink.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/tool_error.h"

std::string WhyUnreadable(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    // The component reads a file in blocks from everywhere in it: a FIFO or a device cannot serve that.
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    // Opened only to learn whether it may be read (permissions).
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return {};
}

ComPtr<IOGMFile3> OpenForReading(const ComponentHost& host, const std::string& path, OpenOptions options) {
    ComPtr<IOGMFile3> component = host.CreateComponent();
    component->put_CompressedVideo(options.compressedVideo ? VARIANT_TRUE : VARIANT_FALSE);
    component->put_CompressedAudio(options.compressedAudio ? VARIANT_TRUE : VARIANT_FALSE);
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(component.Get());
    if (options.subtitles) {
        if (!extension) throw ToolError("the component cannot draw subtitles on decoded video");
        Check(extension->put_SubtitlesOnDecodedVideo(VARIANT_TRUE), "SubtitlesOnDecodedVideo");
    }
    if (options.undecodableVideo) {
        if (!extension) throw ToolError("the component cannot open video it does not decode");
        Check(extension->put_OpenUndecodableVideo(VARIANT_TRUE), "OpenUndecodableVideo");
    }
    // The user's word against the index cache; a component without the extension keeps no cache anyway.
    if (const char* off = std::getenv(kNoIndexCacheVariable); off && *off && extension)
        Check(extension->put_IndexCacheEnabled(VARIANT_FALSE), "IndexCacheEnabled");
    HRESULT hr;
    bool interrupted;
    {
        ProgressBar bar("opening " + path);
        ProgressEventSink sink(bar);
        EventConnection connection(component.Get(), &sink);
        BStr name = BStr::FromFileName(path);
        hr = component->OpenFile(name.Get());
        interrupted = InterruptSignal() != 0;
    }
    // A signal stops the tool even when it came too late to cancel the scan.
    if (interrupted) {
        const std::string message = FAILED(hr) ? " (" + ErrorMessage(hr) + ")" : std::string();
        throw InterruptedError(path + ": interrupted" + message);
    }
    if (FAILED(hr)) {
        // The component reports every file it cannot read alike; what the file system says comes first.
        const std::string message = ErrorMessage(hr);
        const std::string why = WhyUnreadable(path);
        throw ToolError(path + ": " + (why.empty() ? message : why + " (" + message + ")"));
    }
    return component;
}
