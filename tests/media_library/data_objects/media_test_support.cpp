#include "tests/media_library/data_objects/media_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "media_library/media_library_module.h"

namespace {

// Points the process at a registry of its own and registers the library's classes before the first test.
class MediaEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        directory_ =
            std::filesystem::temp_directory_path() / ("krell_media_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(directory_);
        setenv("KRELL_REGISTRY", (directory_ / "registry.reg").c_str(), 1);
        ASSERT_EQ(KrellMediaRegisterInProcess(), S_OK);
    }
    void TearDown() override {
        KrellMediaRevokeInProcess();
        std::filesystem::remove_all(directory_);
    }

  private:
    std::filesystem::path directory_;
};

const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

}  // namespace
