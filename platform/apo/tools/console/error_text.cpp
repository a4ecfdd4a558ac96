#include "console/error_text.h"

#include "common/hresult_text.h"

namespace rynapi::console {
namespace {

// Longer than any text the platform gives for an HRESULT.
constexpr size_t kMaxText = 1024;

}  // namespace

std::wstring SystemMessage(HRESULT hr) {
    wchar_t text[kMaxText];
    const size_t length = SystemMessageText(hr, text, kMaxText);
    return std::wstring(text, length);
}

std::wstring HResultText(HRESULT hr) {
    wchar_t text[kMaxText];
    const size_t length = HResultDescription(hr, text, kMaxText);
    return length != 0 ? std::wstring(text, length) : L"unknown error";
}

}  // namespace rynapi::console
