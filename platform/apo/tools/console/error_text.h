// The platform's own text for an HRESULT.
#pragma once

#include <windows.h>

#include <string>

namespace rynapi::console {

// FormatMessageW's system text for `hr` without its trailing line break; empty when the
// platform has none.
std::wstring SystemMessage(HRESULT hr);

// SystemMessage(hr), or where the platform has no text (Wine has none for several COM
// codes, E_UNEXPECTED among them) the code's symbolic name for the codes that rynapi and
// COM activation produce, else the last resort "unknown error 0x%08X" (HResultDescription).
std::wstring HResultText(HRESULT hr);

}  // namespace rynapi::console
