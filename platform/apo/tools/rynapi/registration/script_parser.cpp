#include "registration/script_parser.h"

#include <cwchar>

#include <oleauto.h>

#include "common/bounded_copy_error.h"
#include "common/bounded_copy.h"
#include "common/error_macros.h"
#include "common/unique_resource.h"

namespace rynapi {

namespace {

struct RootKeyName {
    LPCWSTR name;
    HKEY key;
};

// Searched in this order.
const RootKeyName RootKeyTable[] = {
    {L"HKCR", HKEY_CLASSES_ROOT},
    {L"HKCU", HKEY_CURRENT_USER},
    {L"HKLM", HKEY_LOCAL_MACHINE},
    {L"HKU", HKEY_USERS},
    {L"HKPD", HKEY_PERFORMANCE_DATA},
    {L"HKDD", HKEY_DYN_DATA},
    {L"HKCC", HKEY_CURRENT_CONFIG},
    {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {L"HKEY_USERS", HKEY_USERS},
    {L"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {L"HKEY_DYN_DATA", HKEY_DYN_DATA},
    {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

const LPCWSTR ProtectedKeyNames[] = {
    L"AppID",    L"CLSID",     L"Component Categories",
    L"FileType", L"Interface", L"Hardware",
    L"Mime",     L"SAM",       L"SECURITY",
    L"SYSTEM",   L"Software",  L"TypeLib",
};

enum class ValueType { String, MultiString, Dword, Binary };

struct ValueTypeLetter {
    LPCWSTR letter;
    ValueType type;
};

const ValueTypeLetter ValueTypeLetters[] = {
    {L"S", ValueType::String},
    {L"M", ValueType::MultiString},
    {L"D", ValueType::Dword},
    {L"B", ValueType::Binary},
};

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;

// Binary values and multi-string copies up to this many bytes are built on the stack.
constexpr size_t kStackValueBytes = 256;

bool Equals(LPCWSTR a, LPCWSTR b) noexcept { return lstrcmpiW(a, b) == 0; }

bool HasBackslash(LPCWSTR pszName) noexcept { return std::wcschr(pszName, L'\\') != nullptr; }

BYTE HexDigitValue(wchar_t c) noexcept {
    if (c >= L'0' && c <= L'9') return static_cast<BYTE>(c - L'0');
    if (c >= L'A' && c <= L'F') return static_cast<BYTE>(c - L'A' + 10);
    if (c >= L'a' && c <= L'f') return static_cast<BYTE>(c - L'a' + 10);
    return 0;
}

// A temporary buffer of cb bytes: the stack buffer when it fits, else a task-allocator
// block for the duration of one statement.
class ValueBuffer {
public:
    bool Allocate(size_t cb) noexcept {
        if (cb <= kStackValueBytes) {
            m_data = m_stack;
            return true;
        }
        m_heap.reset(static_cast<BYTE*>(CoTaskMemAlloc(cb)));
        m_data = m_heap.get();
        return m_data != nullptr;
    }
    BYTE* bytes() noexcept { return m_data; }
    wchar_t* chars() noexcept { return reinterpret_cast<wchar_t*>(m_data); }

private:
    alignas(wchar_t) BYTE m_stack[kStackValueBytes];
    UniqueCoTaskMem<BYTE> m_heap;
    BYTE* m_data = nullptr;
};

HRESULT WriteBinaryText(RegistryKey& key, LPCWSTR pszValueName, LPCWSTR pszText) noexcept {
    const size_t cch = std::wcslen(pszText);
    if (cch % 2 != 0) return E_FAIL;
    const size_t cb = cch / 2;
    ValueBuffer buffer;
    if (!buffer.Allocate(cb)) return E_FAIL;
    BYTE* bytes = buffer.bytes();
    for (size_t i = 0; i < cb; ++i) bytes[i] = 0;
    for (size_t i = 0; i < cch; ++i) {
        const BYTE digit = HexDigitValue(pszText[i]);
        bytes[i / 2] |= static_cast<BYTE>(i % 2 == 0 ? digit << 4 : digit);
    }
    RETURN_IF_WIN32_ERROR(key.WriteBinary(pszValueName, bytes, static_cast<ULONG>(cb)));
    return S_OK;
}

HRESULT WriteMultiStringText(RegistryKey& key, LPCWSTR pszValueName, LPCWSTR pszText) noexcept {
    const size_t cch = std::wcslen(pszText);
    ValueBuffer buffer;
    if (!buffer.Allocate((cch + 2) * sizeof(wchar_t))) return HResultFromWin32(ERROR_OUTOFMEMORY);
    wchar_t* out = buffer.chars();
    size_t j = 0;
    for (size_t i = 0; i < cch; ++i) {
        if (pszText[i] == L'\\' && pszText[i + 1] == L'0') {
            out[j++] = L'\0';
            ++i;
        } else {
            out[j++] = pszText[i];
        }
    }
    out[j++] = L'\0';
    out[j] = L'\0';
    RETURN_IF_WIN32_ERROR(key.WriteMultiString(pszValueName, out));
    return S_OK;
}

}  // namespace

void SkipWhitespace(ScriptParser& parser) noexcept {
    while (IsScriptWhitespace(*parser.position)) parser.position = CharNextW(parser.position);
}

HRESULT ReadToken(ScriptParser& parser, wchar_t* pszToken) noexcept {
    SkipWhitespace(parser);
    LPCWSTR p = parser.position;
    if (*p == L'\0') return DISP_E_EXCEPTION;

    size_t length = 0;
    // Copies the characters [from, to) of one step; the token and its terminator must fit
    // the buffer with one character to spare.
    auto append = [&](LPCWSTR from, LPCWSTR to) noexcept {
        const size_t count = static_cast<size_t>(to - from);
        if (length + count > kMaxTokenChars) return false;
        for (size_t i = 0; i < count; ++i) pszToken[length++] = from[i];
        return true;
    };

    HRESULT hr = S_OK;
    if (*p == L'\'') {
        p = CharNextW(p);
        for (;;) {
            if (*p == L'\0') {
                hr = DISP_E_EXCEPTION;
                break;
            }
            if (*p == L'\'') {
                if (p[1] != L'\'') {
                    p = CharNextW(p);
                    break;
                }
                p = CharNextW(p);  // the first of the pair; the second is copied
            }
            LPCWSTR next = CharNextW(p);
            if (!append(p, next)) {
                hr = DISP_E_EXCEPTION;
                break;
            }
            p = next;
        }
    } else {
        while (*p != L'\0' && !IsScriptWhitespace(*p)) {
            LPCWSTR next = CharNextW(p);
            if (!append(p, next)) {
                hr = DISP_E_EXCEPTION;
                break;
            }
            p = next;
        }
    }
    pszToken[length] = L'\0';
    parser.position = p;
    return hr;
}

HRESULT SkipValueAssignment(ScriptParser& parser, wchar_t* pszToken) noexcept {
    if (pszToken[0] != L'=') return S_OK;
    RETURN_IF_FAILED(ReadToken(parser, pszToken));  // the type letter, whatever it is
    SkipWhitespace(parser);
    wchar_t value[kTokenBufferChars];
    RETURN_IF_FAILED(ReadToken(parser, value));
    return ReadToken(parser, pszToken);
}

HRESULT ApplyValue(ScriptParser& parser, RegistryKey& key, LPCWSTR pszValueName, wchar_t* pszToken) noexcept {
    wchar_t text[kTokenBufferChars];
    RETURN_IF_FAILED(ReadToken(parser, text));
    const ValueTypeLetter* type = nullptr;
    for (const ValueTypeLetter& candidate : ValueTypeLetters) {
        if (Equals(text, candidate.letter)) type = &candidate;
    }
    if (type == nullptr) return DISP_E_EXCEPTION;

    SkipWhitespace(parser);
    RETURN_IF_FAILED(ReadToken(parser, text));

    switch (type->type) {
        case ValueType::String:
            RETURN_IF_WIN32_ERROR(key.WriteString(pszValueName, text));
            break;
        case ValueType::Dword: {
            // A text that is not an unsigned 32-bit number fails the statement with the
            // conversion's code; nothing is written then.
            ULONG number = 0;
            RETURN_IF_FAILED(VarUI4FromStr(text, 0, 0, &number));
            RETURN_IF_WIN32_ERROR(key.WriteDword(pszValueName, number));
            break;
        }
        case ValueType::Binary:
            RETURN_IF_FAILED(WriteBinaryText(key, pszValueName, text));
            break;
        case ValueType::MultiString:
            RETURN_IF_FAILED(WriteMultiStringText(key, pszValueName, text));
            break;
    }
    return ReadToken(parser, pszToken);
}

HRESULT ApplyBlock(ScriptParser& parser, wchar_t* pszToken, HKEY hkParent, bool bRegister,
                   bool bRecoveryMode) noexcept {
    // Each key statement replaces the current key; it stays open while its sub-block runs
    // and closes when the block ends, however it ends.
    RegistryKey current;

    RETURN_IF_FAILED(ReadToken(parser, pszToken));
    while (pszToken[0] != L'}') {
        bool keep = true;
        const bool isDelete = Equals(pszToken, L"Delete");

        if (isDelete || Equals(pszToken, L"ForceRemove")) {
            RETURN_IF_FAILED(ReadToken(parser, pszToken));
            if (bRegister) {
                if (HasBackslash(pszToken)) return DISP_E_EXCEPTION;
                if (!IsProtectedKeyName(pszToken)) {
                    // An absent key is the usual case; no failure here counts.
                    BorrowedRegistryKey parent(hkParent);
                    (void)parent->DeleteTree(pszToken);
                }
                if (isDelete) {
                    RETURN_IF_FAILED(ReadToken(parser, pszToken));
                    RETURN_IF_FAILED(SkipValueAssignment(parser, pszToken));
                    continue;
                }
            }
        }

        if (Equals(pszToken, L"NoRemove")) {
            keep = false;
            RETURN_IF_FAILED(ReadToken(parser, pszToken));
        }

        if (Equals(pszToken, L"Val")) {
            wchar_t valueName[kTokenBufferChars];
            RETURN_IF_FAILED(ReadToken(parser, valueName));
            RETURN_IF_FAILED(ReadToken(parser, pszToken));
            if (pszToken[0] != L'=') return DISP_E_EXCEPTION;
            if (bRegister) {
                BorrowedRegistryKey parent(hkParent);
                RETURN_IF_FAILED(ApplyValue(parser, parent.get(), valueName, pszToken));
            } else {
                if (!bRecoveryMode && keep) {
                    RegistryKey writer;
                    RETURN_IF_WIN32_ERROR(writer.OpenKey(hkParent, nullptr, KEY_WRITE));
                    const LONG result = writer.DeleteValue(valueName);
                    if (result != ERROR_FILE_NOT_FOUND) RETURN_IF_WIN32_ERROR(result);
                }
                RETURN_IF_FAILED(SkipValueAssignment(parser, pszToken));
            }
            continue;
        }

        if (HasBackslash(pszToken)) return DISP_E_EXCEPTION;

        if (bRegister) {
            if (current.OpenKey(hkParent, pszToken, kReadWrite) != ERROR_SUCCESS &&
                current.OpenKey(hkParent, pszToken, KEY_READ) != ERROR_SUCCESS) {
                RETURN_IF_WIN32_ERROR(current.CreateKey(hkParent, pszToken));
            }
            RETURN_IF_FAILED(ReadToken(parser, pszToken));
            if (pszToken[0] == L'=') RETURN_IF_FAILED(ApplyValue(parser, current, nullptr, pszToken));
            if (std::wcscmp(pszToken, L"{") == 0) {
                RETURN_IF_FAILED(ApplyBlock(parser, pszToken, current.Handle, true, false));
                RETURN_IF_FAILED(ReadToken(parser, pszToken));
            }
            continue;
        }

        // Unregistration of a key: its block first, then the key itself if nothing is left
        // below it. A key that cannot be opened puts the rest of the statement in recovery.
        bool recovery = bRecoveryMode;
        LONG openResult = ERROR_FILE_NOT_FOUND;
        if (!recovery) {
            openResult = current.OpenKey(hkParent, pszToken, KEY_READ);
            if (openResult != ERROR_SUCCESS) recovery = true;
        }
        wchar_t keyName[kKeyNameBufferChars];
        try {
            checked::CopyStringN(keyName, kKeyNameBufferChars, pszToken, kTruncate);
        } catch (const CBoundedCopyError& e) {
            return e.Error();
        }

        RETURN_IF_FAILED(ReadToken(parser, pszToken));
        RETURN_IF_FAILED(SkipValueAssignment(parser, pszToken));
        if (std::wcscmp(pszToken, L"{") == 0) {
            const HRESULT hr = ApplyBlock(parser, pszToken, current.Handle, false, recovery);
            if (FAILED(hr) && !recovery) return hr;
            RETURN_IF_FAILED(ReadToken(parser, pszToken));
        }

        if (openResult == ERROR_FILE_NOT_FOUND) continue;  // absent: nothing to remove
        RETURN_IF_WIN32_ERROR(openResult);

        // A key that still has subkeys, left by its block or put there by others, stays.
        const bool hasSubkeys = RegistryKey::HasSubkeys(current.Handle);
        RETURN_IF_WIN32_ERROR(current.CloseKey());
        if (keep && !hasSubkeys) {
            BorrowedRegistryKey parent(hkParent);
            RETURN_IF_WIN32_ERROR(parent->DeleteSubkey(keyName));
        }
    }
    return S_OK;
}

HKEY LookUpRootKey(LPCWSTR pszName) noexcept {
    for (const RootKeyName& root : RootKeyTable) {
        if (Equals(pszName, root.name)) return root.key;
    }
    return nullptr;
}

bool IsProtectedKeyName(LPCWSTR pszName) noexcept {
    for (LPCWSTR name : ProtectedKeyNames) {
        if (Equals(pszName, name)) return true;
    }
    return false;
}

}  // namespace rynapi
