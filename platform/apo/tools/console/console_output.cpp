// The console tools' output: a console window gets UTF-16, a file or pipe UTF-8.
#include "console/console_output.h"

#include <cwchar>

namespace rynapi::console {
namespace {

bool WriteHandle(DWORD which, const std::wstring& text) noexcept {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    if (text.empty()) return true;

    // A console shows UTF-16 as it is; bytes would be read in its code page.
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        DWORD written = 0;
        return WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
    }

    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    DWORD written = 0;
    return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0;
}

}  // namespace

bool WriteOut(const std::wstring& text) noexcept { return WriteHandle(STD_OUTPUT_HANDLE, text); }
bool WriteErr(const std::wstring& text) noexcept { return WriteHandle(STD_ERROR_HANDLE, text); }

std::wstring HResultHex(HRESULT hr) {
    wchar_t text[11];
    swprintf(text, 11, L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace rynapi::console
