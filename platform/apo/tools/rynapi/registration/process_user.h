// The account that the process runs as.
#pragma once

#include <cstddef>

#include <windows.h>

namespace rynapi {

// The SID of the process's user (TokenUser of the process token) into cbSid bytes at
// pSid, and its text (ConvertSidToStringSidW) into cchText characters at pszText. FALSE
// with the failed call's last error, or ERROR_INSUFFICIENT_BUFFER when the text does not
// fit.
BOOL ReadProcessUserSid(PSID pSid, DWORD cbSid, wchar_t* pszText, size_t cchText) noexcept;

}  // namespace rynapi
