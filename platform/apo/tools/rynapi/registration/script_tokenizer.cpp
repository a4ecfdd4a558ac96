#include "registration/script_tokenizer.h"

namespace rynapi {

void SkipWhitespace(ScriptParser& parser) noexcept {
    while (IsScriptWhitespace(*parser.position)) parser.position = CharNextW(parser.position);
}

HRESULT ReadToken(ScriptParser& parser, wchar_t* pszToken) noexcept {
    SkipWhitespace(parser);
    LPCWSTR p = parser.position;
    if (*p == L'\0') return DISP_E_EXCEPTION;

    size_t length = 0;
    // Copies the characters [from, to) of one step; the token and its terminator must fit
    // the buffer with one character to spare.
    auto append = [&](LPCWSTR from, LPCWSTR to) noexcept {
        const size_t count = static_cast<size_t>(to - from);
        if (length + count > kMaxTokenChars) return false;
        for (size_t i = 0; i < count; ++i) pszToken[length++] = from[i];
        return true;
    };

    HRESULT hr = S_OK;
    if (*p == L'\'') {
        p = CharNextW(p);
        for (;;) {
            if (*p == L'\0') {
                hr = DISP_E_EXCEPTION;
                break;
            }
            if (*p == L'\'') {
                if (p[1] != L'\'') {
                    p = CharNextW(p);
                    break;
                }
                p = CharNextW(p);  // the first of the pair; the second is copied
            }
            LPCWSTR next = CharNextW(p);
            if (!append(p, next)) {
                hr = DISP_E_EXCEPTION;
                break;
            }
            p = next;
        }
    } else {
        while (*p != L'\0' && !IsScriptWhitespace(*p)) {
            LPCWSTR next = CharNextW(p);
            if (!append(p, next)) {
                hr = DISP_E_EXCEPTION;
                break;
            }
            p = next;
        }
    }
    pszToken[length] = L'\0';
    parser.position = p;
    return hr;
}

}  // namespace rynapi
