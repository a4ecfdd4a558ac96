#include "error_text.h"


namespace rynctl {
namespace {

// FORMAT_MESSAGE_ALLOCATE_BUFFER hands out LocalAlloc memory.
struct LocalText {
    wchar_t* text = nullptr;
    LocalText() = default;
    LocalText(const LocalText&) = delete;
    LocalText& operator=(const LocalText&) = delete;
    ~LocalText() { LocalFree(text); }
};

}  // namespace

std::wstring HResultText(HRESULT hr) {
    LocalText buffer;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buffer.text), 0, nullptr);
    if (length == 0 || !buffer.text) return L"unknown error";
    std::wstring text(buffer.text, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return text.empty() ? L"unknown error" : text;
}

}  // namespace rynctl
