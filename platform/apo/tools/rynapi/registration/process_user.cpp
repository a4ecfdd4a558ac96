#include "registration/process_user.h"

#include <sddl.h>

#include <cwchar>

#include "common/unique_resource.h"

namespace rynapi {

BOOL ReadProcessUserSid(PSID pSid, DWORD cbSid, wchar_t* pszText, size_t cchText) noexcept {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
    const UniqueHandle ownedToken(token);
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } buffer;
    DWORD cb = 0;
    if (!GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &cb)) return FALSE;
    if (!CopySid(cbSid, pSid, buffer.user.User.Sid)) return FALSE;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(pSid, &text)) return FALSE;
    const UniqueLocalMemory ownedText(text);
    const size_t cch = std::wcslen(text);
    if (cch >= cchText) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::wmemcpy(pszText, text, cch + 1);
    return TRUE;
}

}  // namespace rynapi
