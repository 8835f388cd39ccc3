// The component as a host reaches it, and the committed fixtures the tests open with it.
#pragma once

#include <cctype>
#include <string>

#include "component/ogm_file_interface.h"
#include "platform/com_ptr.h"

#ifndef KRELL_FIXTURE_DIR
#error "KRELL_FIXTURE_DIR must name tests/fixtures"
#endif

// The path of a committed fixture.
inline std::string Fixture(const std::string& name) {
    return std::string(KRELL_FIXTURE_DIR) + "/" + name;
}

// `name` (a fixture's file name) as a GoogleTest parameter name: every character other than a letter or a
// digit becomes '_'.
inline std::string TestNameOf(std::string name) {
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// A component created through CoCreateInstance, as a host creates it.
ComPtr<IOGMFile3> NewComponent();
HRESULT Open(IOGMFile3* component, const std::string& path);

// The error object of the calling thread, taken; "<none>" when there is none.
std::string TakeErrorDescription();
