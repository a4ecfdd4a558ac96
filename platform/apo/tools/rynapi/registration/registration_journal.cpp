// RegistrationJournal: what a registration changed, and taking it back.
#include "registration/registration_journal.h"

#include <cwchar>
#include <memory>
#include <new>
#include <utility>

#include "common/error_macros.h"
#include "registration/key_path.h"
#include "registration/registry_key.h"
#include "registration/subkey_name.h"
#include "registration/type_library_registration.h"

namespace rynapi {

namespace {

template <class T>
std::unique_ptr<T[]> NewArray(size_t count) noexcept {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

std::unique_ptr<wchar_t[]> CopyText(LPCWSTR psz, size_t cch) noexcept {
    std::unique_ptr<wchar_t[]> copy = NewArray<wchar_t>(cch + 1);
    if (copy) {
        std::wmemcpy(copy.get(), psz, cch);
        copy[cch] = L'\0';
    }
    return copy;
}

std::unique_ptr<wchar_t[]> CopyText(LPCWSTR psz) noexcept { return CopyText(psz, std::wcslen(psz)); }

// A value as it was: its name ("" for the default value), type and bytes.
struct SavedValue {
    std::unique_ptr<wchar_t[]> name;
    DWORD type = REG_NONE;
    std::unique_ptr<BYTE[]> data;
    DWORD cbData = 0;
};

// One key of a removed tree: its name (the registry's own spelling), its depth (0 for the
// tree's top, 1 for its subkeys...) and its values. The keys of a tree are listed parents
// first, each after its parent and its parent's earlier subtrees: the order in which they
// are put back, each below the one of the depth above it that came last.
struct SavedKey {
    SavedKey* next = nullptr;
    size_t depth = 0;
    std::unique_ptr<wchar_t[]> name;
    std::unique_ptr<SavedValue[]> values;
    DWORD cValues = 0;
};

// A list of saved keys, freed one by one (not recursively: a tree may be deep).
class SavedKeyList {
public:
    SavedKeyList() noexcept = default;
    SavedKeyList(const SavedKeyList&) = delete;
    SavedKeyList& operator=(const SavedKeyList&) = delete;
    ~SavedKeyList() {
        while (m_first != nullptr) delete std::exchange(m_first, m_first->next);
    }

    void Append(std::unique_ptr<SavedKey> key) noexcept {
        SavedKey* raw = key.release();
        if (m_last == nullptr) m_first = raw;
        else m_last->next = raw;
        m_last = raw;
    }
    const SavedKey* first() const noexcept { return m_first; }

private:
    SavedKey* m_first = nullptr;
    SavedKey* m_last = nullptr;
};

// A stack of open keys on the heap, one per level of a tree that is walked: a tree of any
// depth costs no stack per level. Each level may carry a subkey count and the index of
// the next subkey to visit.
class OpenLevels {
public:
    struct Level {
        Level* above = nullptr;
        RegistryKey key;
        DWORD cSubkeys = 0;
        DWORD nextSubkey = 0;
    };

    OpenLevels() noexcept = default;
    OpenLevels(const OpenLevels&) = delete;
    OpenLevels& operator=(const OpenLevels&) = delete;
    ~OpenLevels() {
        while (m_deepest != nullptr) Leave();
    }

    // A new deepest level, holding `key`; null when it cannot be had (the key is closed).
    Level* Enter(RegistryKey key) noexcept {
        Level* level = new (std::nothrow) Level;
        if (level == nullptr) return nullptr;
        level->key = std::move(key);
        level->above = std::exchange(m_deepest, level);
        ++m_count;
        return level;
    }
    // Closes the deepest level.
    void Leave() noexcept {
        delete std::exchange(m_deepest, m_deepest->above);
        --m_count;
    }
    Level* deepest() const noexcept { return m_deepest; }
    size_t count() const noexcept { return m_count; }

private:
    Level* m_deepest = nullptr;
    size_t m_count = 0;
};

}  // namespace

struct JournalEntry {
    enum class Change { CreatedKey, WrittenValue, RemovedTree, RegisteredTypeLibrary };

