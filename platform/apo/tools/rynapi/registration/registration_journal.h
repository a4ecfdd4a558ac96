// RegistrationJournal: what a registration run changed in the registry, kept so that a
// run that fails can be taken back: the keys it created, the values it wrote with what
// they held before, the trees that ForceRemove and Delete removed (copied, values with
// their types and every subkey, before they went) and the type library it registered
// where none was registered before.
//
// A registrar notes each change before it makes it (a created key right after), and
// taking back undoes the changes after a mark newest first, so the registry returns to
// where it stood at the mark: nothing that the run did not create is removed, and what it
// removed or overwrote is put back.
#pragma once

#include <cstddef>

#include <windows.h>

#include "registration/per_user_registration.h"
#include "registration/registration_scope.h"

namespace rynapi {

struct JournalEntry;

class RegistrationJournal {
public:
    RegistrationJournal() noexcept = default;
    RegistrationJournal(const RegistrationJournal&) = delete;
    RegistrationJournal& operator=(const RegistrationJournal&) = delete;
    // Forgets every entry; nothing is taken back.
    ~RegistrationJournal();

    // The number of changes noted so far: what TakeBackTo returns to.
    size_t Mark() const noexcept { return m_count; }

    // Paths are below the predefined key hkRoot, "" for hkRoot itself. Each note answers
    // E_OUTOFMEMORY when it cannot be stored, and then nothing is noted.

    // The key hkRoot\pszPath was created by this run.
    HRESULT NoteCreatedKey(HKEY hkRoot, LPCWSTR pszPath) noexcept;
    // The value pszValueName (null: the default value) of hKey, the key hkRoot\pszPath,
    // is about to be written: what it holds now, or that it is absent, is kept.
    // HRESULT_FROM_WIN32 of a failed read.
    HRESULT NoteValueWrite(HKEY hkRoot, LPCWSTR pszPath, HKEY hKey, LPCWSTR pszValueName) noexcept;
    // The tree hkRoot\pszPath is about to be removed: it is copied, every key under the
    // name the registry stores (whatever letter case pszPath gives it), level by level on
    // the heap whatever its depth. S_FALSE, and
    // nothing noted, when the key is absent; HRESULT_FROM_WIN32 of a failed read.
    HRESULT NoteTreeRemoval(HKEY hkRoot, LPCWSTR pszPath) noexcept;
    // The type library of hInstTypeLib's file is about to be registered: noted when the
    // registration it declares is not in place yet, so that taking back removes it.
    // Nothing is noted when the library cannot be read (its registration fails then too).
    // It is removed in the same scope.
    HRESULT NoteTypeLibraryRegistration(HINSTANCE hInstTypeLib,
                                        RegistrationScope scope = ProcessRegistrationScope()) noexcept;

    // Undoes the changes noted after nMark, newest first, and forgets them: a created key
    // is deleted (it stays if it still has subkeys), a written value gets back what it
    // held (or goes, when it was absent), a removed tree is put back in place of whatever
    // stands there now, each key created below its parent (so its full path may be of any
    // length), a registered type library is removed. Every step is tried; S_OK, or the
    // first failure of a step (what the registry or the type-library removal refused,
    // E_OUTOFMEMORY), the other steps taken back all the same.
    [[nodiscard]] HRESULT TakeBackTo(size_t nMark) noexcept;

private:
    // Takes pEntry over as the newest entry.
    void Push(JournalEntry* pEntry) noexcept;

    JournalEntry* m_newest = nullptr;
    size_t m_count = 0;
};

// The answer of a run that failed with hrFailure once TakeBackTo answered hrTakeBack: the
// run's own failure. It names the cause, which is what a caller can act on; the caller
// learns that the run failed either way, and a step of the roll-back that failed too
// changes neither. hrTakeBack only where hrFailure is no failure.
constexpr HRESULT RollBackAnswer(HRESULT hrFailure, HRESULT hrTakeBack) noexcept {
    return FAILED(hrFailure) ? hrFailure : hrTakeBack;
}

}  // namespace rynapi
