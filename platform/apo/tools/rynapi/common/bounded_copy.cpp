// Bounded copies: fixed-size destinations that report an error instead of overrunning.
#include "common/bounded_copy.h"

#include <cstring>

namespace rynapi {

int CopyBytes(void* pDest, size_t cbDest, const void* pSrc, size_t cbCount) noexcept {
    if (cbCount == 0) return kCopyOk;
    if (pDest == nullptr) return kCopyInvalidArgument;
    if (pSrc == nullptr) {
        std::memset(pDest, 0, cbDest);
        return kCopyInvalidArgument;
    }
    if (cbCount > cbDest) {
        std::memset(pDest, 0, cbDest);
        return kCopyOutOfRange;
    }
    std::memmove(pDest, pSrc, cbCount);
    return kCopyOk;
}

int CopyString(wchar_t* pszDest, size_t cchDest, const wchar_t* pszSrc) noexcept {
    if (pszDest == nullptr || cchDest == 0) return kCopyInvalidArgument;
    if (pszSrc == nullptr) {
        pszDest[0] = L'\0';
        return kCopyInvalidArgument;
    }
    size_t i = 0;
    for (; i < cchDest; ++i) {
        pszDest[i] = pszSrc[i];
        if (pszSrc[i] == L'\0') return kCopyOk;
    }
    pszDest[0] = L'\0';
    return kCopyOutOfRange;
}

int CopyStringN(wchar_t* pszDest, size_t cchDest, const wchar_t* pszSrc, size_t cchCount) noexcept {
    if (pszDest == nullptr || cchDest == 0) return kCopyInvalidArgument;
    if (pszSrc == nullptr) {
        pszDest[0] = L'\0';
        if (cchCount == 0) return kCopyOk;
        return kCopyInvalidArgument;
    }
    size_t length = 0;
    while (length < cchCount && pszSrc[length] != L'\0') ++length;
    int result = kCopyOk;
    if (length >= cchDest) {
        if (cchCount != kTruncate) {
            pszDest[0] = L'\0';
            return kCopyOutOfRange;
        }
        length = cchDest - 1;
        result = kCopyTruncated;
    }
    std::memmove(pszDest, pszSrc, length * sizeof(wchar_t));
    pszDest[length] = L'\0';
    return result;
}

HRESULT CopyErrorToHResult(int error) noexcept {
    switch (error) {
        case kCopyOk:
        case kCopyTruncated:
            return S_OK;
        case kCopyNoMemory:
            return E_OUTOFMEMORY;
        case kCopyInvalidArgument:
        case kCopyOutOfRange:
            return E_INVALIDARG;
        default:
            return E_FAIL;
    }
}

namespace checked {

HRESULT CopyBytes(void* pDest, size_t cbDest, const void* pSrc, size_t cbCount) noexcept {
    return CopyErrorToHResult(rynapi::CopyBytes(pDest, cbDest, pSrc, cbCount));
}

HRESULT CopyStringN(wchar_t* pszDest, size_t cchDest, const wchar_t* pszSrc, size_t cchCount) noexcept {
    return CopyErrorToHResult(rynapi::CopyStringN(pszDest, cchDest, pszSrc, cchCount));
}

}  // namespace checked

}  // namespace rynapi
