// Support for the end-to-end tests, which drive the built programs in the build tree's
// Wine prefix: rynapi.dll and the endpoint store registered by Wine's regsvr32, rynctl,
// the examples, rynstore.exe to set up the store.
//
// The CMake rule of such a test sets these environment variables to the built files:
//   RYNAPI_DLL, RYNSTORE_DLL, RYNCTL_EXE, RYNSTORE_EXE (and what a test needs besides).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "rynapi_version.h"
#include "support/child_process.h"

namespace rynapi::test {

// "{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},2531946496": PKEY_InboundNR as rynstore names it.
extern const wchar_t kInboundNRKeyName[];

// The keys of rynapi.dll's registration below a class root (HKEY_CLASSES_ROOT, or a
// Software\Classes key of either registry view).
inline constexpr wchar_t kClassKey[] = L"CLSID\\{C355DB71-8941-4581-8E09-E1C650325549}";
inline constexpr wchar_t kTypeLibKey[] = L"TypeLib\\{76DAC01F-69A0-4A71-8D6C-BF02F8E367FB}";
inline constexpr wchar_t kTypeLibWin32[] =
    L"TypeLib\\{76DAC01F-69A0-4A71-8D6C-BF02F8E367FB}\\" RYNAPI_TYPE_LIBRARY_VERSION "\\0\\win32";
inline constexpr wchar_t kInterfaceKey[] = L"Interface\\{15097A08-C31D-4040-AC86-DF2D373DD998}";

// The Windows path of the built file that the environment variable names.
std::wstring BuiltFile(const char* variable);

// Runs `program` with each argument quoted.
ChildResult RunProgram(const std::wstring& program, std::initializer_list<std::wstring> arguments,
                       DWORD timeoutMs = 60000);

// The class key's entries after a registration of the library file `path`, as
// DescribeTree (support/registry_tree.h) gives them.
std::vector<std::string> ClassEntries(const std::wstring& path);

// Wine's regsvr32, silent: registers (or with `unregister`, unregisters) the DLL.
ChildResult Regsvr32(const std::wstring& dll, bool unregister = false);

// The default value of HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{clsid}\InprocServer32
// (or of its value `name`); empty when the key or value is missing.
std::wstring RegisteredInprocServer(const CLSID& clsid, const wchar_t* name = nullptr);

// Registers the endpoint store and rynapi.dll machine-wide with Wine's regsvr32 before
// the program's first test and unregisters both after its last, so that no registration
// outlives the program (other tests of the prefix write the same class keys). Every
// end-to-end program installs it once:
//     const auto* const kServers = testing::AddGlobalTestEnvironment(new RegisteredServers);
// and its CTest rule runs it alone (RUN_SERIAL).
class RegisteredServers : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// An endpoint added to the store for one test, under an identifier that no other test
// uses ("{0.0.1.00000000}.{<suite>.<test>.<process id>}"), removed again at the end.
class StoreEndpoint {
public:
    StoreEndpoint();
    StoreEndpoint(const StoreEndpoint&) = delete;
    StoreEndpoint& operator=(const StoreEndpoint&) = delete;
    ~StoreEndpoint();

    const std::wstring& id() const { return m_id; }

    // rynstore set <id> PKEY_InboundNR <type> <value>; the test fails when rynstore does.
    void SetInboundNR(const std::wstring& type, const std::wstring& value) const;
    // rynstore fail <id> read|write <hresult>|none.
    void ForceAnswer(const std::wstring& operation, const std::wstring& answer) const;
    // PKEY_InboundNR as the store holds it, read through the store's own COM object
    // (not through rynapi): "blob 0100000001000000", "empty", or "error 0x........".
    std::wstring StoredInboundNR() const;

    // A unique identifier that is never added to the store.
    static std::wstring UnknownId();

private:
    std::wstring m_id;
};

}  // namespace rynapi::test
