/*
 * Wraps the component's COM calls for tests: creation, opening by a path converted to a BSTR, and
 * fetching the error text as UTF-8.
 */
#include "tests/support/component_calls.h"

#include <gtest/gtest.h>

#include "platform/bstr.h"
#include "platform/com_runtime.h"
#include "platform/error_info.h"

ComPtr<IOGMFile3> NewComponent() {
    ComPtr<IOGMFile3> component;
    EXPECT_EQ(CoCreateInstance(CLSID_OGMFile3, nullptr, CLSCTX_INPROC_SERVER, IOGMFile3::iid,
                               component.ReleaseAndGetVoidAddressOf()),
              S_OK);
    return component;
}

HRESULT Open(IOGMFile3* component, const std::string& path) {
    BStr name(path);
    return component->OpenFile(name.Get());
}

std::string TakeErrorDescription() {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo returns S_FALSE, a success code, when no error object is set, hence the
    // comparison with S_OK.
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return "<none>";
    BStr text;
    if (FAILED(info->GetDescription(text.ReleaseAndGetAddressOf()))) return "<none>";
    return text.Utf8();
}
