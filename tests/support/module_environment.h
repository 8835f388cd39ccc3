// The media library and the component module registered in process, once for a test program, against an
// empty registry file in a temporary folder of the program's own (KRELL_REGISTRY points at it).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/temporary_folder.h"

class ModuleEnvironment : public ::testing::Environment {
  public:
    // The temporary folder is made under the system's one as <prefix>-XXXXXX.
    explicit ModuleEnvironment(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override;
    void TearDown() override;

    // The temporary folder, also free for files the tests make at run time; removed with them at the end.
    const std::string& Directory() const { return folder_->Path(); }

  protected:
    // Classes of the program's own, registered before the modules and revoked after them.
    virtual void RegisterExtras() {}
    virtual void RevokeExtras() {}

  private:
    std::string prefix_;
    std::unique_ptr<TemporaryFolder> folder_;
};
