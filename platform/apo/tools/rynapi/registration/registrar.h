// CScriptRegistrar: the registrar that applies a "REGISTRY" script resource of a module to the
// registry, with the replacements (%name%) that its creator defines.
//
// A run loads the resource and converts it from the thread's ANSI code page, expands the
// placeholders once, then applies the text root block by root block; under per-user
// registration a block of the classes root goes below HKEY_CURRENT_USER\Software\Classes.
// A root block whose registration fails is taken back: what it changed returns to what it
// was before, and nothing else is touched; earlier root blocks stay registered.
#pragma once

#include <windows.h>

#include "common/unique_resource.h"
#include "registration/per_user_registration.h"
#include "registration/registration_scope.h"
#include "registration/script_registrar.h"
#include "registration/script_parser.h"

namespace rynapi {

// Names of replacements are at most 31 characters.
inline constexpr size_t kReplacementNameChars = 32;

// The replacements of a registrar: owned copies of names and values, in the order
// defined, in two parallel arrays of task-allocator storage, as the copies are.
class ReplacementMap {
public:
    ReplacementMap() noexcept = default;
    ReplacementMap(const ReplacementMap&) = delete;
    ReplacementMap& operator=(const ReplacementMap&) = delete;
    ~ReplacementMap() { Clear(); }

    // Adds copies of the pair. E_OUTOFMEMORY when a copy cannot be made or an array
    // cannot grow, and then nothing is added.
    HRESULT Add(LPCWSTR pszName, LPCWSTR pszValue) noexcept;
    // Frees every copy and both arrays.
    void Clear() noexcept;
    // The value of the first name equal to pszName without regard to case, or null.
    LPCWSTR Find(LPCWSTR pszName) const noexcept;

private:
    UniqueCoTaskMem<LPWSTR> m_names;
    UniqueCoTaskMem<LPWSTR> m_values;
    int m_count = 0;  // both arrays hold at least this many entries, each a copy they own
};

// Lives for one registration call in its creator's scope: it keeps no reference count
// (AddRef answers 1, Release 0, and neither frees it) and answers no QueryInterface.
class RegistrationJournal;

class CScriptRegistrar : public IScriptRegistrar {
public:
    CScriptRegistrar() noexcept = default;
    CScriptRegistrar(const CScriptRegistrar&) = delete;
    CScriptRegistrar& operator=(const CScriptRegistrar&) = delete;
    // Discards every replacement.
    virtual ~CScriptRegistrar();

    // E_NOTIMPL for every interface; *ppv is left as it was.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 1; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 0; }

    // Adds a copy of the pair; a name already defined is added again (and the first
    // definition keeps winning). E_INVALIDARG for a null argument; E_OUTOFMEMORY when a
    // copy or the arrays cannot be had, and then nothing is added.
    HRESULT STDMETHODCALLTYPE DefineReplacement(LPCOLESTR pszName, LPCOLESTR pszValue) noexcept override;
    // Frees every pair. S_OK.
    HRESULT STDMETHODCALLTYPE DiscardReplacements() noexcept override;

    // The value of the first replacement whose name equals pszName without regard to
    // case, or null.
    LPCWSTR FindReplacement(LPCWSTR pszName) const noexcept;

    // The journal of a larger run (an install) that this registrar's script runs are part
    // of: their changes are noted there, and stay noted after they succeed. Null (the
    // default): each run keeps its own, for the roll-back of a failing root block.
    void SetJournal(RegistrationJournal* pJournal) noexcept { m_pJournal = pJournal; }
    RegistrationJournal* Journal() const noexcept { return m_pJournal; }

    // The scope of the registration that this registrar's script runs are part of: under
    // the user's, a root block of the classes root applies below
    // HKEY_CURRENT_USER\Software\Classes. The process's scope when the registrar was made
    // unless set.
    void SetScope(RegistrationScope scope) noexcept { m_scope = scope; }
    RegistrationScope Scope() const noexcept { return m_scope; }

    // Applies (bRegister) or removes the script resource pszName of type pszType in the
    // module file pszModule (pszName may be an integer resource identifier).
    // HRESULT_FROM_WIN32 of the last error when the file cannot be mapped, the resource
    // is not there or converts to nothing (an empty resource); E_OUTOFMEMORY for a buffer
    // that cannot be had; otherwise the result of ApplyScript.
    HRESULT ApplyResourceScript(LPCWSTR pszModule, LPCWSTR pszName, LPCWSTR pszType, bool bRegister) noexcept;

private:
    ReplacementMap m_replacements;
    RegistrationJournal* m_pJournal = nullptr;  // not owned
    RegistrationScope m_scope = ProcessRegistrationScope();
};

// Expands the placeholders of pszText with the replacements of parser.registrar. On
// success *ppszExpanded is the text, which the caller frees with CoTaskMemFree; on failure
// it is null (when it can be written). E_POINTER for a null argument; E_OUTOFMEMORY when
// the buffer cannot grow; DISP_E_EXCEPTION for a "%" without its closing "%" or an
// undefined name; E_FAIL for a name of 32 characters or more.
HRESULT ExpandScript(const ScriptParser& parser, LPCWSTR pszText, LPWSTR* ppszExpanded) noexcept;

// Expands pszText and applies it root block by root block (parser.position is used as
// the cursor). An empty text succeeds; one of whitespace alone fails (DISP_E_EXCEPTION),
// as do a root entry not named in the root key table and a root name not followed by a
// token beginning with "{". Under the user's scope (the registrar's, or the process's
// without a registrar), a root block of the classes
// root (HKCR, HKEY_CLASSES_ROOT, in any letter case) applies below
// HKEY_CURRENT_USER\Software\Classes. A root block whose registration fails is taken
// back (see RegistrationJournal) and the registration's failure is returned.
HRESULT ApplyScript(ScriptParser& parser, LPCWSTR pszText, bool bRegister) noexcept;

}  // namespace rynapi
