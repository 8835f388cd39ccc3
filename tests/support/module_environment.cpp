#include "tests/support/module_environment.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "component/registration/ogm_file_module.h"
#include "media_library/media_library_module.h"

void ModuleEnvironment::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    const std::string registry = directory_ + "/registry.reg";
    std::ofstream(registry).close();
    setenv("KRELL_REGISTRY", registry.c_str(), 1);
    // The index cache of the files the tests open lives and dies with the program's folder.
    setenv("XDG_CACHE_HOME", (directory_ + "/cache").c_str(), 1);
    RegisterExtras();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(KrellMediaRegisterInProcess(), S_OK);
    ASSERT_EQ(KrellOGMFile3RegisterInProcess(), S_OK);
}

void ModuleEnvironment::TearDown() {
    KrellOGMFile3RevokeInProcess();
    KrellMediaRevokeInProcess();
    RevokeExtras();
    unsetenv("KRELL_REGISTRY");
    unsetenv("XDG_CACHE_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}
