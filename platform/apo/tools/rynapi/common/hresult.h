// HRESULTs from Win32 error codes.
#pragma once

#include <windows.h>

namespace rynapi {

// A code of 0 or below passes unchanged; a positive code becomes 0x80070000 ORed with
// its low 16 bits.
constexpr HRESULT HResultFromWin32(LONG code) noexcept {
    return code <= 0 ? static_cast<HRESULT>(code)
                     : static_cast<HRESULT>((static_cast<ULONG>(code) & 0x0000FFFFu) | 0x80070000u);
}

// The same for the calling thread's last error code; a last error of 0 gives S_OK.
inline HRESULT HResultFromLastError() noexcept { return HResultFromWin32(static_cast<LONG>(GetLastError())); }

// The HRESULT of a platform call that has just failed: its last error as above, or E_FAIL
// where the platform left none, so that a failure never reads as S_OK.
inline HRESULT HResultFromLastFailure() noexcept {
    const HRESULT hr = HResultFromLastError();
    return FAILED(hr) ? hr : E_FAIL;
}

}  // namespace rynapi
