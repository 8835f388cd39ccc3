/*
 * Creates the component by calling COGMFile3::CreateInstance directly; a failed creation is
 * reported as a test failure.
 */
#include "tests/support/linked_component.h"

#include <gtest/gtest.h>

#include "component/ogm_file.h"

ComPtr<IOGMFile3> NewLinkedComponent() {
    ComPtr<IOGMFile3> component;
    EXPECT_EQ(COGMFile3::CreateInstance(nullptr, IOGMFile3::iid, component.ReleaseAndGetVoidAddressOf()),
              S_OK);
    return component;
}
