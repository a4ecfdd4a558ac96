// The words that describe an HRESULT to a person: the platform's message text, or where
// the platform has none, the code's symbolic name.
#pragma once

#include <windows.h>

#include <cstddef>

namespace rynapi {

// FormatMessageW's system text for `hr` in pszText (cchText units, the terminator
// included), its trailing line break and spaces cut off. Returns its length; 0, with
// pszText empty, when the platform has no text or the text does not fit.
size_t SystemMessageText(HRESULT hr, wchar_t* pszText, size_t cchText) noexcept;

// The symbolic name ("E_UNEXPECTED") of the codes that rynapi itself, COM activation and
// late binding produce; nullptr for every other code.
const wchar_t* HResultName(HRESULT hr) noexcept;

// The system text, or else the symbolic name, in pszText. Returns its length; 0, with
// pszText empty, when there is neither (or it does not fit).
size_t HResultDescription(HRESULT hr, wchar_t* pszText, size_t cchText) noexcept;

}  // namespace rynapi
