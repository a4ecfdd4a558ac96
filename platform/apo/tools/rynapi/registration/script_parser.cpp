// The registration script language: its tokens, and its statements applied to the registry.
#include "registration/script_parser.h"

#include <cwchar>

#include <oleauto.h>

#include "common/bounded_copy.h"
#include "common/error_macros.h"
#include "common/unique_resource.h"
#include "registration/key_path.h"
#include "registration/registration_journal.h"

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
        m_heap = AllocateCoTaskMem<BYTE>(cb);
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
    if (!buffer.Allocate(cb)) return E_FAIL;  // a binary value without its buffer fails as E_FAIL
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
    // A list without its buffer fails as a write that ran out of memory would.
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

HRESULT SkipValueAssignment(ScriptParser& parser, wchar_t* pszToken, wchar_t* pszText) noexcept {
    if (pszToken[0] != L'=') return S_OK;
    RETURN_IF_FAILED(ReadToken(parser, pszToken));  // the type letter, whatever it is
    SkipWhitespace(parser);
    RETURN_IF_FAILED(ReadToken(parser, pszText));
    return ReadToken(parser, pszToken);
}

HRESULT ApplyValue(ScriptParser& parser, RegistryKey& key, LPCWSTR pszValueName, wchar_t* pszToken,
                   wchar_t* pszText) noexcept {
    RETURN_IF_FAILED(ReadToken(parser, pszText));
    const ValueTypeLetter* type = nullptr;
    for (const ValueTypeLetter& candidate : ValueTypeLetters) {
        if (Equals(pszText, candidate.letter)) type = &candidate;
    }
    if (type == nullptr) return DISP_E_EXCEPTION;

    SkipWhitespace(parser);
    RETURN_IF_FAILED(ReadToken(parser, pszText));

    switch (type->type) {
        case ValueType::String:
            RETURN_IF_WIN32_ERROR(key.WriteString(pszValueName, pszText));
            break;
        case ValueType::Dword: {
            // A text that is not an unsigned 32-bit number fails the statement with the
            // conversion's code; nothing is written then.
            ULONG number = 0;
            RETURN_IF_FAILED(VarUI4FromStr(pszText, 0, 0, &number));
            RETURN_IF_WIN32_ERROR(key.WriteDword(pszValueName, number));
            break;
        }
        case ValueType::Binary:
            RETURN_IF_FAILED(WriteBinaryText(key, pszValueName, pszText));
            break;
        case ValueType::MultiString:
            RETURN_IF_FAILED(WriteMultiStringText(key, pszValueName, pszText));
            break;
    }
    return ReadToken(parser, pszToken);
}

// ---------------------------------------------------------------------------------------
// Blocks of statements

namespace {

// The buffers that statements read into beside the token: a value statement's name, and
// a value's type letter and text. One set serves a root block and every block nested in
// it (no statement needs them across a sub-block), so a nesting level costs a small frame.
struct StatementBuffers {
    wchar_t valueName[kTokenBufferChars];
    wchar_t valueText[kTokenBufferChars];
};

// What every block of one root block shares.
struct BlockRun {
    BlockRun(ScriptParser& parser_, wchar_t* token_, StatementBuffers& buffers_, bool bRegister_, HKEY root_,
             RegistrationJournal* journal_) noexcept
        : parser(parser_),
          token(token_),
          buffers(buffers_),
          bRegister(bRegister_),
          root(root_),
          journal(journal_) {}
    BlockRun(const BlockRun&) = delete;
    BlockRun& operator=(const BlockRun&) = delete;

