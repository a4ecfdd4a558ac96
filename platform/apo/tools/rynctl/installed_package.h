// The Windows Installer packages of rynapi that are installed on this machine, as Windows
// Installer knows them by their upgrade codes, so that rynctl can tell a file that a
// package installed (repaired by the package) from one of the ZIP (registered by
// regsvr32).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace rynctl {

enum class PackageScope { kMachine, kUser };

// The upgrade codes of the two packages (installer/rynapi.wxs), which stay the same in
// every version; the product code changes with every version.
inline constexpr wchar_t kMachineUpgradeCode[] = L"{A2853B53-513F-4554-82CF-E5535F9A5204}";
inline constexpr wchar_t kUserUpgradeCode[] = L"{B2D4E867-D79E-4E0C-9284-A1A743CD6357}";

struct InstalledPackage {
    PackageScope scope = PackageScope::kMachine;
    std::wstring productCode;
    std::wstring version;
    // The package file as it was installed from (its folder and name; the name alone when
    // Windows Installer keeps no folder), for msiexec.
    std::wstring package;
    // The folder the package installed into, ending in a backslash; empty when unknown.
    std::wstring location;
};

// The installed package of that scope, or nothing when there is none (or Windows
// Installer cannot be asked).
std::optional<InstalledPackage> FindInstalledPackage(PackageScope scope);

// Whether `path` lies in a folder that the package installed: its own folder, or for the
// per-machine package the 32-bit Program Files folder's rynapi (the x86 build's).
bool InstalledBy(const InstalledPackage& package, const std::wstring& path);

// The words for a package in a sentence: "the per-machine package rynapi 1.0.0.2".
std::wstring PackageName(const InstalledPackage& package);

// The command that repairs it, as the users' README gives it.
std::wstring RepairCommand(const InstalledPackage& package);

// The file name of the other scope's package of the same version as `package`, as the
// build names it: rynapi-<version>-x64.msi or rynapi-<version>-x64-user.msi.
std::wstring PackageFileName(PackageScope scope, const std::wstring& version);

}  // namespace rynctl
