// Why rynapi failed where its code does not say, and the next step that fits the install.
#include "failure_causes.h"

#include <objbase.h>

#include "common/com_ptr.h"
#include "common/registry_string.h"
#include "common/unique_resource.h"
#include "console/console_output.h"
#include "console/error_text.h"
#include "control/inbound_nr.h"
#include "control/policy_config.h"
#include "effects_store.h"
#include "installed_package.h"

namespace rynctl {
namespace {

using rynapi::console::HResultHex;

// The key of rynapi's class below a class root, as registration writes it.
constexpr wchar_t kRynAPIServerKey[] = L"CLSID\\{C355DB71-8941-4581-8E09-E1C650325549}\\InprocServer32";
constexpr bool kIs64Bit = sizeof(void*) == 8;

// Whether the machine is an ARM64 one, whatever this program's own machine type: an x64
// program there runs emulated, and the platform reports the machine's own architecture
// to it (IsWow64Process2, which Windows 7 and 8 lack).
bool RunsOnArm64Machine() noexcept {
#if defined(__aarch64__)
    return true;
#else
    using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    const auto isWow64Process2 = reinterpret_cast<IsWow64Process2Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process2")));
    USHORT processMachine = 0;
    USHORT nativeMachine = 0;
    return isWow64Process2 != nullptr &&
           isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine) &&
           nativeMachine == IMAGE_FILE_MACHINE_ARM64;
#endif
}

// The package folder of a build of rynapi.dll. On Windows on ARM the 64-bit registry view
// names arm64\rynapi.dll, the ARM64X build, which native ARM64, Arm64EC and emulated x64
// programs all load; x64\rynapi.dll serves none of the native ones there.
const wchar_t* BuildFolder(bool is64Bit) noexcept {
    if (!is64Bit) return L"x86";
    return RunsOnArm64Machine() ? L"arm64" : L"x64";
}

// The build of rynapi.dll that this program loads, and the one of the other registry view.
const wchar_t* const kOwnBuild = BuildFolder(kIs64Bit);
const wchar_t* const kOtherBuild = BuildFolder(!kIs64Bit);

// Whether this 32-bit program runs on a 32-bit Windows, which has no SysWOW64 and no
// other registry view.
bool On32BitWindows() noexcept {
    if (kIs64Bit) return false;
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && !wow64;
}

// The regsvr32 that registers the build of this program's bitness: System32's for a
// 64-bit program and on a 32-bit Windows, else SysWOW64's.
const wchar_t* OwnRegsvr32() noexcept {
    return kIs64Bit || On32BitWindows() ? L"C:\\Windows\\System32\\regsvr32"
                                        : L"C:\\Windows\\SysWOW64\\regsvr32";
}

// The file that `classes` (a class root) names for rynapi's class in a registry view
// (0 for this program's own); empty when it names none.
std::wstring RegisteredServer(HKEY root, const wchar_t* classes, REGSAM view) {
    rynapi::UniqueHkey key;
    const std::wstring path = std::wstring(classes) + kRynAPIServerKey;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS) return {};
    rynapi::RegistryString server;
    if (rynapi::ReadRegistryString(key.get(), nullptr, nullptr, rynapi::StringExpansion::kExpandEnvironment,
                                   &server) != ERROR_SUCCESS) {
        return {};
    }
    return server.c_str();
}

constexpr REGSAM kOtherView = kIs64Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