    JournalEntry* older = nullptr;
    Change change = Change::CreatedKey;
    HKEY root = nullptr;
    std::unique_ptr<wchar_t[]> path;
    bool existed = false;                                   // WrittenValue: whether the value was there
    SavedValue value;                                       // WrittenValue: its name, and what it held
    SavedKeyList tree;                                      // RemovedTree
    HINSTANCE typeLibInstance = nullptr;                    // RegisteredTypeLibrary
    RegistrationScope scope = RegistrationScope::kMachine;  // RegisteredTypeLibrary
};

namespace {

using Change = JournalEntry::Change;

// The value pszName of hKey as it is now; ERROR_FILE_NOT_FOUND when it is absent.
LONG ReadValue(HKEY hKey, LPCWSTR pszName, SavedValue& value) noexcept {
    value.name = CopyText(pszName);
    if (!value.name) return ERROR_OUTOFMEMORY;
    for (;;) {
        DWORD cb = 0;
        LONG result = RegQueryValueExW(hKey, pszName, nullptr, &value.type, nullptr, &cb);
        if (result != ERROR_SUCCESS) return result;
        value.data = NewArray<BYTE>(cb == 0 ? 1 : cb);
        if (!value.data) return ERROR_OUTOFMEMORY;
        value.cbData = cb;
        result = RegQueryValueExW(hKey, pszName, nullptr, &value.type, value.data.get(), &value.cbData);
        if (result != ERROR_MORE_DATA) return result;  // it grew meanwhile: read it again
    }
}

// Appends hKey, which its parent stores as pszName, with its values to `list` as a key
// of the given depth; its number of subkeys goes to *pcSubkeys.
LONG SaveKey(HKEY hKey, LPCWSTR pszName, size_t depth, SavedKeyList& list, DWORD* pcSubkeys) noexcept {
    DWORD cValues = 0, cchMaxValueName = 0;
    LONG result = RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, pcSubkeys, nullptr, nullptr, &cValues,
                                   &cchMaxValueName, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS) return result;

