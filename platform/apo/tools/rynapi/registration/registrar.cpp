// CScriptRegistrar: a module's "REGISTRY" script applied with its replacements.
#include "registration/registrar.h"

#include <climits>
#include <cwchar>

#include <objbase.h>

#include "common/bounded_copy.h"
#include "common/error_macros.h"
#include "common/unique_resource.h"
#include "registration/per_user_registration.h"
#include "registration/registration_journal.h"

namespace rynapi {

namespace {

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

    // The copy's failure is returned, though the growth rules it out.
    HRESULT Append(const wchar_t* pch, size_t cch) noexcept {
        const size_t needed = static_cast<size_t>(m_length) + cch + 1;
        if (needed <= static_cast<size_t>(m_length) || needed <= cch) return E_OUTOFMEMORY;
        if (needed >= static_cast<size_t>(m_capacity)) RETURN_IF_FAILED(Grow(needed));
        wchar_t* end = m_characters.get() + m_length;
        RETURN_IF_FAILED(checked::CopyBytes(
            end, (static_cast<size_t>(m_capacity) - m_length) * sizeof(wchar_t), pch, cch * sizeof(wchar_t)));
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
    RETURN_IF_FAILED(checked::CopyStringN(name, kReplacementNameChars, nameStart, cchName));
    LPCWSTR value = parser.registrar != nullptr ? parser.registrar->FindReplacement(name) : nullptr;
    if (value == nullptr) return DISP_E_EXCEPTION;
    // The value goes in as it is: it is not expanded again, and the quote and brace
    // tracking never see it.
    RETURN_IF_FAILED(out.Append(value));
    p = nameEnd + 1;
    return S_OK;
}

HRESULT Expand(const ScriptParser& parser, LPCWSTR pszText, ExpansionBuffer& out) {
    LPCWSTR p = pszText;
    while (*p != L'\0') {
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

// Meant: its creator frees it after the run, so the hooks it is handed to get nothing to keep.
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
    if (!module) return HResultFromLastFailure();

    HRSRC resource = FindResourceW(module.get(), pszName, pszType);
    if (resource == nullptr) return HResultFromLastFailure();
    HGLOBAL loaded = LoadResource(module.get(), resource);
    if (loaded == nullptr) return HResultFromLastFailure();
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    if (bytes == nullptr) return HResultFromLastFailure();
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
    if (cch == 0) return HResultFromLastFailure();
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
    RETURN_IF_FAILED(Expand(parser, pszText, out));
    *ppszExpanded = out.release();
    return S_OK;
}

HRESULT ApplyScript(ScriptParser& parser, LPCWSTR pszText, bool bRegister) noexcept {
    UniqueCoTaskMem<wchar_t> expanded;
    RETURN_IF_FAILED(ExpandScript(parser, pszText, expanded.put()));
    parser.position = expanded.get();
    if (*parser.position == L'\0') return S_OK;

    // A root block that names the classes root, in any spelling that the root key table
    // accepts, goes below the user's classes under per-user registration.
    const RegistrationScope scope =
        parser.registrar != nullptr ? parser.registrar->Scope() : ProcessRegistrationScope();
    const bool perUser = scope == RegistrationScope::kUser;
    // The changes of a registration are noted so that a failing root block can be taken
    // back: in the journal of the larger run that this one is part of, else in its own.
    RegistrationJournal ownJournal;
    RegistrationJournal* journal = parser.registrar != nullptr ? parser.registrar->Journal() : nullptr;
    if (journal == nullptr) journal = &ownJournal;

    wchar_t token[kTokenBufferChars];
    for (;;) {
        RETURN_IF_FAILED(ReadToken(parser, token));
        HKEY root = LookUpRootKey(token);
        if (root == nullptr) return DISP_E_EXCEPTION;
        RETURN_IF_FAILED(ReadToken(parser, token));
        if (token[0] != L'{') return DISP_E_EXCEPTION;
        const bool userClasses = perUser && root == HKEY_CLASSES_ROOT;
        if (userClasses) root = HKEY_CURRENT_USER;

        if (bRegister) {
            const size_t mark = journal->Mark();
            const HRESULT hr = ApplyBlock(parser, token, root, userClasses, true, journal);
            if (FAILED(hr)) {
                // What this root block changed is taken back, and only that: keys it made
                // go, values it wrote and trees it removed get back what they held. The
                // registration's failure stays the answer (RollBackAnswer).
                return RollBackAnswer(hr, journal->TakeBackTo(mark));
            }
        } else {
            RETURN_IF_FAILED(ApplyBlock(parser, token, root, userClasses, false, nullptr));
        }

        SkipWhitespace(parser);
        if (*parser.position == L'\0') return S_OK;
    }
}

}  // namespace rynapi
