// Copies into destinations of fixed size that report an error number instead of
// overrunning, and their checked forms that report the failure as an HRESULT.
//
// Error numbers: 0 success; 80 a truncation that was asked for (success); 12 out of
// memory; 22 an invalid argument; 34 the source does not fit. On 22 and 34 a string
// destination holds the empty string and a byte destination is zeroed.
#pragma once

#include <cstddef>

#include <windows.h>

namespace rynapi {

inline constexpr int kCopyOk = 0;
inline constexpr int kCopyNoMemory = 12;
inline constexpr int kCopyInvalidArgument = 22;
inline constexpr int kCopyOutOfRange = 34;
inline constexpr int kCopyTruncated = 80;

// As a count for CopyStringN: copy as much as fits, cut the rest (error number 80).
inline constexpr size_t kTruncate = static_cast<size_t>(-1);

// Copies cbCount bytes into a destination of cbDest bytes.
int CopyBytes(void* pDest, size_t cbDest, const void* pSrc, size_t cbCount) noexcept;

// Copies a NUL-terminated string, terminator included, into cchDest characters.
int CopyString(wchar_t* pszDest, size_t cchDest, const wchar_t* pszSrc) noexcept;

// Copies at most cchCount characters of pszSrc (fewer when it ends sooner) and a
// terminator into cchDest characters. With kTruncate, a source that does not fit is cut
// to cchDest - 1 characters and 80 is returned.
int CopyStringN(wchar_t* pszDest, size_t cchDest, const wchar_t* pszSrc, size_t cchCount) noexcept;

// The HRESULT that an error number raises: 12 E_OUTOFMEMORY, 22 and 34 E_INVALIDARG,
// any other non-success number E_FAIL; S_OK for 0 and 80.
HRESULT CopyErrorToHResult(int error) noexcept;

// The checked forms: the same copies, their error number given as CopyErrorToHResult
// (S_OK for 0 and 80). Nothing in the library throws; a caller returns the failure.
namespace checked {
[[nodiscard]] HRESULT CopyBytes(void* pDest, size_t cbDest, const void* pSrc, size_t cbCount) noexcept;
[[nodiscard]] HRESULT CopyStringN(wchar_t* pszDest, size_t cchDest, const wchar_t* pszSrc,
                                  size_t cchCount) noexcept;
}  // namespace checked

}  // namespace rynapi