    auto key = std::unique_ptr<SavedKey>(new (std::nothrow) SavedKey);
    if (!key) return ERROR_OUTOFMEMORY;
    key->depth = depth;
    key->name = CopyText(pszName);
    key->values = NewArray<SavedValue>(cValues);
    if (!key->name || !key->values) return ERROR_OUTOFMEMORY;
    auto name = NewArray<wchar_t>(cchMaxValueName + 1);
    if (!name) return ERROR_OUTOFMEMORY;
    for (DWORD i = 0; i < cValues; ++i) {
        DWORD cchName = cchMaxValueName + 1;
        result = RegEnumValueW(hKey, i, name.get(), &cchName, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;  // values went meanwhile
        if (result != ERROR_SUCCESS) return result;
        result = ReadValue(hKey, name.get(), key->values[key->cValues]);
        if (result != ERROR_SUCCESS) return result;
        ++key->cValues;
    }
    list.Append(std::move(key));
    return ERROR_SUCCESS;
}

// Appends the tree whose top is `top`, stored by its parent as pszTopName, to `list`,
// parents first. The way down is kept on the heap (OpenLevels), so a tree of any depth
// costs one open key per level and no stack.
LONG CopyTree(RegistryKey top, LPCWSTR pszTopName, SavedKeyList& list) noexcept {
    DWORD cSubkeys = 0;
    LONG result = SaveKey(top.get(), pszTopName, 0, list, &cSubkeys);
    if (result != ERROR_SUCCESS) return result;
    OpenLevels levels;
    OpenLevels::Level* level = levels.Enter(std::move(top));
    if (level == nullptr) return ERROR_OUTOFMEMORY;
    level->cSubkeys = cSubkeys;
    SubkeyName child;
    while (levels.deepest() != nullptr) {
        OpenLevels::Level& parent = *levels.deepest();
        if (parent.nextSubkey == parent.cSubkeys) {
            levels.Leave();
            continue;
        }
        result = child.Read(parent.key.get(), parent.nextSubkey++);
        if (result == ERROR_NO_MORE_ITEMS) {  // subkeys went meanwhile
            levels.Leave();
            continue;
        }
        if (result != ERROR_SUCCESS) return result;
        RegistryKey childKey;
        result = childKey.OpenKey(parent.key.get(), child.get(), KEY_READ);
        if (result != ERROR_SUCCESS) return result;
        result = SaveKey(childKey.get(), child.get(), levels.count(), list, &cSubkeys);
        if (result != ERROR_SUCCESS) return result;
        level = levels.Enter(std::move(childKey));
        if (level == nullptr) return ERROR_OUTOFMEMORY;
        level->cSubkeys = cSubkeys;
    }
    return ERROR_SUCCESS;
}

// root\pszPath opened with samDesired; root itself for "".
LONG OpenPath(RegistryKey& key, HKEY hkRoot, LPCWSTR pszPath, REGSAM samDesired) noexcept {
    return key.OpenKey(hkRoot, *pszPath == L'\0' ? nullptr : pszPath, samDesired);
}

// The parent of root\pszPath, opened for read and write, and the last name of the path.
LONG OpenParent(RegistryKey& parent, HKEY hkRoot, LPCWSTR pszPath, LPCWSTR* ppszName) noexcept {
    size_t cchParent = 0;
    *ppszName = LastKeyName(pszPath, &cchParent);
    std::unique_ptr<wchar_t[]> parentPath = CopyText(pszPath, cchParent);
    if (!parentPath) return ERROR_OUTOFMEMORY;
    return OpenPath(parent, hkRoot, parentPath.get(), KEY_READ | KEY_WRITE);
}

// How the stored name szStored compares with pszName, the registry's way: by upper case.
int CompareKeyNames(const wchar_t* pszStored, DWORD cchStored, LPCWSTR pszName) noexcept {
    return CompareStringOrdinal(pszStored, static_cast<int>(cchStored), pszName, -1, TRUE);
}

// The name under which hParent stores its subkey pszName, letter case included, into
// stored; ERROR_FILE_NOT_FOUND when it has none. Windows and Wine enumerate subkeys in
// the order of their names, without regard to case, so a binary search finds it in a few
// calls below a key with thousands of them (CLSID); that order is not promised, so a
// search that misses walks them all.
LONG FindStoredKeyName(HKEY hParent, LPCWSTR pszName, SubkeyName& stored) noexcept {
    DWORD cSubkeys = 0;
    LONG result = RegQueryInfoKeyW(hParent, nullptr, nullptr, nullptr, &cSubkeys, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS) return result;
    DWORD low = 0, high = cSubkeys;
    while (low < high) {
        const DWORD middle = low + (high - low) / 2;
        result = stored.Read(hParent, middle);
        if (result == ERROR_NO_MORE_ITEMS) break;  // keys went meanwhile
        if (result != ERROR_SUCCESS) return result;
        const int order = CompareKeyNames(stored.get(), stored.length(), pszName);
        if (order == CSTR_EQUAL) return ERROR_SUCCESS;
        if (order == CSTR_LESS_THAN) low = middle + 1;
        else high = middle;
    }
    for (DWORD i = 0;; ++i) {
        result = stored.Read(hParent, i);
        if (result == ERROR_NO_MORE_ITEMS) return ERROR_FILE_NOT_FOUND;
        if (result != ERROR_SUCCESS) return result;
        if (CompareKeyNames(stored.get(), stored.length(), pszName) == CSTR_EQUAL) return ERROR_SUCCESS;
    }
}

// The last name of root\pszPath under the name that the registry stores, letter case
// included, into `stored`, and *ppszName pointing at it: a script may name a key in any
// case, and a tree that is put back must come back as it was. *ppszName is the name as
// given when no such subkey is found.
LONG FindStoredLastName(HKEY hkRoot, LPCWSTR pszPath, SubkeyName& stored, LPCWSTR* ppszName) noexcept {
    size_t cchParent = 0;
    *ppszName = LastKeyName(pszPath, &cchParent);
    std::unique_ptr<wchar_t[]> parentPath = CopyText(pszPath, cchParent);
    if (!parentPath) return ERROR_OUTOFMEMORY;
    RegistryKey parent;
    LONG result = OpenPath(parent, hkRoot, parentPath.get(), KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS);
    if (result != ERROR_SUCCESS) return result;
    result = FindStoredKeyName(parent.get(), *ppszName, stored);
    if (result == ERROR_SUCCESS) *ppszName = stored.get();
    return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

// The first failure of a series of steps, as an HRESULT; the steps after it still run.
class FirstFailure {
public:
    void NoteCode(LONG code) noexcept {
        if (code != ERROR_SUCCESS) NoteResult(HResultFromWin32(code));
    }
    void NoteResult(HRESULT hr) noexcept {
        if (FAILED(hr) && SUCCEEDED(m_hr)) m_hr = hr;
    }
    HRESULT get() const noexcept { return m_hr; }

private:
    HRESULT m_hr = S_OK;
};

// Puts a saved tree back below hParent, each key created below the fresh handle of its
// parent: no key's full path is ever spelled out, so a tree whose paths pass what one
// path may hold (32,767 characters) comes back whole. A key that cannot be made is
// reported and its subtree passed over; a value that cannot be written is reported; the
// rest still comes back.
HRESULT PutBack(HKEY hParent, const SavedKeyList& tree) noexcept {
    constexpr size_t kNone = static_cast<size_t>(-1);
    FirstFailure failure;
    OpenLevels levels;       // the keys made from the top down to the last one made
    size_t missing = kNone;  // the depth of a key that could not be made
    for (const SavedKey* saved = tree.first(); saved != nullptr; saved = saved->next) {
        if (saved->depth > missing) continue;
        missing = kNone;
        while (levels.count() > saved->depth) levels.Leave();
        RegistryKey key;
        const LONG result = key.CreateKey(levels.deepest() != nullptr ? levels.deepest()->key.get() : hParent,
                                          saved->name.get());
        if (result != ERROR_SUCCESS) {
            failure.NoteCode(result);
            missing = saved->depth;
            continue;
        }
        for (DWORD i = 0; i < saved->cValues; ++i) {
            const SavedValue& value = saved->values[i];
            failure.NoteCode(key.WriteValue(value.name.get(), value.type, value.data.get(), value.cbData));
        }
        if (levels.Enter(std::move(key)) == nullptr) {
            failure.NoteResult(E_OUTOFMEMORY);
            missing = saved->depth;
        }
    }
    return failure.get();
}

// Undoes one change as far as the registry lets it; the first refusal is the result.
// What is already as it should be (a created key that is gone, a key that stays because
// someone else's subkey stands below it) is no failure.
HRESULT TakeBack(const JournalEntry& entry) noexcept {
    switch (entry.change) {
        case Change::CreatedKey: {
            RegistryKey parent;
            LPCWSTR name = nullptr;
            LONG result = OpenParent(parent, entry.root, entry.path.get(), &name);
            if (result == ERROR_FILE_NOT_FOUND) return S_OK;
            RETURN_IF_WIN32_ERROR(result);
            result = parent.DeleteSubkey(name);
            if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return S_OK;
            RegistryKey key;
            if (key.OpenKey(parent.get(), name, KEY_QUERY_VALUE) == ERROR_SUCCESS &&
                RegistryKey::HasSubkeys(key.get()))
                return S_OK;
            return HResultFromWin32(result);
        }
        case Change::WrittenValue: {
            RegistryKey key;
            const LONG opened = OpenPath(key, entry.root, entry.path.get(), KEY_WRITE);
            if (opened == ERROR_FILE_NOT_FOUND && !entry.existed) return S_OK;
            RETURN_IF_WIN32_ERROR(opened);
            const SavedValue& value = entry.value;
            if (entry.existed)
                return HResultFromWin32(
                    key.WriteValue(value.name.get(), value.type, value.data.get(), value.cbData));
            const LONG deleted = key.DeleteValue(value.name.get());
            return deleted == ERROR_FILE_NOT_FOUND ? S_OK : HResultFromWin32(deleted);
        }
        case Change::RemovedTree: {
            RegistryKey parent;
            LPCWSTR name = nullptr;
            RETURN_IF_WIN32_ERROR(OpenParent(parent, entry.root, entry.path.get(), &name));
            FirstFailure failure;
            const LONG deleted = parent.DeleteTree(name);  // what the run put there, if anything
            if (deleted != ERROR_FILE_NOT_FOUND) failure.NoteCode(deleted);
            failure.NoteResult(PutBack(parent.get(), entry.tree));
            return failure.get();
        }
        case Change::RegisteredTypeLibrary:
            return UnregisterModuleTypeLibrary(entry.typeLibInstance, nullptr, entry.scope);
    }
    return E_UNEXPECTED;
}

}  // namespace

RegistrationJournal::~RegistrationJournal() {
    while (m_newest != nullptr) delete std::exchange(m_newest, m_newest->older);
}

void RegistrationJournal::Push(JournalEntry* pEntry) noexcept {
    pEntry->older = std::exchange(m_newest, pEntry);
    ++m_count;
}

namespace {

std::unique_ptr<JournalEntry> NewEntry(Change change, HKEY hkRoot, LPCWSTR pszPath) noexcept {
    auto entry = std::unique_ptr<JournalEntry>(new (std::nothrow) JournalEntry);
    if (!entry) return entry;
    entry->change = change;
    entry->root = hkRoot;
    if (pszPath != nullptr) {
        entry->path = CopyText(pszPath);
        if (!entry->path) entry.reset();
    }
    return entry;
}

}  // namespace

HRESULT RegistrationJournal::NoteCreatedKey(HKEY hkRoot, LPCWSTR pszPath) noexcept {
    std::unique_ptr<JournalEntry> entry = NewEntry(Change::CreatedKey, hkRoot, pszPath);
    if (!entry) return E_OUTOFMEMORY;
    Push(entry.release());
    return S_OK;
}

HRESULT RegistrationJournal::NoteValueWrite(HKEY hkRoot, LPCWSTR pszPath, HKEY hKey,
                                            LPCWSTR pszValueName) noexcept {
    std::unique_ptr<JournalEntry> entry = NewEntry(Change::WrittenValue, hkRoot, pszPath);
    if (!entry) return E_OUTOFMEMORY;
    const LONG result = ReadValue(hKey, pszValueName != nullptr ? pszValueName : L"", entry->value);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return HResultFromWin32(result);
    entry->existed = result == ERROR_SUCCESS;
    Push(entry.release());
    return S_OK;
}

HRESULT RegistrationJournal::NoteTreeRemoval(HKEY hkRoot, LPCWSTR pszPath) noexcept {
    RegistryKey key;
    const LONG opened = OpenPath(key, hkRoot, pszPath, KEY_READ);
    if (opened == ERROR_FILE_NOT_FOUND) return S_FALSE;
    RETURN_IF_WIN32_ERROR(opened);
    std::unique_ptr<JournalEntry> entry = NewEntry(Change::RemovedTree, hkRoot, pszPath);
    if (!entry) return E_OUTOFMEMORY;
    SubkeyName stored;
    LPCWSTR name = nullptr;
    RETURN_IF_WIN32_ERROR(FindStoredLastName(hkRoot, pszPath, stored, &name));
    RETURN_IF_WIN32_ERROR(CopyTree(std::move(key), name, entry->tree));
    Push(entry.release());
    return S_OK;
}

HRESULT RegistrationJournal::NoteTypeLibraryRegistration(HINSTANCE hInstTypeLib,
                                                         RegistrationScope scope) noexcept {
    bool registered = true;
    if (FAILED(IsModuleTypeLibraryRegistered(hInstTypeLib, nullptr, &registered)) || registered) return S_OK;
    std::unique_ptr<JournalEntry> entry = NewEntry(Change::RegisteredTypeLibrary, nullptr, nullptr);
    if (!entry) return E_OUTOFMEMORY;
    entry->typeLibInstance = hInstTypeLib;
    entry->scope = scope;
    Push(entry.release());
    return S_OK;
}

HRESULT RegistrationJournal::TakeBackTo(size_t nMark) noexcept {
    FirstFailure failure;
    while (m_count > nMark && m_newest != nullptr) {
        std::unique_ptr<JournalEntry> entry(std::exchange(m_newest, m_newest->older));
        --m_count;
        failure.NoteResult(TakeBack(*entry));
    }
    return failure.get();
}

}  // namespace rynapi