    ScriptParser& parser;
    wchar_t* token;  // kTokenBufferChars, the caller's
    StatementBuffers& buffers;
    bool bRegister;
    HKEY root;                     // the predefined key that the root block stands under
    RegistrationJournal* journal;  // registration: where the changes are noted, or null
    KeyPath path;                  // registration: the path of the current block's key
    bool keyIsNew = false;         // registration: whether this run created that key (or one above it)
    int depth = 0;                 // blocks open
};

// What the words in front of a statement decided.
struct StatementModifiers {
    bool removable = true;  // cleared by NoRemove
    bool done = false;      // a Delete in registration is the whole statement
};

HRESULT ApplyStatements(BlockRun& run, HKEY hkParent, bool bRecoveryMode) noexcept;

// A key statement names one key level: not empty (that would name the enclosing key)
// and without a backslash.
bool IsKeyName(LPCWSTR pszName) noexcept { return *pszName != L'\0' && !HasBackslash(pszName); }

// In registration, a key that a statement enters: while the object lives its name is on
// the run's path, and the key counts as new when this run created it or one above it.
class EnteredKey {
public:
    explicit EnteredKey(BlockRun& run) noexcept
        : m_run(run), m_cchPath(run.path.length()), m_wasNew(run.keyIsNew) {}
    EnteredKey(const EnteredKey&) = delete;
    EnteredKey& operator=(const EnteredKey&) = delete;
    ~EnteredKey() {
        m_run.path.Truncate(m_cchPath);
        m_run.keyIsNew = m_wasNew;
    }

