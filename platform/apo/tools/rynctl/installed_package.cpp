// rynapi's installed Windows Installer packages, through msi.dll loaded on demand.
#include "installed_package.h"

#include <msi.h>

#include "common/unique_resource.h"

namespace rynctl {
namespace {

// Windows Installer's functions, from the system's msi.dll, which rynctl loads only when
// a diagnosis asks, so that its imports stay the few system DLLs every program has.
class InstallerFunctions {
public:
    InstallerFunctions() noexcept {
        wchar_t path[MAX_PATH + 16] = {};
        const UINT length = GetSystemDirectoryW(path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return;
        lstrcatW(path, L"\\msi.dll");
        m_module.reset(LoadLibraryW(path));
        if (!m_module) return;
        m_enumRelated = reinterpret_cast<decltype(m_enumRelated)>(
            reinterpret_cast<void*>(GetProcAddress(m_module.get(), "MsiEnumRelatedProductsW")));
        m_productInfo = reinterpret_cast<decltype(m_productInfo)>(
            reinterpret_cast<void*>(GetProcAddress(m_module.get(), "MsiGetProductInfoW")));
    }

    bool usable() const noexcept { return m_enumRelated && m_productInfo; }

    // The first product of the upgrade code: its product code (38 characters).
    bool FirstRelatedProduct(const wchar_t* upgradeCode, wchar_t (&productCode)[39]) const noexcept {
        return m_enumRelated(upgradeCode, 0, 0, productCode) == ERROR_SUCCESS;
    }

    std::wstring ProductInfo(const wchar_t* productCode, const wchar_t* property) const {
        wchar_t value[MAX_PATH + 1] = {};
        DWORD cch = MAX_PATH;
        if (m_productInfo(productCode, property, value, &cch) != ERROR_SUCCESS) return {};
        return value;
    }

private:
    rynapi::UniqueModule m_module;
    UINT(WINAPI* m_enumRelated)(LPCWSTR, DWORD, DWORD, LPWSTR) = nullptr;
    UINT(WINAPI* m_productInfo)(LPCWSTR, LPCWSTR, LPWSTR, LPDWORD) = nullptr;
};

std::wstring WithBackslash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

// Whether `path` starts with `folder` (ending in a backslash), compared without regard
// to case as the file system compares names.
bool InFolder(const std::wstring& path, const std::wstring& folder) {
    return !folder.empty() && path.size() > folder.size() &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// The x86 build's folder of the per-machine package: rynapi in the 32-bit Program Files
// folder, which the system names in every process's environment (a 32-bit Windows has
// only the one Program Files folder).
std::wstring ProgramFilesX86Rynapi() {
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD length = GetEnvironmentVariableW(L"ProgramFiles(x86)", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        length = GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return WithBackslash(folder) + L"rynapi\\";
}

}  // namespace

std::optional<InstalledPackage> FindInstalledPackage(PackageScope scope) {
    const wchar_t* upgradeCode = scope == PackageScope::kMachine ? kMachineUpgradeCode : kUserUpgradeCode;
    const InstallerFunctions installer;
    wchar_t productCode[39] = {};
    if (!installer.usable() || !installer.FirstRelatedProduct(upgradeCode, productCode)) return std::nullopt;
    InstalledPackage package;
    package.scope = scope;
    package.productCode = productCode;
    package.version = installer.ProductInfo(productCode, INSTALLPROPERTY_VERSIONSTRING);
    const std::wstring name = installer.ProductInfo(productCode, INSTALLPROPERTY_PACKAGENAME);
    const std::wstring source = installer.ProductInfo(productCode, INSTALLPROPERTY_INSTALLSOURCE);
    if (name.empty()) {
        package.package = PackageFileName(scope, package.version);
    } else {
        package.package = source.empty() ? name : WithBackslash(source) + name;
    }
    package.location = WithBackslash(installer.ProductInfo(productCode, INSTALLPROPERTY_INSTALLLOCATION));
    return package;
}

bool InstalledBy(const InstalledPackage& package, const std::wstring& path) {
    if (InFolder(path, package.location)) return true;
    return package.scope == PackageScope::kMachine && InFolder(path, ProgramFilesX86Rynapi());
}

std::wstring PackageName(const InstalledPackage& package) {
    return std::wstring(package.scope == PackageScope::kMachine ? L"the per-machine package rynapi "
                                                                : L"the per-user package rynapi ") +
           package.version;
}

std::wstring RepairCommand(const InstalledPackage& package) {
    return L"msiexec /i \"" + package.package + L"\" REINSTALL=ALL REINSTALLMODE=amus";
}

std::wstring PackageFileName(PackageScope scope, const std::wstring& version) {
    return L"rynapi-" + version + (scope == PackageScope::kMachine ? L"-x64.msi" : L"-x64-user.msi");
}

}  // namespace rynctl
