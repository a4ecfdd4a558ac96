// The store's class registration: its class key written, read and removed.
#include "class_registration.h"

#include <cstring>
#include <cwchar>
#include <utility>

#include "common/error_macros.h"
#include "common/registry_string.h"
#include "common/unique_resource.h"

namespace rynapi::store {
namespace {

constexpr wchar_t kInprocServerKeyName[] = L"InprocServer32";
constexpr wchar_t kLocalServerKeyName[] = L"LocalServer32";

LPCWSTR AsString(const ByteBuffer& buffer) noexcept { return reinterpret_cast<LPCWSTR>(buffer.data()); }

HRESULT SetEmptyString(ByteBuffer* pString) noexcept {
    if (!pString->Allocate(sizeof(wchar_t))) return E_OUTOFMEMORY;
    reinterpret_cast<LPWSTR>(pString->data())[0] = L'\0';
    return S_OK;
}

// The default value of a key below the class key as a NUL-terminated string, expanded
// when it is REG_EXPAND_SZ: S_OK; S_FALSE (empty string) when the key or value is missing
// or is not a string.
HRESULT ReadServerPath(LPCWSTR pszServerKeyName, ByteBuffer* pPath) noexcept {
    RETURN_IF_FAILED(SetEmptyString(pPath));
    wchar_t szKeyPath[ARRAYSIZE(kClassKeyPath) + 32];
    swprintf(szKeyPath, ARRAYSIZE(szKeyPath), L"%ls\\%ls", kClassKeyPath, pszServerKeyName);
    RegistryString server;
    const LONG code = ReadRegistryString(HKEY_CLASSES_ROOT, szKeyPath, nullptr,
                                         StringExpansion::kExpandEnvironment, &server);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_UNSUPPORTED_TYPE) return S_FALSE;
    RETURN_IF_WIN32_ERROR(code);
    const size_t cbPath = (server.length() + 1) * sizeof(wchar_t);
    if (!pPath->Allocate(cbPath)) return E_OUTOFMEMORY;
    std::memcpy(pPath->data(), server.c_str(), cbPath);
    return server.empty() ? S_FALSE : S_OK;
}

HRESULT SetString(HKEY key, LPCWSTR pszName, LPCWSTR pszValue) noexcept {
    const size_t cb = (wcslen(pszValue) + 1) * sizeof(wchar_t);
    if (cb > MAXDWORD) return E_INVALIDARG;
    RETURN_IF_WIN32_ERROR(RegSetValueExW(key, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszValue),
                                         static_cast<DWORD>(cb)));
    return S_OK;
}

HRESULT WriteClassKey(LPCWSTR pszModulePath, bool* pbCreated) noexcept {
    UniqueHkey classKey;
    DWORD disposition = 0;
    RETURN_IF_WIN32_ERROR(RegCreateKeyExW(HKEY_CLASSES_ROOT, kClassKeyPath, 0, nullptr, 0,
                                          KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, classKey.put(),
                                          &disposition));
    *pbCreated = disposition == REG_CREATED_NEW_KEY;
    RETURN_IF_FAILED(SetString(classKey.get(), nullptr, kClassDescription));
    UniqueHkey serverKey;
    RETURN_IF_WIN32_ERROR(RegCreateKeyExW(classKey.get(), kInprocServerKeyName, 0, nullptr, 0, KEY_SET_VALUE,
                                          nullptr, serverKey.put(), nullptr));
    RETURN_IF_FAILED(SetString(serverKey.get(), nullptr, pszModulePath));
    return SetString(serverKey.get(), L"ThreadingModel", kThreadingModel);
}

HRESULT CheckModulePath(LPCWSTR pszModulePath) noexcept {
    if (pszModulePath == nullptr) return E_POINTER;
    return pszModulePath[0] == L'\0' ? E_INVALIDARG : S_OK;
}

}  // namespace

HRESULT GetRegisteredServer(ByteBuffer* pPath) noexcept {
    if (pPath == nullptr) return E_POINTER;
    const HRESULT hr = ReadServerPath(kInprocServerKeyName, pPath);
    // S_FALSE, no in-process server named, is no answer yet: the local server is asked next.
    if (hr != S_FALSE) return hr;
    return ReadServerPath(kLocalServerKeyName, pPath);
}

HRESULT RegisterStoreClass(LPCWSTR pszModulePath) noexcept {
    RETURN_IF_FAILED(CheckModulePath(pszModulePath));

    // Any server named but this module, in process or out of it, is another's.
    ByteBuffer server;
    HRESULT hr = ReadServerPath(kLocalServerKeyName, &server);
    RETURN_IF_FAILED(hr);
    if (hr == S_OK) return kClassTakenByAnother;
    hr = ReadServerPath(kInprocServerKeyName, &server);
    RETURN_IF_FAILED(hr);
    if (hr == S_OK && lstrcmpiW(AsString(server), pszModulePath) != 0) return kClassTakenByAnother;

    bool bCreated = false;
    hr = WriteClassKey(pszModulePath, &bCreated);
    if (FAILED(hr) && bCreated) RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKeyPath);
    return hr;
}

HRESULT UnregisterStoreClass(LPCWSTR pszModulePath) noexcept {
    RETURN_IF_FAILED(CheckModulePath(pszModulePath));
    ByteBuffer server;
    HRESULT hr = ReadServerPath(kInprocServerKeyName, &server);
    RETURN_IF_FAILED(hr);
    if (hr == S_FALSE || lstrcmpiW(AsString(server), pszModulePath) != 0) return S_FALSE;

    UniqueHkey classKey;
    RETURN_IF_WIN32_ERROR(RegOpenKeyExW(HKEY_CLASSES_ROOT, kClassKeyPath, 0,
                                        DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE,
                                        classKey.put()));
    RETURN_IF_WIN32_ERROR(RegDeleteTreeW(classKey.get(), kInprocServerKeyName));
    // The class key itself goes too unless something else was added below it since.
    DWORD cSubKeys = 0;
    RETURN_IF_WIN32_ERROR(RegQueryInfoKeyW(classKey.get(), nullptr, nullptr, nullptr, &cSubKeys, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    classKey.reset();
    if (cSubKeys == 0) RETURN_IF_WIN32_ERROR(RegDeleteKeyW(HKEY_CLASSES_ROOT, kClassKeyPath));
    return S_OK;
}

HRESULT GetModulePath(HMODULE module, ByteBuffer* pPath) noexcept {
    if (pPath == nullptr) return E_POINTER;
    // GetModuleFileNameW cuts the name to the buffer and says so only by filling it; the
    // platform's longest path is 32767 units.
    for (DWORD cch = MAX_PATH;; cch *= 2) {
        if (!pPath->Allocate(cch * sizeof(wchar_t))) return E_OUTOFMEMORY;
        auto* pszPath = reinterpret_cast<LPWSTR>(pPath->data());
        const DWORD cchCopied = GetModuleFileNameW(module, pszPath, cch);
        if (cchCopied == 0) return HResultFromLastError();
        if (cchCopied < cch) return S_OK;
        if (cch >= 32768) return HResultFromWin32(ERROR_INSUFFICIENT_BUFFER);
    }
}

}  // namespace rynapi::store
