// The words for an HRESULT: the platform's message text, else the code's name.
#include "common/hresult_text.h"

#include <cwchar>

#include "common/bounded_copy.h"

namespace rynapi {
namespace {

struct KnownCode {
    HRESULT hr;
    const wchar_t* name;
};

constexpr KnownCode kKnownCodes[] = {
    {E_NOTIMPL, L"E_NOTIMPL"},
    {E_NOINTERFACE, L"E_NOINTERFACE"},
    {E_POINTER, L"E_POINTER"},
    {E_FAIL, L"E_FAIL"},
    {E_UNEXPECTED, L"E_UNEXPECTED"},
    {E_INVALIDARG, L"E_INVALIDARG"},
    {E_OUTOFMEMORY, L"E_OUTOFMEMORY"},
    {REGDB_E_CLASSNOTREG, L"REGDB_E_CLASSNOTREG"},
    {CLASS_E_NOAGGREGATION, L"CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, L"CLASS_E_CLASSNOTAVAILABLE"},
    {CO_E_NOTINITIALIZED, L"CO_E_NOTINITIALIZED"},
    {TYPE_E_LIBNOTREGISTERED, L"TYPE_E_LIBNOTREGISTERED"},
    {DISP_E_UNKNOWNNAME, L"DISP_E_UNKNOWNNAME"},
    {DISP_E_MEMBERNOTFOUND, L"DISP_E_MEMBERNOTFOUND"},
    {DISP_E_TYPEMISMATCH, L"DISP_E_TYPEMISMATCH"},
    {DISP_E_BADVARTYPE, L"DISP_E_BADVARTYPE"},
    {DISP_E_BADPARAMCOUNT, L"DISP_E_BADPARAMCOUNT"},
    {DISP_E_EXCEPTION, L"DISP_E_EXCEPTION"},
    {DISP_E_BADINDEX, L"DISP_E_BADINDEX"},
};

}  // namespace

size_t MarkMessageInserts(wchar_t* pszText) noexcept {
    size_t out = 0;
    size_t in = 0;
    while (pszText[in] != L'\0') {
        if (pszText[in] != L'%' || pszText[in + 1] < L'1' || pszText[in + 1] > L'9') {
            // "%%" is a percent sign, whatever follows it.
            if (pszText[in] == L'%' && pszText[in + 1] == L'%') pszText[out++] = pszText[in++];
            pszText[out++] = pszText[in++];
            continue;
        }
        in += 2;
        if (pszText[in] >= L'0' && pszText[in] <= L'9') ++in;
        // A format ("!s!") belongs to the insert when it is closed before the word ends.
        if (pszText[in] == L'!') {
            size_t end = in + 1;
            while (pszText[end] != L'\0' && pszText[end] != L'!' && pszText[end] != L' ') ++end;
            if (pszText[end] == L'!') in = end + 1;
        }
        pszText[out++] = kInsertMark;  // never longer than the insert it stands for
    }
    pszText[out] = L'\0';
    return out;
}

size_t SystemMessageText(HRESULT hr, wchar_t* pszText, size_t cchText) noexcept {
    if (cchText == 0) return 0;
    pszText[0] = L'\0';
    const DWORD cchMax = cchText > MAXDWORD ? MAXDWORD : static_cast<DWORD>(cchText);
    // A text that does not fit fails with ERROR_INSUFFICIENT_BUFFER and counts as none.
    size_t length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(hr), 0, pszText, cchMax, nullptr);
    if (length >= cchText) length = 0;
    while (length > 0 &&
           (pszText[length - 1] == L'\n' || pszText[length - 1] == L'\r' || pszText[length - 1] == L' ')) {
        --length;
    }
    pszText[length] = L'\0';
    // The inserts (the file's name in "Bad EXE format for %1.") are not known here.
    return length == 0 ? 0 : MarkMessageInserts(pszText);
}

const wchar_t* HResultName(HRESULT hr) noexcept {
    for (const KnownCode& known : kKnownCodes) {
        if (known.hr == hr) return known.name;
    }
    return nullptr;
}

size_t HResultDescription(HRESULT hr, wchar_t* pszText, size_t cchText) noexcept {
    const size_t length = SystemMessageText(hr, pszText, cchText);
    if (length != 0) return length;
    const wchar_t* name = HResultName(hr);
    if (name != nullptr && CopyString(pszText, cchText, name) == kCopyOk) return std::wcslen(pszText);
    // The code itself, written here: the C runtime's formatter would bring its whole printf
    // into the library.
    wchar_t lastResort[] = L"unknown error 0x00000000";
    const size_t cchPrefix = ARRAYSIZE(lastResort) - 9;
    const auto code = static_cast<unsigned long>(hr);
    for (size_t digit = 0; digit < 8; ++digit) {
        lastResort[cchPrefix + digit] = L"0123456789ABCDEF"[(code >> (28 - 4 * digit)) & 0xF];
    }
    if (CopyString(pszText, cchText, lastResort) != kCopyOk) return 0;
    return ARRAYSIZE(lastResort) - 1;
}

}  // namespace rynapi
