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

// One key of a removed tree: its path below the root and its values. The keys of a tree
// are listed parents first, the order in which they are put back.
struct SavedKey {
    SavedKey* next = nullptr;
    std::unique_ptr<wchar_t[]> path;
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

}  // namespace

struct JournalEntry {
    enum class Change { CreatedKey, WrittenValue, RemovedTree, RegisteredTypeLibrary };

    JournalEntry* older = nullptr;
    Change change = Change::CreatedKey;
    HKEY root = nullptr;
    std::unique_ptr<wchar_t[]> path;
    bool existed = false;  // WrittenValue: whether the value was there
    SavedValue value;      // WrittenValue: its name, and what it held
    SavedKeyList tree;     // RemovedTree
    HINSTANCE typeLibInstance = nullptr;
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

// Appends hKey, whose path is `path`, and everything below it to `list`, parents first.
LONG CopyTree(HKEY hKey, KeyPath& path, SavedKeyList& list) noexcept {
    DWORD cSubkeys = 0, cValues = 0, cchMaxValueName = 0, cbMaxValue = 0;
    LONG result = RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &cSubkeys, nullptr, nullptr, &cValues,
                                   &cchMaxValueName, &cbMaxValue, nullptr, nullptr);
    if (result != ERROR_SUCCESS) return result;

    auto key = std::unique_ptr<SavedKey>(new (std::nothrow) SavedKey);
    if (!key) return ERROR_OUTOFMEMORY;
    key->path = CopyText(path.get(), path.length());
    key->values = NewArray<SavedValue>(cValues);
    if (!key->path || !key->values) return ERROR_OUTOFMEMORY;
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

    SubkeyName child;
    for (DWORD i = 0; i < cSubkeys; ++i) {
        result = child.Read(hKey, i);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) return result;
        RegistryKey childKey;
        result = childKey.OpenKey(hKey, child.get(), KEY_READ);
        if (result != ERROR_SUCCESS) return result;
        const size_t cchPath = path.length();
        if (FAILED(path.Append(child.get()))) return ERROR_OUTOFMEMORY;
        result = CopyTree(childKey.get(), path, list);
        path.Truncate(cchPath);
        if (result != ERROR_SUCCESS) return result;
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

// Appends root\pszPath to `path` with its last key under the name that the registry
// stores, letter case included: a script may name a key in any case, and a tree that is
// put back must come back as it was. The name as given when no such subkey is found.
LONG AppendStoredPath(HKEY hkRoot, LPCWSTR pszPath, KeyPath& path) noexcept {
    size_t cchParent = 0;
    LPCWSTR name = LastKeyName(pszPath, &cchParent);
    std::unique_ptr<wchar_t[]> parentPath = CopyText(pszPath, cchParent);
    if (!parentPath) return ERROR_OUTOFMEMORY;
    RegistryKey parent;
    LONG result = OpenPath(parent, hkRoot, parentPath.get(), KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS);
    if (result != ERROR_SUCCESS) return result;
    SubkeyName stored;
    result = FindStoredKeyName(parent.get(), name, stored);
    if (result == ERROR_SUCCESS) name = stored.get();
    else if (result != ERROR_FILE_NOT_FOUND) return result;
    if (FAILED(path.Append(parentPath.get())) || FAILED(path.Append(name))) return ERROR_OUTOFMEMORY;
    return ERROR_SUCCESS;
}

// Each undo is as good as the registry lets it be; a refusal is passed over.
void TakeBack(const JournalEntry& entry) noexcept {
    switch (entry.change) {
        case Change::CreatedKey: {
            RegistryKey parent;
            LPCWSTR name = nullptr;
            if (OpenParent(parent, entry.root, entry.path.get(), &name) == ERROR_SUCCESS) {
                (void)parent.DeleteSubkey(name);
            }
            break;
        }
        case Change::WrittenValue: {
            RegistryKey key;
            if (OpenPath(key, entry.root, entry.path.get(), KEY_WRITE) != ERROR_SUCCESS) break;
            const SavedValue& value = entry.value;
            if (entry.existed) {
                (void)key.WriteValue(value.name.get(), value.type, value.data.get(), value.cbData);
            } else {
                (void)key.DeleteValue(value.name.get());
            }
            break;
        }
        case Change::RemovedTree: {
            RegistryKey parent;
            LPCWSTR name = nullptr;
            if (OpenParent(parent, entry.root, entry.path.get(), &name) == ERROR_SUCCESS) {
                (void)parent.DeleteTree(name);  // what the run put there, if anything
            }
            for (const SavedKey* saved = entry.tree.first(); saved != nullptr; saved = saved->next) {
                RegistryKey key;
                if (key.CreateKey(entry.root, saved->path.get()) != ERROR_SUCCESS) continue;
                for (DWORD i = 0; i < saved->cValues; ++i) {
                    const SavedValue& value = saved->values[i];
                    (void)key.WriteValue(value.name.get(), value.type, value.data.get(), value.cbData);
                }
            }
            break;
        }
        case Change::RegisteredTypeLibrary:
            (void)UnregisterModuleTypeLibrary(entry.typeLibInstance, nullptr);
            break;
    }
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
    KeyPath path;
    RETURN_IF_WIN32_ERROR(AppendStoredPath(hkRoot, pszPath, path));
    RETURN_IF_WIN32_ERROR(CopyTree(key.get(), path, entry->tree));
    Push(entry.release());
    return S_OK;
}

HRESULT RegistrationJournal::NoteTypeLibraryRegistration(HINSTANCE hInstTypeLib) noexcept {
    bool registered = true;
    if (FAILED(IsModuleTypeLibraryRegistered(hInstTypeLib, nullptr, &registered)) || registered) return S_OK;
    std::unique_ptr<JournalEntry> entry = NewEntry(Change::RegisteredTypeLibrary, nullptr, nullptr);
    if (!entry) return E_OUTOFMEMORY;
    entry->typeLibInstance = hInstTypeLib;
    Push(entry.release());
    return S_OK;
}

void RegistrationJournal::TakeBackTo(size_t nMark) noexcept {
    while (m_count > nMark && m_newest != nullptr) {
        std::unique_ptr<JournalEntry> entry(std::exchange(m_newest, m_newest->older));
        --m_count;
        TakeBack(*entry);
    }
}

}  // namespace rynapi
