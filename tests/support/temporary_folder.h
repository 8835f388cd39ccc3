// A folder of its own for a test (or a test program) that writes files: made under the system's temporary
// folder as <prefix>-XXXXXX, so that programs run side by side (ctest -j) never share one by name, and
// removed with everything in it when the object goes.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class TemporaryFolder {
  public:
    // Private: only the user running the tests may enter (mkdtemp's 0700). Shared: anyone may pass through
    // (0755), for files another user reads.
    enum class Access { Private, Shared };

    explicit TemporaryFolder(const std::string& prefix = "krell-test", Access access = Access::Private) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder " + pattern + ": " +
                                     std::strerror(errno));
        path_ = pattern;
        if (access == Access::Shared && ::chmod(path_.c_str(), 0755) != 0)
            throw std::runtime_error("cannot open " + path_ + " to other users: " + std::strerror(errno));
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The path of `name` inside the folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};
