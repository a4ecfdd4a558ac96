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
    const Case cases[] = {
        // Wine's texts.
        {L"Bad EXE format for %1.", L"Bad EXE format."},
        {L"Insert disk for drive %1.", L"Insert disk."},
        {L"Message 0x%1 not found in file %2.", L"Message not found."},
        {L"Infinite loop in relocation chain in %1.", L"Infinite loop in relocation chain."},
        {L"EXE %1 is marked invalid.", L"EXE is marked invalid."},
        // Windows's.
        {L"%1 is not a valid Win32 application.", L"Is not a valid Win32 application."},
        {L"The system cannot find message text for message number 0x%1 in the message file for %2.",
         L"The system cannot find message text in the message file."},
        // Formats, quotes, clauses, sentences and how far back a preposition counts.
        {L"The file %1 differs from %2!s!.", L"The file differs."},
        {L"Cannot open '%1', in use.", L"Cannot open, in use."},
        {L"Done. %1 failed.", L"Done. Failed."},
        {L"Stored in. %1 failed", L"Stored in. Failed"},
        {L"Seen for one two three four %1.", L"Seen for one two three four."},
        {L"%1", L""},
        {L"%1.", L""},
        {L"100% sure, %0 and %a stay", L"100% sure, %0 and %a stay"},
        {L"A format %1!s that does not end", L"A format that does not end"},
        {L"Nothing to remove.", L"Nothing to remove."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.text).size() << " characters");
        std::wstring text = c.text;
        text.resize(RemoveMessageInserts(text.data()));
        EXPECT_EQ(c.expected, text);
    }
    // The platform's own text of a code whose message has an insert (Windows: "%1 is not
    // a valid Win32 application.", Wine: "Bad EXE format for %1.").
    const std::wstring badFormat = SystemMessage(HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT));
    EXPECT_FALSE(badFormat.empty());
    EXPECT_EQ(std::wstring::npos, badFormat.find(L"%1")) << "as the platform has it: the insert is gone";
}

}  // namespace
}  // namespace rynapi::console
