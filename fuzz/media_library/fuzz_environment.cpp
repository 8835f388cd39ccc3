/*
 * Creates one temporary directory per process, points KRELL_REGISTRY at a file in it and registers
 * the media library's classes. StartFuzzEnvironment has to run before FuzzScratchDir, which
 * returns an empty path until then.
 */
#include "fuzz/media_library/fuzz_environment.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "media_library/media_library_module.h"

namespace {

std::filesystem::path& ScratchDir() {
    static std::filesystem::path dir;
    return dir;
}

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDir(), ignored);
}

}  // namespace

void StartFuzzEnvironment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "krell_fuzz_XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    ScratchDir() = pattern;
    // The static path is constructed before this registration, so at exit RemoveScratch runs
    // before the path is destroyed.
    std::atexit(RemoveScratch);
    setenv("KRELL_REGISTRY", (ScratchDir() / "registry.reg").c_str(), 1);
    if (FAILED(KrellMediaRegisterInProcess())) {
        std::fprintf(stderr, "the media library's classes could not be registered\n");
        std::abort();
    }
}

const std::filesystem::path& FuzzScratchDir() {
    return ScratchDir();
}
