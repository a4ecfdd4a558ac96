// Prints HRESULTs in hex in test failure messages: EXPECT_HR(E_POINTER, hr).
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

namespace rynapi::test {

inline std::string HrText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

inline ::testing::AssertionResult HrEqual(const char* expectedExpr, const char* actualExpr, HRESULT expected,
                                          HRESULT actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualExpr << " is " << HrText(actual) << ", expected "
                                         << expectedExpr << " (" << HrText(expected) << ")";
}

}  // namespace rynapi::test

#define EXPECT_HR(expected, actual) EXPECT_PRED_FORMAT2(::rynapi::test::HrEqual, expected, actual)
#define ASSERT_HR(expected, actual) ASSERT_PRED_FORMAT2(::rynapi::test::HrEqual, expected, actual)
