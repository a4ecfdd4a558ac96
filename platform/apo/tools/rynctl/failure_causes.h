// What rynctl asks the platform when rynapi fails in a way whose code alone does not say
// why: whether rynapi's class is registered at all, and whether the platform's endpoint
// policy-configuration object, without which rynapi answers E_UNEXPECTED, can be created.
#pragma once

#include <windows.h>

#include <string>

namespace rynctl {

// The class of the platform's endpoint policy-configuration object.
inline constexpr wchar_t kPolicyConfigClass[] = L"{294935CE-F637-4E7C-A41B-AB255460B862}";

// What creating the endpoint policy-configuration object answered.
struct PolicyConfigAnswer {
    HRESULT hr = S_OK;
    std::wstring message;  // the platform's text for hr
};

// Creates the endpoint policy-configuration object as rynapi does (CoCreateInstance with
// CLSCTX_ALL, its interface) in the calling thread's apartment, and releases it again.
PolicyConfigAnswer CreatePolicyConfig();

// Why rynapi answers E_UNEXPECTED, in words, from what creating the object answered:
// its class is not registered, it refuses with an HRESULT, or it can be created now.
std::wstring UnexpectedCause(const PolicyConfigAnswer& answer);

// Why RynAPI could not be created, in words, from CoCreateInstance's (or, late-bound,
// GetIDsOfNames') HRESULT: its class or its type library is not registered, or the file
// that the registration names (HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32) cannot give
// the object; empty when nothing more is known.
std::wstring CreationCause(HRESULT hr);

}  // namespace rynctl
