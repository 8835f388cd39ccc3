// ogmfile: the command-line host of the Ogg media-file component. The tool's work, and with it the component,
// the media library and the FFmpeg libraries they and the tool's own code use, is in the tool library
// (tool_main.cpp), which this executable loads only when a command needs it: loading those libraries takes
// far longer than `ogmfile --version` or `--help` does on its own.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "tools/ogmfile/tool_help.h"
#include "tools/ogmfile/tool_main.h"
#include "tools/ogmfile/version_line.h"

#ifndef KRELL_TOOL_LIBRARY_SONAME
#error "the build names the tool library"
#endif

int main(int argc, char** argv) {
    // The tool library gives the same answers, wherever these stand among the options.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", kVersionLine);
        return 0;
    }
    if (argc == 1 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                                    std::strcmp(argv[1], "help") == 0))) {
        PrintToolHelp();
        return argc == 1 ? 2 : 0;
    }
#ifdef KRELL_TOOL_LIBRARY_LINKED
    return KrellOgmfileToolMain(argc, argv);
#else
    void* library = dlopen(KRELL_TOOL_LIBRARY_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "ogmfile: cannot load the tool library: %s\n", dlerror());
        return 1;
    }
    auto* run = reinterpret_cast<decltype(&KrellOgmfileToolMain)>(dlsym(library, "KrellOgmfileToolMain"));
    if (!run) {
        std::fprintf(stderr, "ogmfile: %s has no entry point: %s\n", KRELL_TOOL_LIBRARY_SONAME, dlerror());
        return 1;
    }
    // The library stays loaded to the end: exit runs its destructors.
    return run(argc, argv);
#endif
}
