// The platform's own text for an HRESULT.
#pragma once

#include <windows.h>

#include <string>

namespace rynctl {

// FormatMessageW's system text for `hr` without its trailing line break, or
// "unknown error" when the platform has none.
std::wstring HResultText(HRESULT hr);

}  // namespace rynctl
