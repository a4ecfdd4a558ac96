#include "registration/registration_lock_platform.h"

#include <sddl.h>

#include "registration/process_user.h"

namespace rynapi::lock_platform {

HANDLE CreateBoundary(LPCWSTR pszName) noexcept { return CreateBoundaryDescriptorW(pszName, 0); }

BOOL AddSidToBoundary(HANDLE* phBoundary, PSID pSid) noexcept {
    return AddSIDToBoundaryDescriptor(phBoundary, pSid);
}

void DeleteBoundary(HANDLE hBoundary) noexcept { DeleteBoundaryDescriptor(hBoundary); }

HANDLE CreateNamespace(SECURITY_ATTRIBUTES* pAttributes, HANDLE hBoundary, LPCWSTR pszAlias) noexcept {
    return CreatePrivateNamespaceW(pAttributes, hBoundary, pszAlias);
}

HANDLE OpenNamespace(HANDLE hBoundary, LPCWSTR pszAlias) noexcept {
    return OpenPrivateNamespaceW(hBoundary, pszAlias);
}

void CloseNamespace(HANDLE hNamespace) noexcept { (void)ClosePrivateNamespace(hNamespace, 0); }

BOOL ReadAdministratorsSid(PSID pSid, DWORD cbSid) noexcept {
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, pSid, &cbSid);
}

BOOL ReadProcessUser(PSID pSid, DWORD cbSid, wchar_t* pszText, size_t cchText) noexcept {
    return ReadProcessUserSid(pSid, cbSid, pszText, cchText);
}

BOOL ConvertAccessRules(LPCWSTR pszRules, PSECURITY_DESCRIPTOR* ppDescriptor) noexcept {
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(pszRules, SDDL_REVISION_1, ppDescriptor,
                                                                nullptr);
}

HANDLE CreateLockMutex(SECURITY_ATTRIBUTES* pAttributes, LPCWSTR pszName) noexcept {
    return CreateMutexExW(pAttributes, pszName, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
}

DWORD Wait(HANDLE hObject, DWORD dwMilliseconds) noexcept {
    return WaitForSingleObject(hObject, dwMilliseconds);
}

}  // namespace rynapi::lock_platform
