#include "failure_causes.h"

#include <objbase.h>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "console/console_output.h"
#include "console/error_text.h"
#include "control/policy_config.h"

namespace rynctl {
namespace {

using rynapi::console::HResultHex;

// The key of rynapi's class, as registration writes it.
constexpr wchar_t kRynAPIServerKey[] = L"CLSID\\{C355DB71-8941-4581-8E09-E1C650325549}\\InprocServer32";

// The file that HKEY_CLASSES_ROOT names for rynapi's class; empty when it names none.
std::wstring RegisteredServer() {
    wchar_t path[MAX_PATH + 1] = {};
    DWORD cbPath = sizeof path - sizeof path[0];  // room for a terminator the value may lack
    if (RegGetValueW(HKEY_CLASSES_ROOT, kRynAPIServerKey, nullptr, RRF_RT_REG_SZ, nullptr, path, &cbPath) !=
        ERROR_SUCCESS) {
        return {};
    }
    return path;
}

}  // namespace

PolicyConfigAnswer CreatePolicyConfig() {
    rynapi::ComPtr<rynapi::IEndpointPolicyConfig> object;
    PolicyConfigAnswer answer;
    answer.hr =
        CoCreateInstance(rynapi::CLSID_EndpointPolicyConfig, nullptr, CLSCTX_ALL, IID_PPV_ARGS(object.put()));
    answer.message = rynapi::console::HResultText(answer.hr);
    return answer;
}

std::wstring UnexpectedCause(const PolicyConfigAnswer& answer) {
    const std::wstring object =
        std::wstring(L"the endpoint policy-configuration class ") + kPolicyConfigClass;
    if (answer.hr == REGDB_E_CLASSNOTREG) return object + L" is not registered on this machine";
    if (FAILED(answer.hr)) {
        return object + L" refuses to create its object: " + HResultHex(answer.hr) + L" " + answer.message;
    }
    return object + L" creates its object now, so it could not when the RynAPI object was made";
}

std::wstring CreationCause(HRESULT hr) {
    if (hr == REGDB_E_CLASSNOTREG) return L"rynapi.dll is not registered (regsvr32 registers it)";
    if (hr == TYPE_E_LIBNOTREGISTERED) {
        return L"the type library of rynapi.dll is not registered (regsvr32 registers it with the class)";
    }
    const std::wstring server = RegisteredServer();
    if (server.empty()) return {};
    if (GetFileAttributesW(server.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return L"rynapi.dll is registered as \"" + server + L"\", which is not there";
    }
    return L"rynapi.dll is registered as \"" + server + L"\", which does not give the object";
}

}  // namespace rynctl
