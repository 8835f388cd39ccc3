#include "tools/ogmfile/open_file.h"

#include "platform/bstr.h"
#include "tools/ogmfile/event_sink.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/tool_error.h"

ComPtr<IOGMFile3> OpenForReading(const ComponentHost& host, const std::string& path, OpenOptions options) {
    ComPtr<IOGMFile3> component = host.CreateComponent();
    component->put_CompressedVideo(options.compressedVideo ? VARIANT_TRUE : VARIANT_FALSE);
    component->put_CompressedAudio(options.compressedAudio ? VARIANT_TRUE : VARIANT_FALSE);
    HRESULT hr;
    {
        ProgressBar bar("opening " + path);
        ProgressEventSink sink(bar);
        EventConnection connection(component.Get(), &sink);
        InterruptScope interrupt;
        BStr name(path);
        hr = component->OpenFile(name.Get());
    }
    Check(hr, path);
    return component;
}
