// The media library's classes registered in process once for a test program, against a registry file in a
// temporary folder of the program's own (KRELL_REGISTRY points at it); the folder also takes the files the
// tests make and goes with them at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>

#include "media_library/media_library_module.h"
#include "tests/support/temporary_folder.h"

class MediaLibraryEnvironment : public ::testing::Environment {
  public:
    // The folder is made under the system's temporary one as <prefix>-XXXXXX.
    explicit MediaLibraryEnvironment(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        folder_ = std::make_unique<TemporaryFolder>(prefix_);
        setenv("KRELL_REGISTRY", folder_->File("registry.reg").c_str(), 1);
        ASSERT_EQ(KrellMediaRegisterInProcess(), S_OK);
    }
    void TearDown() override {
        KrellMediaRevokeInProcess();
        folder_.reset();
    }

    const std::string& Directory() const { return folder_->Path(); }

  private:
    std::string prefix_;
    std::unique_ptr<TemporaryFolder> folder_;
};
