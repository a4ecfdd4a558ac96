// The store's class registration:
//
//   HKEY_CLASSES_ROOT\CLSID\{294935CE-F637-4E7C-A41B-AB255460B862}
//       (default)          "Endpoint store stand-in"
//       InprocServer32     (subkey)
//           (default)      the module's full path
//           ThreadingModel "Both"
//
// The class is the platform's own endpoint policy-configuration class, so the store
// registers only where no other module serves it: on a machine that has the platform's
// object it refuses and changes nothing. Registration never touches the store's data.
#pragma once

#include <windows.h>

#include "byte_buffer.h"

namespace rynapi::store {

inline constexpr wchar_t kClassKeyPath[] = L"CLSID\\{294935CE-F637-4E7C-A41B-AB255460B862}";
inline constexpr wchar_t kClassDescription[] = L"Endpoint store stand-in";
inline constexpr wchar_t kThreadingModel[] = L"Both";

// HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS): another module is registered for the class.
inline constexpr HRESULT kClassTakenByAnother = static_cast<HRESULT>(0x800700B7);

// The module that the registry names as the class's server: the default value of its
// InprocServer32 key, else of its LocalServer32 key, as a NUL-terminated string in
// *pPath (environment references expanded). S_OK; S_FALSE, with *pPath empty, when no
// server is named; HRESULT_FROM_WIN32 of a registry failure.
HRESULT GetRegisteredServer(ByteBuffer* pPath) noexcept;

// Registers the class for the module at pszModulePath: S_OK, also when it was already
// registered for that module (the entries are rewritten); kClassTakenByAnother, with
// nothing changed, when another module is named; E_POINTER; E_INVALIDARG for an empty
// path. A registration that fails part-way removes a class key it had created.
HRESULT RegisterStoreClass(LPCWSTR pszModulePath) noexcept;

// Removes the class's registration for the module at pszModulePath: S_OK when it was
// removed; S_FALSE, with nothing changed, when the class is not registered for that
// module (another module's registration stays as it is); E_POINTER; E_INVALIDARG.
HRESULT UnregisterStoreClass(LPCWSTR pszModulePath) noexcept;

// The full path of a loaded module, as a NUL-terminated string in *pPath, of any length
// the platform supports. S_OK; HRESULT_FROM_WIN32 of the platform's failure; E_OUTOFMEMORY.
HRESULT GetModulePath(HMODULE module, ByteBuffer* pPath) noexcept;

}  // namespace rynapi::store
