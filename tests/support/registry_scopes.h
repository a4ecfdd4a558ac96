// Machine-wide registrations that a test makes in its own Wine prefix and removes again:
// the class key that activation needs, and the type library that late binding loads.
// Both collide with registration tests on the same identifiers: tests using them run
// serially.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "rynapi.h"

namespace rynapi::test {

// HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{clsid} with InprocServer32 naming the
// module and ThreadingModel "Apartment". (Wine's HKCR does not see per-user classes.) It
// must not exist before; it is deleted with everything below it at the end.
class ClassKeyScope {
public:
    explicit ClassKeyScope(const std::wstring& modulePath, REFCLSID clsid = CLSID_RynAPI);
    ClassKeyScope(const ClassKeyScope&) = delete;
    ClassKeyScope& operator=(const ClassKeyScope&) = delete;
    ~ClassKeyScope();

    // ERROR_SUCCESS, ERROR_ALREADY_EXISTS for a key left by someone else, or the
    // registry's error.
    LONG Result() const { return m_result; }

private:
    std::wstring m_path;
    LONG m_result = ERROR_SUCCESS;
    bool m_created = false;
};

// The module's type library registered with the platform (LoadTypeLibEx, RegisterTypeLib)
// until Unregister or the end of the scope.
class TypeLibraryScope {
public:
    explicit TypeLibraryScope(const std::wstring& modulePath, bool bRegisterNow = true);
    TypeLibraryScope(const TypeLibraryScope&) = delete;
    TypeLibraryScope& operator=(const TypeLibraryScope&) = delete;
    ~TypeLibraryScope();

    HRESULT Register();
    HRESULT Unregister();

private:
    std::wstring m_path;
    bool m_registered = false;
};

// The key path of a class (the library's, unless named) below Software\Classes.
std::wstring ClassKeyPath(REFCLSID clsid = CLSID_RynAPI);

}  // namespace rynapi::test
