// Comparing PROPVARIANTs as a store keeps them.
#include "support/prop_variants.h"

#include <vector>

#include <gtest/gtest.h>

namespace rynapi::test {

namespace {

std::vector<BYTE> BlobBytes(const BLOB& blob) {
    if (blob.pBlobData == nullptr) return {};
    return std::vector<BYTE>(blob.pBlobData, blob.pBlobData + blob.cbSize);
}

}  // namespace

void ExpectSamePropVariant(const PROPVARIANT& expected, const PROPVARIANT& actual) {
    ASSERT_EQ(expected.vt, actual.vt);
    switch (expected.vt) {
        case VT_UI4:
            EXPECT_EQ(expected.ulVal, actual.ulVal);
            break;
        case VT_BOOL:
            EXPECT_EQ(expected.boolVal, actual.boolVal);
            break;
        case VT_LPWSTR:
            EXPECT_STREQ(expected.pwszVal, actual.pwszVal);
            break;
        case VT_BLOB:
            ASSERT_EQ(expected.blob.cbSize, actual.blob.cbSize);
            if (expected.blob.cbSize == 0 && expected.blob.pBlobData == nullptr) {
                EXPECT_EQ(nullptr, actual.blob.pBlobData);
            } else {
                EXPECT_EQ(BlobBytes(expected.blob), BlobBytes(actual.blob));
            }
            break;
        default:
            break;
    }
}

}  // namespace rynapi::test
