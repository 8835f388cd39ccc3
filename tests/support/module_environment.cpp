/*
 * Gives a test program its own registry file and cache folder, registers the extras, the media
 * library and the component on top of them, and on the way out undoes it all, the folder going
 * last.
 */
#include "tests/support/module_environment.h"

#include <stdlib.h>

#include <fstream>

#include "component/registration/ogm_file_module.h"
#include "media_library/media_library_module.h"

void ModuleEnvironment::SetUp() {
    folder_ = std::make_unique<TemporaryFolder>(prefix_);
    const std::string registry = folder_->File("registry.reg");
    std::ofstream(registry).close();
    setenv("KRELL_REGISTRY", registry.c_str(), 1);
    // The index cache of the files the tests open lives and dies with the program's folder.
    setenv("XDG_CACHE_HOME", folder_->File("cache").c_str(), 1);
    RegisterExtras();
    // A fatal assertion in RegisterExtras only leaves that function, so without this test the
    // modules would still be registered.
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
    folder_.reset();
}