    HRESULT Enter(LPCWSTR pszName, bool bCreated) noexcept {
        RETURN_IF_FAILED(m_run.path.Append(pszName));
        m_run.keyIsNew = m_run.keyIsNew || bCreated;
        return S_OK;
    }

private:
    BlockRun& m_run;
    size_t m_cchPath;
    bool m_wasNew;
};

// Opens hkParent\pszName into key for read and write, else for read, else creates it,
// and enters it. A key this run creates is noted in the journal as soon as it exists;
// when the note cannot be stored the key is deleted again and the statement fails.
HRESULT OpenOrCreateKey(BlockRun& run, EnteredKey& entered, RegistryKey& key, HKEY hkParent,
                        LPCWSTR pszName) noexcept {
    // The key held before is closed first, so that a failure to close it fails the
    // statement before anything is made, and each way of opening below answers for
    // itself alone (a close failing inside a successful open would pass for a failed
    // open, and a create that made the key would report the close's failure).
    RETURN_IF_WIN32_ERROR(key.CloseKey());
    // A failed open only moves on to the next way; the create's failure is the one returned.
    bool created = false;
    if (key.OpenKey(hkParent, pszName, kReadWrite) != ERROR_SUCCESS &&
        key.OpenKey(hkParent, pszName, KEY_READ) != ERROR_SUCCESS) {
        RETURN_IF_WIN32_ERROR(key.CreateKey(hkParent, pszName, &created));
    }
    HRESULT hr = entered.Enter(pszName, created);
    if (SUCCEEDED(hr) && created && run.journal != nullptr)
        hr = run.journal->NoteCreatedKey(run.root, run.path.get());
    if (FAILED(hr) && created) {
        (void)key.CloseKey();
        BorrowedRegistryKey parent(hkParent);
        (void)parent->DeleteSubkey(pszName);  // nothing would take it back otherwise
    }
    return hr;
}

// Notes in the journal what a write into hKey, the current block's key or the key just
// entered, is about to overwrite; a key new in this run holds nothing of before.
HRESULT NoteValueWrite(BlockRun& run, HKEY hKey, LPCWSTR pszValueName) noexcept {
    if (run.journal == nullptr || run.keyIsNew) return S_OK;
    return run.journal->NoteValueWrite(run.root, run.path.get(), hKey, pszValueName);
}

// ForceRemove and Delete in registration: hkParent\pszName and everything below it go,
// copied into the journal first. An absent key is the usual case. A failure of the copy
// fails the statement before anything is deleted, and so does a deletion that could not
// take the whole tree: the statement's key would otherwise keep what was left of the old
// tree while the registration reported success.
HRESULT RemoveTree(BlockRun& run, HKEY hkParent, LPCWSTR pszName) noexcept {
    if (run.journal != nullptr) {
        EnteredKey removed(run);
        RETURN_IF_FAILED(removed.Enter(pszName, false));
        RETURN_IF_FAILED(run.journal->NoteTreeRemoval(run.root, run.path.get()));
    }
    BorrowedRegistryKey parent(hkParent);
    const LONG result = parent->DeleteTree(pszName);
    if (result == ERROR_FILE_NOT_FOUND) return S_OK;
    return HResultFromWin32(result);
}

// "ForceRemove" or "Delete", then "NoRemove", in front of a statement; the token after
// them stays in the buffer. In registration the key named after them loses its old tree
// first, and a Delete statement ends there: its assignment is skipped and the key is not
// made. In unregistration both words are only passed over.
HRESULT ReadModifiers(BlockRun& run, HKEY hkParent, StatementModifiers& modifiers) noexcept {
    const bool isDelete = Equals(run.token, L"Delete");
    const bool removesTree = isDelete || Equals(run.token, L"ForceRemove");
    if (removesTree) RETURN_IF_FAILED(ReadToken(run.parser, run.token));
    if (Equals(run.token, L"NoRemove")) {
        modifiers.removable = false;
        RETURN_IF_FAILED(ReadToken(run.parser, run.token));
    }
    if (!removesTree || !run.bRegister) return S_OK;
    if (!IsKeyName(run.token)) return DISP_E_EXCEPTION;
    if (!IsProtectedKeyName(run.token)) RETURN_IF_FAILED(RemoveTree(run, hkParent, run.token));
    if (isDelete) {
        modifiers.done = true;
        RETURN_IF_FAILED(ReadToken(run.parser, run.token));
        return SkipValueAssignment(run.parser, run.token, run.buffers.valueText);
    }
    return S_OK;
}

// Deletes the value pszValueName of hkParent through a write handle of its own.
HRESULT RemoveValue(HKEY hkParent, LPCWSTR pszValueName) noexcept {
    RegistryKey writer;
    RETURN_IF_WIN32_ERROR(writer.OpenKey(hkParent, nullptr, KEY_WRITE));
    const LONG result = writer.DeleteValue(pszValueName);
    if (result == ERROR_FILE_NOT_FOUND) return S_OK;  // an absent value is no failure
    RETURN_IF_WIN32_ERROR(result);
    return S_OK;
}

// "Val" name = t v, with "Val" in the token: written into hkParent in registration;
// deleted from it in unregistration unless NoRemove or recovery keeps it.
HRESULT ApplyValueStatement(BlockRun& run, HKEY hkParent, bool bRemovable, bool bRecoveryMode) noexcept {
    wchar_t* valueName = run.buffers.valueName;
    RETURN_IF_FAILED(ReadToken(run.parser, valueName));
    RETURN_IF_FAILED(ReadToken(run.parser, run.token));
    if (run.token[0] != L'=') return DISP_E_EXCEPTION;
    if (run.bRegister) {
        RETURN_IF_FAILED(NoteValueWrite(run, hkParent, valueName));
        BorrowedRegistryKey parent(hkParent);
        return ApplyValue(run.parser, parent.get(), valueName, run.token, run.buffers.valueText);
    }
    if (!bRecoveryMode && bRemovable) RETURN_IF_FAILED(RemoveValue(hkParent, valueName));
    return SkipValueAssignment(run.parser, run.token, run.buffers.valueText);
}

// Reads past the rest of a block, from just after its opening token to the token that
// closes it (left in the buffer), counting the blocks within by their tokens alone:
// exactly "{" opens one, any token beginning with "}" closes one. A block within that
// stands deeper than kMaxBlockDepth fails as it would where it is applied: the limit
// belongs to the text, not to what the registry holds.
HRESULT SkipBlock(BlockRun& run) noexcept {
    int open = 1;
    if (run.depth + open > kMaxBlockDepth) return DISP_E_EXCEPTION;
    for (;;) {
        RETURN_IF_FAILED(ReadToken(run.parser, run.token));
        if (std::wcscmp(run.token, L"{") == 0) {
            if (run.depth + ++open > kMaxBlockDepth) return DISP_E_EXCEPTION;
        } else if (run.token[0] == L'}' && --open == 0) {
            return S_OK;
        }
    }
}

// The statements of a block whose opening token has just been read, below hKey, up to
// the token that closes it (left in the buffer). In recovery nothing below was opened: a
// failure there does not fail the enclosing block, and the block is then passed over
// whole from its opening token, so that reading goes on in step after it.
HRESULT ApplyNestedBlock(BlockRun& run, HKEY hKey, bool bRecoveryMode) noexcept {
    LPCWSTR blockStart = run.parser.position;
    const HRESULT hr = ApplyStatements(run, hKey, bRecoveryMode);
    if (SUCCEEDED(hr) || !bRecoveryMode) return hr;
    run.parser.position = blockStart;  // the failure is passed over
    return SkipBlock(run);
}

// The sub-block of a key statement, when the token is exactly "{": applied below hKey,
// then the token after the one that closed it is read.
HRESULT ApplySubBlock(BlockRun& run, HKEY hKey, bool bRecoveryMode) noexcept {
    if (std::wcscmp(run.token, L"{") != 0) return S_OK;
    RETURN_IF_FAILED(ApplyNestedBlock(run, hKey, bRecoveryMode));
    return ReadToken(run.parser, run.token);
}

// A key statement in registration, with the key name in the token: the key becomes the
// block's current key, its default value is written when an assignment follows, and its
// sub-block is applied below it.
HRESULT RegisterKey(BlockRun& run, RegistryKey& current, HKEY hkParent) noexcept {
    EnteredKey entered(run);
    RETURN_IF_FAILED(OpenOrCreateKey(run, entered, current, hkParent, run.token));
    RETURN_IF_FAILED(ReadToken(run.parser, run.token));
    if (run.token[0] == L'=') {
        RETURN_IF_FAILED(NoteValueWrite(run, current.get(), nullptr));
        RETURN_IF_FAILED(ApplyValue(run.parser, current, nullptr, run.token, run.buffers.valueText));
    }
    return ApplySubBlock(run, current.get(), false);
}

// The key name that the deletion after the sub-block needs, cut to 259 characters, since
// the sub-block reuses the token buffer.
HRESULT RememberKeyName(wchar_t (&szKeyName)[kKeyNameBufferChars], LPCWSTR pszName) noexcept {
    return checked::CopyStringN(szKeyName, kKeyNameBufferChars, pszName, kTruncate);
}

// Opens hkParent\pszName for the removal of a key statement and returns the open's
// result; a key that cannot be opened puts the rest of the statement in recovery. Once
// in recovery the key is not opened and counts as absent.
LONG OpenForRemoval(RegistryKey& key, HKEY hkParent, LPCWSTR pszName, bool& bRecoveryMode) noexcept {
    if (bRecoveryMode) return ERROR_FILE_NOT_FOUND;
    const LONG result = key.OpenKey(hkParent, pszName, KEY_READ);
    if (result != ERROR_SUCCESS) bRecoveryMode = true;
    return result;
}

// The end of a key's removal, once its sub-block is done. An absent key is no failure;
// one that could not be opened otherwise fails with that open's code. An opened key is
// closed, and deleted from hkParent when it may be removed and has no subkeys left
// (values do not count): a key that still has subkeys, left by its block or put there by
// others, stays.
HRESULT FinishRemoval(RegistryKey& key, LONG openResult, HKEY hkParent, LPCWSTR pszName,
                      bool bRemovable) noexcept {
    if (openResult == ERROR_FILE_NOT_FOUND) return S_OK;
    RETURN_IF_WIN32_ERROR(openResult);
    const bool hasSubkeys = RegistryKey::HasSubkeys(key.get());
    RETURN_IF_WIN32_ERROR(key.CloseKey());
    if (!bRemovable || hasSubkeys) return S_OK;
    BorrowedRegistryKey parent(hkParent);
    RETURN_IF_WIN32_ERROR(parent->DeleteSubkey(pszName));
    return S_OK;
}

// A key statement in unregistration, with the key name in the token: its assignment is
// passed over, its sub-block removed, then the key itself if nothing is left below it.
HRESULT UnregisterKey(BlockRun& run, RegistryKey& current, HKEY hkParent, bool bRemovable,
                      bool bRecoveryMode) noexcept {
    bool recovery = bRecoveryMode;
    const LONG openResult = OpenForRemoval(current, hkParent, run.token, recovery);
    wchar_t keyName[kKeyNameBufferChars];
    RETURN_IF_FAILED(RememberKeyName(keyName, run.token));

    RETURN_IF_FAILED(ReadToken(run.parser, run.token));
    RETURN_IF_FAILED(SkipValueAssignment(run.parser, run.token, run.buffers.valueText));
    RETURN_IF_FAILED(ApplySubBlock(run, current.get(), recovery));
    return FinishRemoval(current, openResult, hkParent, keyName, bRemovable);
}

// One statement, from its first token (in the buffer) to the token after it.
HRESULT ApplyStatement(BlockRun& run, RegistryKey& current, HKEY hkParent, bool bRecoveryMode) noexcept {
    StatementModifiers modifiers;
    RETURN_IF_FAILED(ReadModifiers(run, hkParent, modifiers));
    if (modifiers.done) return S_OK;
    if (Equals(run.token, L"Val")) {
        return ApplyValueStatement(run, hkParent, modifiers.removable, bRecoveryMode);
    }
    if (!IsKeyName(run.token)) return DISP_E_EXCEPTION;
    if (run.bRegister) return RegisterKey(run, current, hkParent);
    return UnregisterKey(run, current, hkParent, modifiers.removable, bRecoveryMode);
}

// Counts one open block for its lifetime.
class OpenBlock {
public:
    explicit OpenBlock(BlockRun& run) noexcept : m_run(run) { ++m_run.depth; }
    OpenBlock(const OpenBlock&) = delete;
    OpenBlock& operator=(const OpenBlock&) = delete;
    ~OpenBlock() { --m_run.depth; }

private:
    BlockRun& m_run;
};

// The statements of one block below hkParent, up to the token beginning with "}". A
// block deeper than kMaxBlockDepth fails before anything of it is read.
HRESULT ApplyStatements(BlockRun& run, HKEY hkParent, bool bRecoveryMode) noexcept {
    if (run.depth >= kMaxBlockDepth) return DISP_E_EXCEPTION;
    OpenBlock block(run);
    // Each key statement replaces the current key; it stays open while its sub-block runs
    // and closes when the block ends, however it ends.
    RegistryKey current;
    RETURN_IF_FAILED(ReadToken(run.parser, run.token));
    while (run.token[0] != L'}') RETURN_IF_FAILED(ApplyStatement(run, current, hkParent, bRecoveryMode));
    return S_OK;
}

// A root block of the user's classes, registered as HKCU { Software { Classes { ... } } }
// would be: both keys are opened, or made, like the keys of any statement.
HRESULT RegisterUserClasses(BlockRun& run) noexcept {
    EnteredKey software(run);
    RegistryKey softwareKey;
    RETURN_IF_FAILED(OpenOrCreateKey(run, software, softwareKey, run.root, L"Software"));
    EnteredKey classes(run);
    RegistryKey classesKey;
    RETURN_IF_FAILED(OpenOrCreateKey(run, classes, classesKey, softwareKey.get(), L"Classes"));
    return ApplyStatements(run, classesKey.get(), false);
}

// The same block removed as HKCU { Software { Classes { ... } } } would be: the block
// below Classes, then Classes and Software where nothing is left below them.
HRESULT UnregisterUserClasses(BlockRun& run) noexcept {
    bool recovery = false;
    RegistryKey softwareKey;
    RegistryKey classesKey;
    const LONG softwareOpen = OpenForRemoval(softwareKey, run.root, L"Software", recovery);
    const LONG classesOpen = OpenForRemoval(classesKey, softwareKey.get(), L"Classes", recovery);
    RETURN_IF_FAILED(ApplyNestedBlock(run, classesKey.get(), recovery));
    RETURN_IF_FAILED(FinishRemoval(classesKey, classesOpen, softwareKey.get(), L"Classes", true));
    return FinishRemoval(softwareKey, softwareOpen, run.root, L"Software", true);
}

}  // namespace

HRESULT ApplyBlock(ScriptParser& parser, wchar_t* pszToken, HKEY hkRoot, bool bUserClasses, bool bRegister,
                   RegistrationJournal* pJournal) noexcept {
    StatementBuffers buffers;
    BlockRun run{parser, pszToken, buffers, bRegister, hkRoot, bRegister ? pJournal : nullptr};
    if (bUserClasses) return bRegister ? RegisterUserClasses(run) : UnregisterUserClasses(run);
    return ApplyStatements(run, hkRoot, false);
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
