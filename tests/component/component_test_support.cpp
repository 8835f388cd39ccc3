/*
 * Gives the component tests a registry path set through the environment, a fresh component, and
 * readable text from the thread's error object. Fixtures make the TemporaryRegistry before the
 * component; after a failing call a test passes what TakeErrorInfo returns to ErrorDescription or
 * ErrorSource.
 */
#include "component_test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

// folder_ is declared before path_, so it already exists when File builds the path.
TemporaryRegistry::TemporaryRegistry() : path_(folder_.File("registry.reg")) {
    setenv("KRELL_REGISTRY", path_.c_str(), 1);
}

TemporaryRegistry::~TemporaryRegistry() {
    unsetenv("KRELL_REGISTRY");
}

ComPtr<IOGMFile3> NewComponent() {
    ComPtr<IOGMFile3> component;
    HRESULT hr = COGMFile3::CreateInstance(nullptr, IOGMFile3::iid, component.ReleaseAndGetVoidAddressOf());
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(component);
    return component;
}

ComPtr<IErrorInfo> TakeErrorInfo() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK) return nullptr;
    return info;
}

std::string ErrorDescription(IErrorInfo* info) {
    BStr text;
    if (!info || FAILED(info->GetDescription(text.ReleaseAndGetAddressOf()))) return "<none>";
    return text.Utf8();
}

std::string ErrorSource(IErrorInfo* info) {
    BStr text;
    if (!info || FAILED(info->GetSource(text.ReleaseAndGetAddressOf()))) return "<none>";
    return text.Utf8();
}
