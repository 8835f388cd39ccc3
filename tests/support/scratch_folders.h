// Folders the writing tests look into and fill: the names a folder holds, and a tmpfs of a given size mounted
// on a folder (the tests run as root; where mounting is not allowed, the cases that need it are skipped).
#pragma once

#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// The names of the entries of `folder`, sorted.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A tmpfs mounted on `folder` (created if need be) while the object lives; `options` as for mount(8),
// such as "size=16m".
class ScopedTmpfs {
  public:
    ScopedTmpfs(const std::string& folder, const char* options) : folder_(folder) {
        std::filesystem::create_directories(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0;
    }
    ~ScopedTmpfs() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Mounted() const { return mounted_; }
    bool RemountReadOnly() {
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    std::string folder_;
    bool mounted_ = false;
};
