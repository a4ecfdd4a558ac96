// The output of a console tool: UTF-16 to a console window, UTF-8 (no byte-order mark)
// to files and pipes.
#pragma once

#include <windows.h>

#include <string>

namespace rynapi::console {

// Writes `text` to standard output or standard error. Returns false when nothing could be
// written (no such handle, or the write failed); true for empty text on a valid handle.
bool WriteOut(const std::wstring& text) noexcept;
bool WriteErr(const std::wstring& text) noexcept;

// "0x80070490": eight upper-case hex digits.
std::wstring HResultHex(HRESULT hr);

}  // namespace rynapi::console
