// The platform's text for an HRESULT, and the code's name where it has none.
#include "console/error_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hresult_text.h"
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
    EXPECT_EQ(L"unknown error 0xA123BCDE", HResultText(static_cast<HRESULT>(0xA123BCDE)));
}

TEST(SystemMessage, NoInsertOfThePlatformsTextIsShownRaw) {
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    };
    // Each insert becomes one mark, whatever the language around it.
    const Case cases[] = {
        // Wine's texts.
        {L"Bad EXE format for %1.", L"Bad EXE format for \u2026."},
        {L"Insert disk for drive %1.", L"Insert disk for drive \u2026."},
        {L"Message 0x%1 not found in file %2.", L"Message 0x\u2026 not found in file \u2026."},
        {L"EXE %1 is marked invalid.", L"EXE \u2026 is marked invalid."},
        // Windows's, in English and in German.
        {L"%1 is not a valid Win32 application.", L"\u2026 is not a valid Win32 application."},
        {L"%1 ist keine zul\u00e4ssige Win32-Anwendung.",
         L"\u2026 ist keine zul\u00e4ssige Win32-Anwendung."},
        // Numbers up to 99, formats, and what is no insert.
        {L"The file %1 differs from %2!s!.", L"The file \u2026 differs from \u2026."},
        {L"Cannot open '%12', in use.", L"Cannot open '\u2026', in use."},
        {L"%1", L"\u2026"},
        {L"%1%2", L"\u2026\u2026"},
        {L"100% sure, %0 and %a stay, %%1 too", L"100% sure, %0 and %a stay, %%1 too"},
        {L"A format %1!s that does not end", L"A format \u2026!s that does not end"},
        {L"A lone %", L"A lone %"},
        {L"Nothing to mark.", L"Nothing to mark."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.text).size() << " characters");
        std::wstring text = c.text;
        text.resize(MarkMessageInserts(text.data()));
        EXPECT_EQ(c.expected, text);
    }
    // The platform's own text of a code whose message has an insert (Windows: "%1 is not
    // a valid Win32 application.", Wine: "Bad EXE format for %1.").
    const std::wstring badFormat = SystemMessage(HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT));
    EXPECT_FALSE(badFormat.empty());
    EXPECT_EQ(std::wstring::npos, badFormat.find(L"%1")) << "as the platform has it: the insert is marked";
    EXPECT_NE(std::wstring::npos, badFormat.find(kInsertMark));
}

}  // namespace
}  // namespace rynapi::console
