// The registration script language: value assignments and blocks of statements, read
// from the tokens of script_tokenizer.h and applied to the registry in registration or in
// unregistration.
//
//   script      root entries: a root key name, "{", statements, "}"
//   statement   [ForceRemove | Delete] [NoRemove] (Val name = t v | key [= t v] [{ ... }])
//   t           S (REG_SZ), M (REG_MULTI_SZ, strings separated by \0), D (REG_DWORD),
//               B (REG_BINARY, hex digit pairs)
//
// Keywords and root key names match without regard to case. Placeholders (%name%) are
// replaced before the statements see the text (registrar.h).
#pragma once

#include <cstddef>

#include <windows.h>

#include "registration/registry_key.h"
#include "registration/script_tokenizer.h"

namespace rynapi {

class RegistrationJournal;

// The key name that unregistration remembers for the deletion (cut to 259 characters).
inline constexpr size_t kKeyNameBufferChars = 260;
// A root block and the blocks nested in it reach at most this many levels (the root
// block is the first); a block deeper than that fails the way any other parse error does
// (DISP_E_EXCEPTION), in registration and unregistration alike, also inside a block that
// unregistration passes over. Real scripts use a handful of levels; the limit keeps the stack of a
// run small (a level takes under 1 KiB) whatever the text.
inline constexpr int kMaxBlockDepth = 64;

// Every buffer below that a token or value text is read into (pszToken, pszText) holds
// kTokenBufferChars characters.

// When pszToken begins with "=", reads past the assignment (type letter and value, the
// value into pszText) and reads the token after it into pszToken; otherwise reads
// nothing. S_OK or the failure of a read.
HRESULT SkipValueAssignment(ScriptParser& parser, wchar_t* pszToken, wchar_t* pszText) noexcept;

// Applies the assignment whose "=" is in pszToken: reads the type letter and the value
// text into pszText and writes the value pszValueName (null: the default value) into key,
// then reads the next token into pszToken. DISP_E_EXCEPTION for a type that is not S, M,
// D or B; E_FAIL for a B text of odd length or a B buffer that cannot be had; for a D
// text that VarUI4FromStr rejects, its HRESULT, nothing written; HRESULT_FROM_WIN32 of a
// failed write (E_OUTOFMEMORY when an M buffer cannot be had); or the failure of a read.
HRESULT ApplyValue(ScriptParser& parser, RegistryKey& key, LPCWSTR pszValueName, wchar_t* pszToken,
                   wchar_t* pszText) noexcept;

// Applies the statements of one root block, from the token after the one that opened it
// (in pszToken on entry) to the token beginning with "}" that closes it, which stays in
// pszToken. The statements go below hkRoot, or with bUserClasses below its subkey
// Software\Classes, as if the block stood in Software { Classes { ... } } (both keys are made in
// registration where missing and removed in unregistration where nothing is left below
// them). In registration every change is noted in pJournal first (may be null), so that
// the caller can take the block back. The first failure ends the block and is returned;
// DISP_E_EXCEPTION for a parse error, an empty key name or a backslash in one, and a
// block nested deeper than kMaxBlockDepth. A failure inside the sub-block of a key that
// unregistration could not open is passed over, and that sub-block skipped whole (a block
// in it deeper than kMaxBlockDepth still fails). The
// nested blocks share pszToken and the value buffers of this call, so nesting costs a
// small frame.
HRESULT ApplyBlock(ScriptParser& parser, wchar_t* pszToken, HKEY hkRoot, bool bUserClasses, bool bRegister,
                   RegistrationJournal* pJournal) noexcept;

// The predefined key that a root key name stands for (HKCR, HKEY_CLASSES_ROOT, ...), or
// null when the name is not one.
HKEY LookUpRootKey(LPCWSTR pszName) noexcept;

// Whether "ForceRemove" and "Delete" leave a key of this name alone (CLSID, TypeLib...).
bool IsProtectedKeyName(LPCWSTR pszName) noexcept;

}  // namespace rynapi
