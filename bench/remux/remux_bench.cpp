// Remuxes a Theora/Vorbis file in compressed mode with the tool's remux: one component opened for reading
// with CompressedVideo and CompressedAudio on, one writing the frames and packets as they come, in time
// order. Prints the wall time of open + copy + close, the throughput over the input's size and the peak
// resident memory of the process.
// Usage: remux_bench IN OUT
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/ogmfile/remux.h"
#include "tools/ogmfile/tool_error.h"

namespace {

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    const std::string in = argv[1], out = argv[2];

    // A private, empty registry: the modules are registered in process.
    std::string scratch = (std::filesystem::temp_directory_path() / "krell-remux-XXXXXX").string();
    if (!mkdtemp(scratch.data())) return 1;
    const std::string registry = scratch + "/registry.reg";
    std::ofstream(registry).close();
    setenv("KRELL_REGISTRY", registry.c_str(), 1);

    int status = 0;
    try {
        ComponentHost host(false);
        // What the process holds before any file is touched: the libraries and the two modules.
        const double startPeak = PeakMiB();
        const auto start = std::chrono::steady_clock::now();
        const RemuxResult result = Remux(host, in, out);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double megabytes = static_cast<double>(std::filesystem::file_size(in)) / 1e6;
        std::printf(
            "component remux: %.3f s, %.1f MB/s over %.1f MB in, %ld frames, %ld packets, peak RSS %.1f MiB "
            "(%.1f MiB before the open)\n",
            seconds, megabytes / seconds, megabytes, result.frames, result.audioPackets, PeakMiB(),
            startPeak);
    } catch (const ToolError& error) {
        std::fprintf(stderr, "remux failed: %s\n", error.what());
        status = 1;
    }
    std::filesystem::remove_all(scratch);
    return status;
}
