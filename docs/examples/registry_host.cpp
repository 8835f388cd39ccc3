// A host that links nothing of the component: it finds the class by its ProgID in the registry (the
// user's, then the one for every user) after `ogmfile register` or `ogmfile register --system`, and the
// module is loaded from the path registered there.
//   registry_host FILE
#include "example_support.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: registry_host FILE\n");
        return 2;
    }
    const std::u16string progId = Utf16FromUtf8(kOGMFile3ProgId);
    CLSID clsid{};
    if (HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid); FAILED(hr)) return Fail("CLSIDFromProgID", hr);
    ComPtr<IOGMFile3> file = NewComponent(clsid);
    if (!file) return 1;
    BStr name = BStr::FromFileName(argv[1]);
    if (HRESULT hr = file->OpenFile(name.Get()); FAILED(hr)) return Fail("OpenFile", hr);
    double videoMs = 0.0;
    if (HRESULT hr = file->get_videoDuration(&videoMs); FAILED(hr)) return Fail("videoDuration", hr);
    std::printf("created through the registry: video %.0f ms\n", videoMs);
    if (HRESULT hr = file->CloseFile(); FAILED(hr)) return Fail("CloseFile", hr);
    return 0;
}
