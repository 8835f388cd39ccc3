/*
 * Checks the SAFEARRAY functions, which here support only one-dimensional arrays of bytes. The
 * tests follow an array from creation through bounds, resizing, locking and copying to its
 * destruction. The lock count ties them together: SafeArrayAccessData and SafeArrayLock both raise
 * it, and while it is above zero the array can be neither resized nor destroyed. Each access
 * therefore has to be given back before the array goes.
 */
#include "platform/safearray.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/variant.h"

namespace {

// Destroying must succeed, so a test that forgets an unlock fails when its array leaves scope.
// unique_ptr does not call the deleter for a null pointer.
struct ArrayDeleter {
    void operator()(SAFEARRAY* a) const { EXPECT_EQ(SafeArrayDestroy(a), S_OK); }
};
using Array = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

TEST(SafeArray, OnlyOneDimensionalBytes) {
    SAFEARRAYBOUND bounds[2] = {{4, 0}, {4, 0}};
    // The calls differ from a valid one in a single point each: the element type, the number of
    // dimensions or the missing bounds.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 1, nullptr), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 4), nullptr);
    // An upper bound past LONG's range could not be reported.
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, std::numeric_limits<LONG>::max(), 2), nullptr);
    // The upper bound is lower + count - 1. With the largest LONG as lower bound, one element ends
    // exactly there and is allowed, while two would end one past it.
    Array last(SafeArrayCreateVector(VT_UI1, std::numeric_limits<LONG>::max(), 1));
    EXPECT_NE(last, nullptr);
}

TEST(SafeArray, BoundsAndDimensionChecks) {
    Array a(SafeArrayCreateVector(VT_UI1, 5, 4));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a.get()), 1u);
    LONG lo = 0, hi = 0;
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a.get(), 1, &hi), S_OK);
    EXPECT_EQ(lo, 5);
    // Four elements starting at 5 have the indexes 5, 6, 7 and 8.
    EXPECT_EQ(hi, 8);
    // Dimensions are counted from 1, so 0 is as wrong as 2 for an array with one dimension.
    for (UINT dim : {0u, 2u}) {
        EXPECT_EQ(SafeArrayGetLBound(a.get(), dim, &lo), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetUBound(a.get(), dim, &hi), DISP_E_BADINDEX);
    }
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &lo), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);

    Array empty(SafeArrayCreateVector(VT_UI1, 0, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SafeArrayGetUBound(empty.get(), 1, &hi), S_OK);
    // 0 + 0 - 1: an upper bound just below the lower one is how an empty array shows itself.
    EXPECT_EQ(hi, -1);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(empty.get(), &data), S_OK);
    EXPECT_NE(data, nullptr);  // a usable pointer even for no elements
    SafeArrayUnaccessData(empty.get());
}

TEST(SafeArray, RedimKeepsBytesAndZeroFillsGrowth) {
    Array a(SafeArrayCreateVector(VT_UI1, 0, 4));
    ASSERT_NE(a, nullptr);
    BYTE* bytes = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a.get(), reinterpret_cast<void**>(&bytes)), S_OK);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bytes[i], 0);  // new arrays start zeroed
        bytes[i] = static_cast<BYTE>(0xA0 + i);
    }
    // The count comes first and the lower bound second, so this asks for indexes 1 to 4096.
    SAFEARRAYBOUND grow{4096, 1};
    // The access above still holds a lock. Resizing may move the bytes, which would leave the
    // caller's pointer pointing at freed memory.
    EXPECT_EQ(SafeArrayRedim(a.get(), &grow), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(a.get()), S_OK);

    ASSERT_EQ(SafeArrayRedim(a.get(), &grow), S_OK);
    LONG lo, hi;
    SafeArrayGetLBound(a.get(), 1, &lo);
    SafeArrayGetUBound(a.get(), 1, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 4096);
    // Fetched anew, because the pointer from before the resize may no longer be valid.
    bytes = static_cast<BYTE*>(a->pvData);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], 0xA0 + i);
    // ASSERT stops at the first wrong byte instead of reporting up to 4092 of them.
    for (int i = 4; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;

    SAFEARRAYBOUND shrink{2, 0};
    ASSERT_EQ(SafeArrayRedim(a.get(), &shrink), S_OK);
    SAFEARRAYBOUND regrow{3, 0};
    ASSERT_EQ(SafeArrayRedim(a.get(), &regrow), S_OK);
    bytes = static_cast<BYTE*>(a->pvData);
    EXPECT_EQ(bytes[0], 0xA0);
    EXPECT_EQ(bytes[1], 0xA1);
    EXPECT_EQ(bytes[2], 0);  // cut off by the shrink, so zero again
}

TEST(SafeArray, LocksAreCountedAndBlockDestroy) {
    // Held as a raw pointer because the test destroys the array itself, and an Array would destroy
    // it a second time.
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 8);
    ASSERT_NE(a, nullptr);
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &first), S_OK);
    ASSERT_EQ(SafeArrayLock(a), S_OK);
    ASSERT_EQ(SafeArrayAccessData(a, &second), S_OK);
    EXPECT_EQ(first, second);
    // Two accesses and one plain lock add up to three.
    EXPECT_EQ(a->cLocks, 3u);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    EXPECT_EQ(SafeArrayUnlock(a), S_OK);
    // Two of the three locks are gone, and the last one still blocks.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);  // more unlocks than locks
    // Succeeds right after the surplus unlock, so that failed call did not push the count below
    // zero.
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
}

TEST(SafeArray, CopyIsIndependent) {
    Array a(SafeArrayCreateVector(VT_UI1, -2, 3));
    ASSERT_NE(a, nullptr);
    std::memcpy(a->pvData, "xyz", 3);
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(SafeArrayCopy(a.get(), &raw), S_OK);
    // The copy is a separate array with an owner of its own, so both are destroyed at the end.
    Array copy(raw);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pvData, a->pvData);
    EXPECT_EQ(std::memcmp(copy->pvData, "xyz", 3), 0);
    LONG lo;
    SafeArrayGetLBound(copy.get(), 1, &lo);
    EXPECT_EQ(lo, -2);
    static_cast<char*>(a->pvData)[0] = 'q';
    EXPECT_EQ(static_cast<char*>(copy->pvData)[0], 'x');

    // Preset to a value that is not null, to show that copying no array succeeds and still writes
    // null.
    raw = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(nullptr, &raw), S_OK);
    EXPECT_EQ(raw, nullptr);
}

}  // namespace
