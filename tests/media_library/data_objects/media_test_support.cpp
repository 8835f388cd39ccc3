#include "tests/media_library/data_objects/media_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "media_library/media_library_module.h"
#include "tests/support/temporary_folder.h"

namespace {

// Points the process at a registry of its own and registers the library's classes before the first test.
class MediaEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        folder_ = std::make_unique<TemporaryFolder>("krell_media_test");
        setenv("KRELL_REGISTRY", folder_->File("registry.reg").c_str(), 1);
        ASSERT_EQ(KrellMediaRegisterInProcess(), S_OK);
    }
    void TearDown() override {
        KrellMediaRevokeInProcess();
        folder_.reset();
    }

  private:
    std::unique_ptr<TemporaryFolder> folder_;
};

const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

}  // namespace
