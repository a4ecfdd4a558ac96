#include "failure_causes.h"

#include <objbase.h>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "console/console_output.h"
#include "console/error_text.h"
#include "control/inbound_nr.h"
#include "control/policy_config.h"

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
// The regsvr32 that registers the build of this program's bitness.
constexpr const wchar_t* kOwnRegsvr32 =
    kIs64Bit ? L"C:\\Windows\\System32\\regsvr32" : L"C:\\Windows\\SysWOW64\\regsvr32";

// The file that `classes` (a class root) names for rynapi's class in a registry view
// (0 for this program's own); empty when it names none.
std::wstring RegisteredServer(HKEY root, const wchar_t* classes, REGSAM view) {
    rynapi::UniqueHkey key;
    const std::wstring path = std::wstring(classes) + kRynAPIServerKey;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS) return {};
    wchar_t server[MAX_PATH + 1] = {};
    DWORD cbServer = sizeof server - sizeof server[0];  // room for a terminator the value may lack
    if (RegGetValueW(key.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, server, &cbServer) != ERROR_SUCCESS) {
        return {};
    }
    return server;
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

Diagnosis PerUserOnly(const std::wstring& server) {
    const std::wstring registered = L"rynapi.dll is registered for the current user only (\"" + server + L"\")";
    if (RunsOnWine()) {
        return {registered + L", and Wine does not create classes registered per user",
                L"register it machine-wide, with regsvr32 without /i:user /n (in a Wine prefix that needs no "
                L"administrator rights)"};
    }
    if (RunsElevated()) {
        return {registered + L", and Windows does not give the classes registered per user to programs run as "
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
                                      kOwnRegsvr32 + L" (the README's \"Installing\" says how)";
    if (!other.empty()) {
        return {std::wstring(L"only the ") + kOtherBuild + L" build of rynapi.dll is registered (\"" + other +
                    L"\"), and rynctl, a " + (kIs64Bit ? L"64" : L"32") + L"-bit program, loads the " +
                    kOwnBuild + L" build",
                registerOwn};
    }
    return {L"rynapi.dll is not registered", registerOwn};
}

// The platform's endpoint policy-configuration object, created as rynapi creates it.
HRESULT CreatePolicyConfigObject(rynapi::ComPtr<rynapi::IEndpointPolicyConfig>* pObject) noexcept {
    return CoCreateInstance(rynapi::CLSID_EndpointPolicyConfig, nullptr, CLSCTX_ALL, IID_PPV_ARGS(pObject->put()));
}

}  // namespace

PolicyConfigAnswer CreatePolicyConfig() {
    rynapi::ComPtr<rynapi::IEndpointPolicyConfig> object;
    PolicyConfigAnswer answer;
    answer.hr = CreatePolicyConfigObject(&object);
    answer.message = rynapi::console::HResultText(answer.hr);
    return answer;
}

Diagnosis UnexpectedCause(const PolicyConfigAnswer& answer) {
    const std::wstring object =
        std::wstring(L"the endpoint policy-configuration class ") + kPolicyConfigClass;
    if (answer.hr == REGDB_E_CLASSNOTREG) return {object + L" is not registered on this machine", {}};
    if (FAILED(answer.hr)) {
        return {object + L" refuses to create its object: " + HResultHex(answer.hr) + L" " + answer.message, {}};
    }
    return {object + L" creates its object now, so it could not when the RynAPI object was made",
            L"run the command again: every run of rynctl makes a new RynAPI object"};
}

Diagnosis CreationCause(HRESULT hr) {
    if (hr == REGDB_E_CLASSNOTREG) return NotRegistered();
    if (hr == TYPE_E_LIBNOTREGISTERED) {
        return {L"the type library of rynapi.dll is not registered",
                L"register rynapi.dll again with regsvr32, which registers the type library with the class"};
    }
    const std::wstring server = RegisteredServer(HKEY_CLASSES_ROOT, L"", 0);
    if (server.empty()) return {};
    const std::wstring registered = L"rynapi.dll is registered as \"" + server + L"\"";
    if (GetFileAttributesW(server.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return {registered + L", which is not there",
                L"register rynapi.dll again from the folder where it is now, with regsvr32"};
    }
    return {registered + L", which does not give the object",
            std::wstring(L"register the ") + kOwnBuild + L" build of rynapi.dll in its place, with " +
                kOwnRegsvr32};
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
    HRESULT hr = CreatePolicyConfigObject(&config);
    if (SUCCEEDED(hr)) {
        hr = config->ReadEndpointProperty(endpointId.c_str(), rynapi::kEffectsPropertyStore,
                                          &rynapi::PKEY_InboundNR, value.get());
        if (FAILED(hr)) {
            return {L"the endpoint policy-configuration object fails the read itself: " + HResultHex(hr) + L" " +
                        rynapi::console::HResultText(hr),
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
    return {L"E_FAIL from a read means that the endpoint's stored value is not an 8-byte record, which rynapi "
            L"reports in a message box; no box was seen (without a desktop the platform shows none)",
            switchOnce};
}

Diagnosis UnknownEndpointCause() {
    return {{}, L"take an identifier from rynctl list, or name the endpoint with default or --name TEXT"};
}

}  // namespace rynctl
