#include "registration/registrar.h"

#include <climits>
#include <cwchar>

#include <objbase.h>

#include "common/bounded_copy_error.h"
#include "common/bounded_copy.h"
#include "common/error_macros.h"
#include "common/unique_resource.h"
#include "registration/per_user_registration.h"

namespace rynapi {

namespace {

// What replaces the four characters HKCR under per-user registration, and what closes
// the two keys it opens once the HKCR block ends.
constexpr wchar_t kPerUserPrefix[] = L"HKCU\r\n{\tSoftware\r\n\t{\r\n\t\tClasses";
constexpr wchar_t kPerUserSuffix[] = L"\r\n\t}\r\n}\r\n";

// The converted script lives on the stack up to this many bytes.
constexpr size_t kStackScriptBytes = 1024;

// The text an expansion builds, always NUL-terminated, in task-allocator storage that
// doubles when full. A failed append leaves the text as it was; E_OUTOFMEMORY.
class ExpansionBuffer {
public:
    HRESULT Allocate(size_t cchText) noexcept {
        size_t initial = cchText * 2;
        if (initial < 100) initial = 1000;
        if (initial > 0x7FFFFFFF / sizeof(wchar_t)) return E_OUTOFMEMORY;
        m_characters = AllocateCoTaskMem<wchar_t>(initial);
        if (!m_characters) return E_OUTOFMEMORY;
        m_capacity = static_cast<int>(initial);
        m_length = 0;
        m_characters.get()[0] = L'\0';
        return S_OK;
    }

    // Raises CBoundedCopyError should the copy not fit, which the growth rules out.
    HRESULT Append(const wchar_t* pch, size_t cch) {
        const size_t needed = static_cast<size_t>(m_length) + cch + 1;
        if (needed <= static_cast<size_t>(m_length) || needed <= cch) return E_OUTOFMEMORY;
        if (needed >= static_cast<size_t>(m_capacity)) RETURN_IF_FAILED(Grow(needed));
        wchar_t* end = m_characters.get() + m_length;
        checked::CopyBytes(end, (static_cast<size_t>(m_capacity) - m_length) * sizeof(wchar_t), pch,
                           cch * sizeof(wchar_t));
        m_length += static_cast<int>(cch);
        m_characters.get()[m_length] = L'\0';
        return S_OK;
    }

    HRESULT Append(const wchar_t* psz) { return Append(psz, std::wcslen(psz)); }

    // Hands the text over; the caller frees it with CoTaskMemFree.
    [[nodiscard]] wchar_t* release() noexcept { return m_characters.release(); }

private:
    // Doubles the capacity until it exceeds cchNeeded. A capacity that cannot double or
    // whose byte size passes 32 bits fails; a failed reallocation keeps the enlarged
    // capacity.
    HRESULT Grow(size_t cchNeeded) noexcept {
        size_t grown = static_cast<size_t>(m_capacity);
        while (grown <= cchNeeded) {
            if (grown > 0x3FFFFFFF) return E_OUTOFMEMORY;
            grown *= 2;
        }
        if (grown * sizeof(wchar_t) > 0xFFFFFFFFu) return E_OUTOFMEMORY;
        m_capacity = static_cast<int>(grown);
        if (!ResizeCoTaskMem(m_characters, grown)) return E_OUTOFMEMORY;
        return S_OK;
    }

