// Machine-wide registrations that a test makes in its own prefix and removes again.
#include "support/registry_scopes.h"

#include "rynapi.h"

#include "common/com_ptr.h"
#include "common/error_macros.h"
#include "common/unique_resource.h"

namespace rynapi::test {

namespace {

LONG SetString(HKEY key, const wchar_t* pszName, const std::wstring& value) {
    return RegSetValueExW(key, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

std::wstring ClassKeyPath(REFCLSID clsid) {
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return std::wstring(L"Software\\Classes\\CLSID\\") + text;
}

ClassKeyScope::ClassKeyScope(const std::wstring& modulePath, REFCLSID clsid) : m_path(ClassKeyPath(clsid)) {
    const std::wstring& path = m_path;
    UniqueHkey existing;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, existing.put()) == ERROR_SUCCESS) {
        m_result = ERROR_ALREADY_EXISTS;
        return;
    }
    UniqueHkey server;
    m_result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (path + L"\\InprocServer32").c_str(), 0, nullptr, 0,
                               KEY_WRITE, nullptr, server.put(), nullptr);
    if (m_result != ERROR_SUCCESS) return;
    m_created = true;
    m_result = SetString(server.get(), nullptr, modulePath);
    if (m_result == ERROR_SUCCESS) m_result = SetString(server.get(), L"ThreadingModel", L"Apartment");
}

ClassKeyScope::~ClassKeyScope() {
    if (m_created) RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_path.c_str());
}

TypeLibraryScope::TypeLibraryScope(const std::wstring& modulePath, bool bRegisterNow) : m_path(modulePath) {
    if (bRegisterNow) Register();
}

TypeLibraryScope::~TypeLibraryScope() {
    if (m_registered) Unregister();
}

HRESULT TypeLibraryScope::Register() {
    ComPtr<ITypeLib> library;
    RETURN_IF_FAILED(LoadTypeLibEx(m_path.c_str(), REGKIND_NONE, library.put()));
    std::wstring path = m_path;  // the platform takes the path as a writable string
    const HRESULT hr = RegisterTypeLib(library.get(), &path[0], nullptr);
    if (SUCCEEDED(hr)) m_registered = true;
    return hr;
}

HRESULT TypeLibraryScope::Unregister() {
    m_registered = false;
    return UnRegisterTypeLib(LIBID_rynapiLib, 1, 0, 0, SYS_WIN32);
}

}  // namespace rynapi::test
