// The words that describe an HRESULT to a person: the platform's message text, or where
// the platform has none, the code's symbolic name, or at last the code itself.
#pragma once

#include <windows.h>

#include <cstddef>

namespace rynapi {

// FormatMessageW's system text for `hr` in pszText (cchText units, the terminator
// included), its trailing line break and spaces cut off and its inserts removed
// (RemoveMessageInserts). Returns its length; 0, with pszText empty, when the platform
// has no text or the text does not fit.
size_t SystemMessageText(HRESULT hr, wchar_t* pszText, size_t cchText) noexcept;

// Removes, in place, each insert of a message text ("%1" to "%99", a format such as
// "%1!s!" included) so that what is left reads as a sentence: the word that holds the
// insert goes with what is joined to it ("0x%1", "'%1'"), keeping the punctuation that
// ends it, and so do the words back to a preposition ("for", "in", "of"...) of its
// clause up to three words before it; a sentence whose first words went begins with the
// next one, capitalised. "Bad EXE format for %1." becomes "Bad EXE format.", "Message
// 0x%1 not found in file %2." "Message not found.", "Insert disk for drive %1." "Insert
// disk.", "%1 is not a valid application." "Is not a valid application.". Returns the
// new length.
size_t RemoveMessageInserts(wchar_t* pszText) noexcept;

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
