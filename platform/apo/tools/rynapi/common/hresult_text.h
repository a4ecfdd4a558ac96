// The words that describe an HRESULT to a person: the platform's message text, or where
// the platform has none, the code's symbolic name, or at last the code itself.
#pragma once

#include <windows.h>

#include <cstddef>

namespace rynapi {

// FormatMessageW's system text for `hr` in pszText (cchText units, the terminator
// included), its trailing line break and spaces cut off and its inserts marked
// (MarkMessageInserts). Returns its length; 0, with pszText empty, when the platform
// has no text or the text does not fit.
size_t SystemMessageText(HRESULT hr, wchar_t* pszText, size_t cchText) noexcept;

// What stands for an insert of the platform's text, whose value is not known here.
inline constexpr wchar_t kInsertMark = L'\u2026';  // "…"

// Replaces, in place, each insert of a message text ("%1" to "%99", with a format such as
// "!s!" that closes before the word ends) by kInsertMark: the same rule in every language,
// the words around it left as the platform wrote them. "Bad EXE format for %1." becomes
// "Bad EXE format for …."; "%0", "%%" and a lone "%" stay. Returns the new length.
size_t MarkMessageInserts(wchar_t* pszText) noexcept;

// The symbolic name ("E_UNEXPECTED") of the codes that rynapi itself, COM activation and
// late binding produce; nullptr for every other code.
const wchar_t* HResultName(HRESULT hr) noexcept;

// Room for any description below, the terminator included: longer than any text the
// platform gives for an HRESULT.
inline constexpr size_t kHResultDescriptionChars = 512;

// The system text, else the symbolic name, else the last resort "unknown error 0x%08X"
// (the code in eight upper-case hex digits), in pszText. Returns its length; 0, with
// pszText empty, only when cchText has no room for the last resort.
size_t HResultDescription(HRESULT hr, wchar_t* pszText, size_t cchText) noexcept;

}  // namespace rynapi