bool RunsOnWine() noexcept {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool RunsElevated() noexcept {
    rynapi::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

// The installed package that put `server` where it is, if one did.
std::optional<InstalledPackage> PackageOf(const std::wstring& server) {
    for (const PackageScope scope : {PackageScope::kMachine, PackageScope::kUser}) {
        std::optional<InstalledPackage> package = FindInstalledPackage(scope);
        if (package && InstalledBy(*package, server)) return package;
    }
    return std::nullopt;
}

// A package's files and registry entries are the installer's: it repairs them, and
// regsvr32 on them would leave entries that the package's removal does not take.
Diagnosis RepairPackage(std::wstring cause, const InstalledPackage& package) {
    return {std::move(cause),
            L"repair " + PackageName(package) + L", which installed it: " + RepairCommand(package) +
                (package.scope == PackageScope::kMachine && !RunsOnWine() ? L" (as administrator)" : L"")};
}

// The per-user package cannot serve this program: the per-machine one can, once the
// per-user one is gone (each refuses to install beside the other).
std::wstring MachinePackageInstead(const InstalledPackage& userPackage) {
    return L"install the per-machine package in its place: remove " + PackageName(userPackage) +
           L" first (msiexec /x \"" + userPackage.package + L"\"), then msiexec /i " +
           PackageFileName(PackageScope::kMachine, userPackage.version) +
           (RunsOnWine() ? L"" : L" as administrator");
}

Diagnosis PerUserOnly(const std::wstring& server) {
    const std::wstring registered =
        L"rynapi.dll is registered for the current user only (\"" + server + L"\")";
    const std::optional<InstalledPackage> package = PackageOf(server);
    if (package && package->scope == PackageScope::kUser) {
        const std::wstring byPackage = L"rynapi.dll is registered for the current user only, by " +
                                       PackageName(*package) + L" (\"" + server + L"\")";
        if (RunsOnWine()) {
            return {byPackage + L", and Wine does not create classes registered per user",
                    MachinePackageInstead(*package)};
        }
        if (RunsElevated()) {
            return {byPackage +
                        L", and Windows does not give the classes registered per user to programs run as "
                        L"administrator, as rynctl is now",
                    L"run rynctl without administrator rights, or " + MachinePackageInstead(*package)};
        }
        return {byPackage + L", which did not serve this program", MachinePackageInstead(*package)};
    }
    if (RunsOnWine()) {
        return {registered + L", and Wine does not create classes registered per user",
                L"register it machine-wide, with regsvr32 without /i:user /n (in a Wine prefix that needs no "
                L"administrator rights)"};
    }
    if (RunsElevated()) {
        return {registered +
                    L", and Windows does not give the classes registered per user to programs run as "
                    L"administrator, as rynctl is now",
                L"run rynctl without administrator rights, or register rynapi.dll machine-wide (regsvr32 "
                L"without /i:user /n, as administrator)"};
    }
    return {registered + L", which did not serve this program",
            L"register it machine-wide (regsvr32 without /i:user /n, as administrator)"};
}

Diagnosis NotRegistered() {
    // Per user first: under Wine, and for an elevated program on Windows, HKEY_CLASSES_ROOT
    // does not show the user's classes.
    const std::wstring perUser = RegisteredServer(HKEY_CURRENT_USER, L"Software\\Classes\\", 0);
    if (!perUser.empty()) return PerUserOnly(perUser);
    std::wstring other = RegisteredServer(HKEY_LOCAL_MACHINE, L"Software\\Classes\\", kOtherView);
    if (other.empty()) other = RegisteredServer(HKEY_CURRENT_USER, L"Software\\Classes\\", kOtherView);
    const std::wstring registerOwn = std::wstring(L"register ") + kOwnBuild + L"\\rynapi.dll with " +
                                     OwnRegsvr32() + L" (the README's \"Installing\" says how)";
    std::wstring cause = L"rynapi.dll is not registered";
    if (!other.empty()) {
        cause = std::wstring(L"only the ") + kOtherBuild + L" build of rynapi.dll is registered (\"" + other +
                L"\"), and rynctl, a " + (kIs64Bit ? L"64" : L"32") + L"-bit program, loads the " +
                kOwnBuild + L" build";
    }
    // An installed package registers both builds: its entries went missing.
    for (const PackageScope scope : {PackageScope::kMachine, PackageScope::kUser}) {
        if (std::optional<InstalledPackage> package = FindInstalledPackage(scope)) {
            return RepairPackage(cause + L", though " + PackageName(*package) + L" is installed", *package);
        }
    }
    return {cause, registerOwn};
}

}  // namespace

PolicyConfigAnswer CreatePolicyConfig() {
    rynapi::ComPtr<rynapi::IEndpointPolicyConfig> object;
    PolicyConfigAnswer answer;
    answer.hr = CreateEffectsStore(&object);
    answer.message = rynapi::console::HResultText(answer.hr);
    return answer;
}

Diagnosis UnexpectedCause(const PolicyConfigAnswer& answer) {
    const std::wstring object =
        std::wstring(L"the endpoint policy-configuration class ") + kPolicyConfigClass;
    if (answer.hr == REGDB_E_CLASSNOTREG) {
        if (RunsOnWine()) {
            return {
                object + L" is not registered on this machine",
                L"Wine has no endpoint policy-configuration object, and the package does not bring one: "
                L"under "
                L"Wine rynapi works only with the endpoint store of rynapi's source tree registered in the "
                L"prefix (its scripts/demo.sh does that)"};
        }
        return {
            object + L" is not registered on this machine",
            L"the class is part of Windows' own audio system, which this Windows lacks or has lost: rynapi "
            L"cannot switch anything here until it is there"};
    }
    if (FAILED(answer.hr)) {
        return {object + L" refuses to create its object: " + HResultHex(answer.hr) + L" " + answer.message,
                {}};
    }
    return {object + L" creates its object now, so it could not when the RynAPI object was made",
            L"run the command again: every run of rynctl makes a new RynAPI object"};
}

Diagnosis CreationCause(HRESULT hr) {
    if (hr == REGDB_E_CLASSNOTREG) return NotRegistered();
    const std::wstring server = RegisteredServer(HKEY_CLASSES_ROOT, L"", 0);
    const std::optional<InstalledPackage> package = server.empty() ? std::nullopt : PackageOf(server);
    if (hr == TYPE_E_LIBNOTREGISTERED) {
        const std::wstring cause = L"the type library of rynapi.dll is not registered";
        if (package) return RepairPackage(cause, *package);
        return {cause,
                L"register rynapi.dll again with regsvr32, which registers the type library with the class"};
    }
    if (server.empty()) return {};
    const std::wstring registered = L"rynapi.dll is registered as \"" + server + L"\"";
    if (GetFileAttributesW(server.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (package) return RepairPackage(registered + L", which is not there", *package);
        return {registered + L", which is not there",
                L"register rynapi.dll again from the folder where it is now, with regsvr32"};
    }
    if (package) return RepairPackage(registered + L", which does not give the object", *package);
    return {registered + L", which does not give the object",
            std::wstring(L"register the ") + kOwnBuild + L" build of rynapi.dll in its place, with " +
                OwnRegsvr32()};
}

Diagnosis ReadFailureCause(const std::wstring& endpointId, bool boxSeen) {
    // rynapi shows its box and then answers E_FAIL; without a desktop the platform shows
    // no box, and the call fails at once.
    const std::wstring unseen =
        L": rynapi then shows a message box and answers E_FAIL, and no box was seen (without a desktop the "
        L"platform shows none)";
    const std::wstring switchOnce =
        L"switch it once (rynctl enable or rynctl disable), which stores an 8-byte record; reads work from "
        L"then on";

    // The value as rynapi read it, asked of the same platform object.
    rynapi::ComPtr<rynapi::IEndpointPolicyConfig> config;
    rynapi::UniquePropVariant value;
    HRESULT hr = CreateEffectsStore(&config);
    if (SUCCEEDED(hr)) {
        hr = config->ReadEndpointProperty(endpointId.c_str(), rynapi::kEffectsPropertyStore,
                                          &rynapi::PKEY_InboundNR, value.get());
        if (FAILED(hr)) {
            return {L"the endpoint policy-configuration object fails the read itself: " + HResultHex(hr) +
                        L" " + rynapi::console::HResultText(hr),
                    {}};
        }
    }
    if (hr == S_OK && value->vt == VT_EMPTY) {
        return {boxSeen ? L"the endpoint has never been switched, so it has no stored value, which rynapi's "
                          L"message box reports as not a blob"
                        : L"the endpoint has never been switched, so it has no stored value" + unseen,
                switchOnce};
    }
    std::wstring form;
    if (hr == S_OK && value->vt != VT_BLOB) {
        form = L" (a value of variant type " + std::to_wstring(value->vt) + L")";
    } else if (hr == S_OK && value->blob.cbSize > 8) {
        form = L" (a blob of " + std::to_wstring(value->blob.cbSize) + L" bytes)";
    }
    const std::wstring notARecord = L"the endpoint's stored value is not an 8-byte record" + form;
    if (boxSeen) return {notARecord + L", as rynapi's message box says", switchOnce};
    if (!form.empty()) return {notARecord + unseen, switchOnce};
    return {
        L"E_FAIL from a read means that the endpoint's stored value is not an 8-byte record, which rynapi "
        L"reports in a message box; no box was seen (without a desktop the platform shows none)",
        switchOnce};
}

Diagnosis UnknownEndpointCause() {
    return {{}, L"take an identifier from rynctl list, or name the endpoint with default or --name TEXT"};
}

}  // namespace rynctl
