// The platform's text for an HRESULT, as the console tools print it.
#include "console/error_text.h"

#include "common/hresult_text.h"

namespace rynapi::console {

std::wstring SystemMessage(HRESULT hr) {
    wchar_t text[kHResultDescriptionChars];
    const size_t length = SystemMessageText(hr, text, kHResultDescriptionChars);
    return std::wstring(text, length);
}

std::wstring HResultText(HRESULT hr) {
    wchar_t text[kHResultDescriptionChars];
    const size_t length = HResultDescription(hr, text, kHResultDescriptionChars);
    return std::wstring(text, length);
}

}  // namespace rynapi::console
