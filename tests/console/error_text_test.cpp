#include "console/error_text.h"

#include <gtest/gtest.h>

#include "support/hresult_printer.h"

namespace rynapi::console {
namespace {

TEST(SystemMessage, PlatformTextWithoutLineBreakOrNothing) {
    EXPECT_EQ(L"Element not found.", SystemMessage(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
    EXPECT_EQ(L"", SystemMessage(static_cast<HRESULT>(0xA123BCDE)));
}

TEST(HResultText, PlatformTextWithoutLineBreakOrANameOrUnknown) {
    // The platform's text, its line break cut off.
    EXPECT_EQ(L"Element not found.", HResultText(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
    // Windows has a text for E_UNEXPECTED, Wine none: either is fine, never an empty one.
    const std::wstring unexpected = HResultText(E_UNEXPECTED);
    EXPECT_FALSE(unexpected.empty());
    EXPECT_EQ(std::wstring::npos, unexpected.find_first_of(L"\r\n"));
    if (SystemMessage(E_UNEXPECTED).empty()) {
        EXPECT_EQ(L"E_UNEXPECTED", unexpected);
    }
    // A code nobody defines.
    EXPECT_EQ(L"unknown error", HResultText(static_cast<HRESULT>(0xA123BCDE)));
}

}  // namespace
}  // namespace rynapi::console
