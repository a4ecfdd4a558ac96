// The checked bounded copies: each answers its copy's error number as an HRESULT, and
// what the destination holds then.
#include <cstring>

#include <gtest/gtest.h>

#include "common/bounded_copy.h"
#include "support/hresult_printer.h"

namespace rynapi::test {
namespace {

TEST(BoundedCopyTest, CheckedStringCopies) {
    struct Case {
        const char* name;
        const wchar_t* pszSrc;
        size_t cchCount;
        HRESULT expected;
        const wchar_t* pszExpected;  // the destination afterwards
    };
    const Case cases[] = {
        {"fits", L"abc", 3, S_OK, L"abc"},
        {"fewer characters than asked for", L"ab", 10, S_OK, L"ab"},
        {"cut on request (80)", L"abcdefgh", kTruncate, S_OK, L"abc"},
        {"does not fit (34)", L"abcd", 4, E_INVALIDARG, L""},
        {"null source (22)", nullptr, 2, E_INVALIDARG, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t szDest[4] = {L'x', L'x', L'x', L'x'};
        EXPECT_HR(c.expected, checked::CopyStringN(szDest, 4, c.pszSrc, c.cchCount));
        EXPECT_STREQ(c.pszExpected, szDest);
    }
}

TEST(BoundedCopyTest, CheckedByteCopies) {
    const BYTE source[4] = {1, 2, 3, 4};
    BYTE dest[3] = {9, 9, 9};
    EXPECT_HR(S_OK, checked::CopyBytes(dest, sizeof dest, source, 3));
    EXPECT_EQ(0, std::memcmp(source, dest, 3));
    // Too many bytes (34) and a null source (22): the destination is zeroed.
    const BYTE zero[3] = {};
    EXPECT_HR(E_INVALIDARG, checked::CopyBytes(dest, sizeof dest, source, 4));
    EXPECT_EQ(0, std::memcmp(zero, dest, 3));
    dest[0] = 9;
    EXPECT_HR(E_INVALIDARG, checked::CopyBytes(dest, sizeof dest, nullptr, 2));
    EXPECT_EQ(0, std::memcmp(zero, dest, 3));
}

TEST(BoundedCopyTest, ErrorNumbersAsHresults) {
    const struct {
        int error;
        HRESULT expected;
    } cases[] = {
        {kCopyOk, S_OK},
        {kCopyTruncated, S_OK},
        {kCopyNoMemory, E_OUTOFMEMORY},
        {kCopyInvalidArgument, E_INVALIDARG},
        {kCopyOutOfRange, E_INVALIDARG},
        {5, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_HR(c.expected, CopyErrorToHResult(c.error));
    }
}

}  // namespace
}  // namespace rynapi::test