    int m_length = 0;
    int m_capacity = 0;
    UniqueCoTaskMem<wchar_t> m_characters;
};

// Where the per-user rewrite stands: the brace depth outside quotes, whether an HKCR
// block is being moved below the user's classes, whether the text is inside quotes.
struct RewriteState {
    int depth = 0;
    bool redirecting = false;
    bool inQuotes = false;
};

// At depth 0, the four characters HKCR (capitals only) become HKCU { Software { Classes,
// and p moves past them; the block that follows goes below Classes.
HRESULT RewriteClassesRoot(LPCWSTR& p, RewriteState& state, ExpansionBuffer& out) {
    if (state.depth != 0 || std::wcsncmp(p, L"HKCR", 4) != 0) return S_OK;
    p += 4;
    RETURN_IF_FAILED(out.Append(kPerUserPrefix));
    state.redirecting = true;
    return S_OK;
}

// Follows the quotes and braces of the character at p, and closes Software and Classes
// again before the "}" that ends a redirected block. A doubled apostrophe inside quotes
// leaves them open: it is copied here as the pair, p moves past it and bCopied is set.
HRESULT TrackQuotesAndBraces(LPCWSTR& p, RewriteState& state, ExpansionBuffer& out, bool& bCopied) {
    bCopied = false;
    if (*p == L'\'') {
        if (!state.inQuotes) {
            state.inQuotes = true;
        } else if (p[1] == L'\'') {
            RETURN_IF_FAILED(out.Append(p, 2));
            p += 2;
            bCopied = true;
        } else {
            state.inQuotes = false;
        }
        return S_OK;
    }
    if (state.inQuotes) return S_OK;
    if (*p == L'{') {
        ++state.depth;
    } else if (*p == L'}') {
        --state.depth;
        if (state.depth == 0 && state.redirecting) {
            RETURN_IF_FAILED(out.Append(kPerUserSuffix));
            state.redirecting = false;
        }
    }
    return S_OK;
}

// The placeholder whose "%" is at p: %% gives one "%", %name% the value of the
// replacement called name. p moves past it. DISP_E_EXCEPTION without the closing "%" or
// for a name not defined; E_FAIL for a name of 32 characters or more.
HRESULT AppendPlaceholder(const ScriptParser& parser, LPCWSTR& p, ExpansionBuffer& out) {
    if (p[1] == L'%') {
        RETURN_IF_FAILED(out.Append(L"%", 1));
        p += 2;
        return S_OK;
    }
    LPCWSTR nameStart = p + 1;
    LPCWSTR nameEnd = std::wcschr(nameStart, L'%');
    if (nameEnd == nullptr) return DISP_E_EXCEPTION;
    const size_t cchName = static_cast<size_t>(nameEnd - nameStart);
    if (cchName >= kReplacementNameChars) return E_FAIL;
    wchar_t name[kReplacementNameChars];
    checked::CopyStringN(name, kReplacementNameChars, nameStart, cchName);
    LPCWSTR value = parser.registrar != nullptr ? parser.registrar->FindReplacement(name) : nullptr;
    if (value == nullptr) return DISP_E_EXCEPTION;
    // The value goes in as it is: it is not expanded again, and the quote and brace
    // tracking never see it.
    RETURN_IF_FAILED(out.Append(value));
    p = nameEnd + 1;
    return S_OK;
}

HRESULT Expand(const ScriptParser& parser, LPCWSTR pszText, ExpansionBuffer& out) {
    const bool perUser = PerUserRegistration.load(std::memory_order_relaxed);
    RewriteState rewrite;
    LPCWSTR p = pszText;
    while (*p != L'\0') {
        if (perUser) {
            RETURN_IF_FAILED(RewriteClassesRoot(p, rewrite, out));
            if (*p == L'\0') break;  // the text ended with HKCR
            bool copied = false;
            RETURN_IF_FAILED(TrackQuotesAndBraces(p, rewrite, out, copied));
            if (copied) continue;
        }
        if (*p == L'%') {
            RETURN_IF_FAILED(AppendPlaceholder(parser, p, out));
            continue;
        }
        LPCWSTR next = CharNextW(p);
        RETURN_IF_FAILED(out.Append(p, static_cast<size_t>(next - p)));
        p = next;
    }
    return S_OK;
}

}  // namespace

HRESULT ReplacementMap::Add(LPCWSTR pszName, LPCWSTR pszValue) noexcept {
    auto copy = [](LPCWSTR psz) noexcept {
        const size_t cch = std::wcslen(psz) + 1;
        UniqueCoTaskMem<wchar_t> text = AllocateCoTaskMem<wchar_t>(cch);
        if (text) CopyString(text.get(), cch, psz);
        return text;
    };
    UniqueCoTaskMem<wchar_t> name = copy(pszName);
    UniqueCoTaskMem<wchar_t> value = copy(pszValue);
    if (!name || !value) return E_OUTOFMEMORY;

    // The names grow first, then the values; a new entry starts null.
    const size_t grown = static_cast<size_t>(m_count) + 1;
    for (UniqueCoTaskMem<LPWSTR>* array : {&m_names, &m_values}) {
        if (!ResizeCoTaskMem(*array, grown)) return E_OUTOFMEMORY;
        array->get()[grown - 1] = nullptr;
    }
    m_names.get()[m_count] = name.release();
    m_values.get()[m_count] = value.release();
    ++m_count;
    return S_OK;
}

void ReplacementMap::Clear() noexcept {
    for (int i = 0; i < m_count; ++i) {
        CoTaskMemFree(m_names.get()[i]);
        CoTaskMemFree(m_values.get()[i]);
    }
    m_names.reset();
    m_values.reset();
    m_count = 0;
}

LPCWSTR ReplacementMap::Find(LPCWSTR pszName) const noexcept {
    for (int i = 0; i < m_count; ++i) {
        if (lstrcmpiW(m_names.get()[i], pszName) == 0) return m_values.get()[i];
    }
    return nullptr;
}

CScriptRegistrar::~CScriptRegistrar() = default;

HRESULT CScriptRegistrar::QueryInterface(REFIID /*riid*/, void** /*ppv*/) noexcept { return E_NOTIMPL; }

HRESULT CScriptRegistrar::DefineReplacement(LPCOLESTR pszName, LPCOLESTR pszValue) noexcept {
    if (pszName == nullptr || pszValue == nullptr) return E_INVALIDARG;
    return m_replacements.Add(pszName, pszValue);
}

HRESULT CScriptRegistrar::DiscardReplacements() noexcept {
    m_replacements.Clear();
    return S_OK;
}

LPCWSTR CScriptRegistrar::FindReplacement(LPCWSTR pszName) const noexcept {
    return m_replacements.Find(pszName);
}

HRESULT CScriptRegistrar::ApplyResourceScript(LPCWSTR pszModule, LPCWSTR pszName, LPCWSTR pszType,
                                              bool bRegister) noexcept {
    // The loader's calls answer null (or 0) on failure, with the last error as its code.
    UniqueModule module(LoadLibraryExW(pszModule, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return HResultFromLastError();

    HRSRC resource = FindResourceW(module.get(), pszName, pszType);
    if (resource == nullptr) return HResultFromLastError();
    HGLOBAL loaded = LoadResource(module.get(), resource);
    if (loaded == nullptr) return HResultFromLastError();
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    if (bytes == nullptr) return HResultFromLastError();
    const DWORD cb = SizeofResource(module.get(), resource);
    // The conversion counts in int; no resource of a module file comes near that.
    if (cb == 0xFFFFFFFF || cb >= static_cast<DWORD>(INT_MAX)) return E_OUTOFMEMORY;

    const size_t cchBuffer = static_cast<size_t>(cb) + 1;
    wchar_t stackBuffer[kStackScriptBytes / sizeof(wchar_t)];
    UniqueCoTaskMem<wchar_t> heapBuffer;
    wchar_t* text = stackBuffer;
    if (cchBuffer * sizeof(wchar_t) > kStackScriptBytes) {
        heapBuffer = AllocateCoTaskMem<wchar_t>(cchBuffer);
        if (!heapBuffer) return E_OUTOFMEMORY;
        text = heapBuffer.get();
    }

    // The thread's code page follows its locale, which the registration driver sets.
    const int cch =
        MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, static_cast<int>(cb), text, static_cast<int>(cb));
    if (cch == 0) return HResultFromLastError();
    text[cch] = L'\0';

    ScriptParser parser{nullptr, this};
    return ApplyScript(parser, text, bRegister);
}

HRESULT ExpandScript(const ScriptParser& parser, LPCWSTR pszText, LPWSTR* ppszExpanded) noexcept {
    if (ppszExpanded == nullptr) return E_POINTER;
    *ppszExpanded = nullptr;
    if (pszText == nullptr) return E_POINTER;

    ExpansionBuffer out;
    RETURN_IF_FAILED(out.Allocate(std::wcslen(pszText)));
    try {
        RETURN_IF_FAILED(Expand(parser, pszText, out));
    } catch (const CBoundedCopyError& e) {
        return e.Error();
    }
    *ppszExpanded = out.release();
    return S_OK;
}

HRESULT ApplyScript(ScriptParser& parser, LPCWSTR pszText, bool bRegister) noexcept {
    UniqueCoTaskMem<wchar_t> expanded;
    RETURN_IF_FAILED(ExpandScript(parser, pszText, expanded.put()));
    parser.position = expanded.get();
    if (*parser.position == L'\0') return S_OK;

    wchar_t token[kTokenBufferChars];
    for (;;) {
        RETURN_IF_FAILED(ReadToken(parser, token));
        const HKEY root = LookUpRootKey(token);
        if (root == nullptr) return DISP_E_EXCEPTION;
        RETURN_IF_FAILED(ReadToken(parser, token));
        if (token[0] != L'{') return DISP_E_EXCEPTION;

        if (bRegister) {
            LPCWSTR blockStart = parser.position;
            const HRESULT hr = ApplyBlock(parser, token, root, true, false);
            if (FAILED(hr)) {
                // Take back what this root block wrote, as far as unregistration reaches;
                // that pass's own result is ignored.
                parser.position = blockStart;
                (void)ApplyBlock(parser, token, root, false, false);
                return hr;
            }
        } else {
            RETURN_IF_FAILED(ApplyBlock(parser, token, root, false, false));
        }

        SkipWhitespace(parser);
        if (*parser.position == L'\0') return S_OK;
    }
}

}  // namespace rynapi
