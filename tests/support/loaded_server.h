// rynapi.dll (or a module built like it) loaded with LoadLibrary, reached through its
// exports alone. Freeing the last load unloads it, so each LoadedServer starts with fresh
// module records.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <string>

#include "common/com_ptr.h"
#include "common/unique_resource.h"

namespace rynapi::test {

class LoadedServer {
public:
    explicit LoadedServer(const std::wstring& path);
    LoadedServer(const LoadedServer&) = delete;
    LoadedServer& operator=(const LoadedServer&) = delete;

    HMODULE Module() const { return m_module.get(); }
    explicit operator bool() const { return static_cast<bool>(m_module); }
    // GetLastError of a failed load.
    DWORD LoadError() const { return m_loadError; }

    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const;
    HRESULT CanUnloadNow() const;
    // The class object of CLSID_RynAPI as IClassFactory (null on failure).
    ComPtr<IClassFactory> ClassFactory() const;
    // A named export of the module, or null.
    FARPROC Export(const char* pszName) const;
    // The same, as a pointer to the function type F it has.
    template <class F>
    F ExportAs(const char* pszName) const {
        // Through void (*)(), the one function type every other converts to without a warning.
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(Export(pszName)));
    }

private:
    UniqueModule m_module;
    DWORD m_loadError = 0;
};

}  // namespace rynapi::test
