// The registration script's tokens: where a run stands in the expanded text, and the
// reading of one token after another.
//
// Tokens are separated by TAB, LF, CR and space alone. A token beginning with an
// apostrophe runs to the next single apostrophe; '' inside stands for one.
#pragma once

#include <cstddef>

#include <windows.h>

namespace rynapi {

class CScriptRegistrar;

// Where a script run stands: the next character of the expanded text, and the
// registrar whose replacements the expansion uses (not owned).
struct ScriptParser {
    LPCWSTR position;
    CScriptRegistrar* registrar;
};

// Every token buffer holds this many characters; a token has at most 4094.
inline constexpr size_t kTokenBufferChars = 4096;
inline constexpr size_t kMaxTokenChars = 4094;

// Whether c separates tokens: TAB, LF, CR or space, nothing else.
constexpr bool IsScriptWhitespace(wchar_t c) noexcept {
    return c == L'\t' || c == L'\n' || c == L'\r' || c == L' ';
}

// Moves the position past whitespace.
void SkipWhitespace(ScriptParser& parser) noexcept;

// Reads the next token into pszToken (kTokenBufferChars characters) and moves past it.
// DISP_E_EXCEPTION at the end of the text, for a quoted token without its closing
// apostrophe and for a token of more than 4094 characters (the buffer then holds a part).
HRESULT ReadToken(ScriptParser& parser, wchar_t* pszToken) noexcept;

}  // namespace rynapi
