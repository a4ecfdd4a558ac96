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

namespace {

bool IsSpace(wchar_t ch) noexcept { return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n'; }

// Punctuation that ends a clause; a preposition before it belongs to another clause.
bool EndsClause(wchar_t ch) noexcept {
    return ch == L'.' || ch == L',' || ch == L';' || ch == L':' || ch == L'?' || ch == L')';
}

bool EndsSentence(wchar_t ch) noexcept { return ch == L'.' || ch == L'?' || ch == L'!'; }

// Whether the cch characters at pch hold an insert: "%" and a digit 1 to 9.
bool HoldsInsert(const wchar_t* pch, size_t cch) noexcept {
    for (size_t i = 0; i + 1 < cch; ++i) {
        if (pch[i] == L'%' && pch[i + 1] >= L'1' && pch[i + 1] <= L'9') return true;
    }
    return false;
}

// The words after which an insert names what the words between stand for ("for drive
// %1", "in file %2", "of %1").
bool IsPreposition(const wchar_t* pch, size_t cch) noexcept {
    static constexpr const wchar_t* kPrepositions[] = {L"for", L"in", L"of",   L"on",   L"to",  L"from",
                                                       L"at",  L"by", L"with", L"into", L"onto"};
    for (const wchar_t* preposition : kPrepositions) {
        size_t i = 0;
        while (i < cch && preposition[i] != L'\0' &&
               (pch[i] == preposition[i] || pch[i] == preposition[i] - (L'a' - L'A')))
            ++i;
        if (i == cch && preposition[i] == L'\0') return true;
    }
    return false;
}

// How many words before an insert may stand between it and its preposition.
constexpr int kWordsBeforeInsert = 3;

}  // namespace

size_t RemoveMessageInserts(wchar_t* pszText) noexcept {
    // The words of the current clause kept so far, newest last: where each starts in the
    // output, and where the spaces before it start.
    struct KeptWord {
        size_t spaces;
        size_t start;
    };
    KeptWord recent[kWordsBeforeInsert] = {};
    int cRecent = 0;
    bool bCapitalise = false;  // the next word kept opens a sentence whose first words went
    size_t out = 0;
    size_t in = 0;
    while (pszText[in] != L'\0') {
        const size_t spaces = in;
        while (IsSpace(pszText[in])) ++in;
        const size_t start = in;
        while (pszText[in] != L'\0' && !IsSpace(pszText[in])) ++in;
        const size_t cchWord = in - start;
        if (cchWord == 0) {  // the spaces that end the text
            for (size_t i = spaces; i < in; ++i) pszText[out++] = pszText[i];
            break;
        }
        if (!HoldsInsert(pszText + start, cchWord)) {
            const size_t outSpaces = out;
            if (out != 0) {  // spaces that opened the text went with what stood after them
                for (size_t i = spaces; i < start; ++i) pszText[out++] = pszText[i];
            }
            const size_t outStart = out;
            for (size_t i = start; i < in; ++i) pszText[out++] = pszText[i];
            if (bCapitalise && pszText[outStart] >= L'a' && pszText[outStart] <= L'z')
                pszText[outStart] = static_cast<wchar_t>(pszText[outStart] - (L'a' - L'A'));
            bCapitalise = false;
            if (EndsClause(pszText[out - 1])) {
                cRecent = 0;
            } else {
                if (cRecent == kWordsBeforeInsert) {
                    for (int i = 1; i < kWordsBeforeInsert; ++i) recent[i - 1] = recent[i];
                    --cRecent;
                }
                recent[cRecent++] = KeptWord{outSpaces, outStart};
            }
            continue;
        }
        // The word that holds the insert goes, with what is joined to it ("0x%1", "'%1'"),
        // but the punctuation that ends it stays; so do the words back to a preposition
        // of its clause a few words before it.
        size_t cchKept = 0;
        while (cchKept < cchWord && EndsClause(pszText[in - 1 - cchKept]) &&
               pszText[in - 1 - cchKept] != L')')
            ++cchKept;
        size_t cut = out;
        for (int i = cRecent - 1; i >= 0; --i) {
            const KeptWord& word = recent[i];
            if (IsPreposition(pszText + word.start,
                              (i + 1 < cRecent ? recent[i + 1].spaces : out) - word.start)) {
                cut = word.spaces;
                break;
            }
        }
        out = cut;
        cRecent = 0;
        if (out == 0 || EndsSentence(pszText[out - 1])) bCapitalise = true;
        if (out == 0 && cchKept != 0) continue;  // no sentence left to end
        for (size_t i = in - cchKept; i < in; ++i) pszText[out++] = pszText[i];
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
    return length == 0 ? 0 : RemoveMessageInserts(pszText);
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
