#include "tools/ogmfile/module_files.h"

#include <filesystem>
#include <system_error>

#ifndef KRELL_MEDIA_MODULE_NAME
#error "the build names the module files and their places"
#endif

namespace {

std::filesystem::path ToolFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

ModuleFile Find(const std::string& name, const char* fileName, const char* buildPath) {
    ModuleFile module{name, "", {}};
    const std::filesystem::path folder = ToolFolder();
    std::vector<std::filesystem::path> candidates;
    if (!folder.empty()) {
        candidates.push_back(folder / fileName);
        candidates.push_back(folder / KRELL_LIBDIR_FROM_BINDIR / fileName);
    }
    candidates.push_back(buildPath);
    for (const std::filesystem::path& candidate : candidates) {
        const std::filesystem::path normal = candidate.lexically_normal();
        module.searched.push_back(normal.string());
        std::error_code error;
        if (std::filesystem::is_regular_file(normal, error)) {
            module.path = std::filesystem::canonical(normal, error).string();
            if (error) module.path = normal.string();
            return module;
        }
    }
    return module;
}

}  // namespace

std::vector<ModuleFile> FindModuleFiles() {
    return {Find("media library", KRELL_MEDIA_MODULE_NAME, KRELL_MEDIA_MODULE_BUILD_PATH),
            Find("component", KRELL_OGMFILE3_MODULE_NAME, KRELL_OGMFILE3_MODULE_BUILD_PATH)};
}
