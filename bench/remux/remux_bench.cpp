// Remuxes a Theora/Vorbis file in compressed mode through two components: one opened for reading with
// CompressedVideo and CompressedAudio on, one writing the frames and packets as they come, in time order.
// Prints the wall time of open + copy + close, the throughput over the input's size and the peak resident
// memory of the process.
// Usage: remux_bench IN OUT VORBIS_SETTING (the 0-10 quality the input's Vorbis was made with, so that the
// writer's headers fit the copied packets).
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "component/registration/ogm_file_module.h"
#include "media_library/media_library_module.h"
#include "platform/bstr.h"
#include "platform/com_runtime.h"
#include "tests/writing/compressed_copy.h"

namespace {

ComPtr<IOGMFile3> NewComponent() {
    ComPtr<IOGMFile3> component;
    CoCreateInstance(CLSID_OGMFile3, nullptr, CLSCTX_INPROC_SERVER, IOGMFile3::iid,
                     component.ReleaseAndGetVoidAddressOf());
    return component;
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IN OUT VORBIS_SETTING\n", argv[0]);
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    const LONG setting = std::atoi(argv[3]);

    // A private, empty registry: the modules are registered in process.
    std::string scratch = (std::filesystem::temp_directory_path() / "krell-remux-XXXXXX").string();
    if (!mkdtemp(scratch.data())) return 1;
    const std::string registry = scratch + "/registry.reg";
    std::ofstream(registry).close();
    setenv("KRELL_REGISTRY", registry.c_str(), 1);
    if (FAILED(KrellMediaRegisterInProcess()) || FAILED(KrellOGMFile3RegisterInProcess())) return 1;

    int status = 0;
    {
        // What the process holds before any file is touched: the libraries and the two modules.
        const double startPeak = PeakMiB();
        const auto start = std::chrono::steady_clock::now();
        ComPtr<IOGMFile3> reading = NewComponent();
        ComPtr<IOGMFile3> writer = NewComponent();
        BSTR name = BstrFromUtf8(in);
        HRESULT hr = reading ? reading->OpenFile(name) : E_FAIL;
        SysFreeString(name);
        const double openSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double openPeak = PeakMiB();
        CopyResult result;
        if (SUCCEEDED(hr) && writer) hr = CopyCompressed(reading.Get(), writer.Get(), out, setting, &result);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (FAILED(hr)) {
            std::fprintf(stderr, "remux failed: 0x%08X\n", static_cast<unsigned>(hr));
            status = 1;
        } else {
            const double megabytes = static_cast<double>(std::filesystem::file_size(in)) / 1e6;
            std::printf(
                "component remux: %.3f s (open and scan %.3f s), %.1f MB/s over %.1f MB in, %lld "
                "frames, %lld packets, peak RSS %.1f MiB (%.1f MiB before the open, %.1f MiB after it)\n",
                seconds, openSeconds, megabytes / seconds, megabytes, static_cast<long long>(result.frames),
                static_cast<long long>(result.packets), PeakMiB(), startPeak, openPeak);
        }
    }
    KrellOGMFile3RevokeInProcess();
    KrellMediaRevokeInProcess();
    std::filesystem::remove_all(scratch);
    return status;
}
