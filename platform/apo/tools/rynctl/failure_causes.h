// What rynctl asks the platform when rynapi fails in a way whose code alone does not say
// why, and what it tells the user to do next: where rynapi's class is registered, whether
// the platform's endpoint policy-configuration object (without which rynapi answers
// E_UNEXPECTED) can be created, and what the endpoint's stored value is.
#pragma once

#include <windows.h>

#include <string>

namespace rynctl {

// The class of the platform's endpoint policy-configuration object.
inline constexpr wchar_t kPolicyConfigClass[] = L"{294935CE-F637-4E7C-A41B-AB255460B862}";

// What rynctl found out: why (a sentence), and what to do about it; either may be empty.
struct Diagnosis {
    std::wstring cause;
    std::wstring nextStep;
};

// What creating the endpoint policy-configuration object answered.
struct PolicyConfigAnswer {
    HRESULT hr = S_OK;
    std::wstring message;  // the platform's text for hr
};

// Creates the endpoint policy-configuration object as rynapi does (CoCreateInstance with
// CLSCTX_ALL, its interface) in the calling thread's apartment, and releases it again.
PolicyConfigAnswer CreatePolicyConfig();

// Why rynapi answers E_UNEXPECTED, from what creating the object answered: its class is
// not registered, it refuses with an HRESULT, or it can be created now.
Diagnosis UnexpectedCause(const PolicyConfigAnswer& answer);

// Why RynAPI could not be created, from CoCreateInstance's (or, late-bound,
// GetIDsOfNames') HRESULT and the class's registrations: not registered at all, only for
// the current user, only in the other bitness's registry view, its type library missing,
// or a registered file that cannot give the object.
Diagnosis CreationCause(HRESULT hr);

// Why reading the endpoint's state failed with E_FAIL, from the endpoint's stored
// PKEY_InboundNR as the policy-configuration object gives it, and whether rynapi's
// message box was seen (without a desktop the platform shows none).
Diagnosis ReadFailureCause(const std::wstring& endpointId, bool boxSeen);

// What to do about an identifier that neither rynapi nor the platform knows
// (HRESULT_FROM_WIN32(ERROR_NOT_FOUND)).
Diagnosis UnknownEndpointCause();

}  // namespace rynctl
