// The platform calls of the registration lock, each behind a function of its own, so that
// a test can stand in for them (tests/server/scripted_lock_failure.cpp defines all of them
// in place of registration_lock_platform.cpp). Each does what the platform function it
// names does, with the same answer and last error.
#pragma once

#include <cstddef>

#include <windows.h>

namespace rynapi::lock_platform {

// CreateBoundaryDescriptorW(pszName, 0).
HANDLE CreateBoundary(LPCWSTR pszName) noexcept;
// AddSIDToBoundaryDescriptor.
BOOL AddSidToBoundary(HANDLE* phBoundary, PSID pSid) noexcept;
// DeleteBoundaryDescriptor.
void DeleteBoundary(HANDLE hBoundary) noexcept;
// CreatePrivateNamespaceW and OpenPrivateNamespaceW.
HANDLE CreateNamespace(SECURITY_ATTRIBUTES* pAttributes, HANDLE hBoundary, LPCWSTR pszAlias) noexcept;
HANDLE OpenNamespace(HANDLE hBoundary, LPCWSTR pszAlias) noexcept;
// ClosePrivateNamespace(hNamespace, 0).
void CloseNamespace(HANDLE hNamespace) noexcept;
// CreateWellKnownSid(WinBuiltinAdministratorsSid) into cbSid bytes at pSid.
BOOL ReadAdministratorsSid(PSID pSid, DWORD cbSid) noexcept;
// ReadProcessUserSid (process_user.h).
BOOL ReadProcessUser(PSID pSid, DWORD cbSid, wchar_t* pszText, size_t cchText) noexcept;
// ConvertStringSecurityDescriptorToSecurityDescriptorW(pszRules, SDDL_REVISION_1, ...);
// the caller frees *ppDescriptor with LocalFree.
BOOL ConvertAccessRules(LPCWSTR pszRules, PSECURITY_DESCRIPTOR* ppDescriptor) noexcept;
// CreateMutexExW(pAttributes, pszName, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE).
HANDLE CreateLockMutex(SECURITY_ATTRIBUTES* pAttributes, LPCWSTR pszName) noexcept;
// WaitForSingleObject.
DWORD Wait(HANDLE hObject, DWORD dwMilliseconds) noexcept;

}  // namespace rynapi::lock_platform
