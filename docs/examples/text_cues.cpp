// The extension interface: each track's language, and the cues of the first text track with their times,
// read from the same object that plays the file.
//   text_cues FILE
#include <component/ogm_file_extension.h>

#include "example_support.h"

// The value of `name=` in the comment header of a track, or "" when it has none.
static std::string CommentValue(IKrellOGMFileExtension* extension, LONG kind, LONG track, const char* name) {
    LONG count = 0;
    if (FAILED(extension->GetTrackCommentCount(kind, track, &count))) return "";
    const std::string prefix = std::string(name) + "=";
    for (LONG i = 0; i < count; ++i) {
        BStr entry;
        if (FAILED(extension->GetTrackComment(kind, track, i, entry.ReleaseAndGetAddressOf()))) continue;
        const std::string text = entry.Utf8();
        if (text.compare(0, prefix.size(), prefix) == 0) return text.substr(prefix.size());
    }
    return "";
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: text_cues FILE\n");
        return 2;
    }
    LinkedModules modules;
    if (FAILED(modules.Result())) return Fail("registering the modules", modules.Result());
    ComPtr<IOGMFile3> file = NewComponent();
    if (!file) return 1;
    // The extension lives on the same object; a component without it answers E_NOINTERFACE.
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(file.Get());
    if (!extension) {
        std::fprintf(stderr, "the component offers no extension interface\n");
        return 1;
    }
    BStr name = BStr::FromFileName(argv[1]);
    if (HRESULT hr = file->OpenFile(name.Get()); FAILED(hr)) return Fail("OpenFile", hr);

    LONG audioTracks = 0, textTracks = 0;
    if (HRESULT hr = file->get_audioTracksCount(&audioTracks); FAILED(hr))
        return Fail("audioTracksCount", hr);
    if (HRESULT hr = file->get_dataTracksCount(&textTracks); FAILED(hr)) return Fail("dataTracksCount", hr);
    for (LONG i = 0; i < audioTracks; ++i)
        std::printf("audio %d: language %s\n", static_cast<int>(i),
                    CommentValue(extension.Get(), KrellTrackAudio, i, "LANGUAGE").c_str());

    LONG cues = 0;
    if (textTracks > 0) {
        if (HRESULT hr = extension->GetTextCueCount(0, &cues); FAILED(hr)) return Fail("GetTextCueCount", hr);
    }
    for (LONG i = 0; i < cues; ++i) {
        double start = 0.0, duration = 0.0;
        BStr text;
        if (HRESULT hr = extension->GetTextCue(0, i, &start, &duration, text.ReleaseAndGetAddressOf());
            FAILED(hr))
            return Fail("GetTextCue", hr);
        std::printf("%.0f ms + %.0f ms: %s\n", start, duration, text.Utf8().c_str());
    }
    if (HRESULT hr = file->CloseFile(); FAILED(hr)) return Fail("CloseFile", hr);
    return 0;
}
