// The VBScript example's next steps on a machine that has rynapi from the per-machine
// Windows Installer package: installed by Wine's msiexec in this program's own prefix,
// then one of its files or registry entries taken away, the installed example run by the
// script host of each bitness. Each next step is the package's own repair, never
// regsvr32, and that repair, run as printed, mends it.
//
// The CMake rule sets MACHINE_MSI, USER_MSI, PACKAGE_VERSION, RYNSTORE_DLL and
// RYNSTORE_X86_DLL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/end_to_end.h"
#include "support/registry_tree.h"

namespace rynapi::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr wchar_t kClassKey64[] =
    L"Software\\Classes\\CLSID\\{C355DB71-8941-4581-8E09-E1C650325549}\\InprocServer32";
constexpr wchar_t kClassKey32[] =
    L"Software\\Classes\\WOW6432Node\\CLSID\\{C355DB71-8941-4581-8E09-E1C650325549}\\InprocServer32";
constexpr wchar_t kTypeLibKey[] = L"Software\\Classes\\TypeLib\\{76DAC01F-69A0-4A71-8D6C-BF02F8E367FB}";
constexpr wchar_t kInstalledScript[] = L"C:\\Program Files\\rynapi\\examples\\inbound_nr.vbs";
constexpr wchar_t kInstalledRynctl[] = L"C:\\Program Files\\rynapi\\x64\\rynctl.exe";

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// "C:\windows\system32\cscript.exe" or the 32-bit one.
std::wstring ScriptHost(bool x86) {
    return x86 ? L"C:\\windows\\syswow64\\cscript.exe" : L"C:\\windows\\system32\\cscript.exe";
}

ChildResult Msiexec(const std::wstring& arguments) {
    return RunChild(L"msiexec.exe " + arguments + L" /qn", 300000);
}

class ScriptPackageSteps : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The endpoint store, which the tests use where Windows has its policy-configuration
        // object, in both bitnesses; its entries are not the package's.
        for (const char* store : {"RYNSTORE_DLL", "RYNSTORE_X86_DLL"}) {
            const std::wstring regsvr32 = std::string(store) == "RYNSTORE_DLL"
                                              ? L"C:\\windows\\system32\\regsvr32.exe"
                                              : L"C:\\windows\\syswow64\\regsvr32.exe";
            ASSERT_EQ(0u, RunProgram(regsvr32, {L"/s", BuiltFile(store)}).exitCode) << store;
        }
        ASSERT_EQ(0u, Msiexec(L"/i " + QuoteArgument(Package())).exitCode);
        s_endpoint = WithoutCarriageReturns(RunProgram(kInstalledRynctl, {L"id", L"default"}).out);
        while (!s_endpoint.empty() && s_endpoint.back() == '\n') s_endpoint.pop_back();
    }
    static void TearDownTestSuite() { Msiexec(L"/x " + QuoteArgument(Package())); }

    static std::wstring Package() { return BuiltFile("MACHINE_MSI"); }
    static std::string Version() { return RequiredEnvironment("PACKAGE_VERSION"); }

    // The installed example, run by the script host of that bitness on the default
    // capture endpoint; switching it on makes the script call the object by name.
    static ChildResult Script(bool x86, const std::wstring& script = kInstalledScript) {
        return RunChild(QuoteArgument(ScriptHost(x86)) + L" //nologo " + QuoteArgument(script) + L" " +
                        QuoteArgument(Wide(s_endpoint)) + L" on");
    }

    // The repair as the README and the script give it.
    static std::string RepairStep() {
        return "repair the per-machine package rynapi " + Version() + ", which installed it: msiexec /i \"" +
               Narrow(Package()) + "\" REINSTALL=ALL REINSTALLMODE=amus (as administrator)";
    }

    // Runs the repair that the script printed, as printed (quiet, as the tests run
    // everything), and checks that the script of that bitness works again.
    static void RepairAndCheck(bool x86) {
        ASSERT_EQ(0u,
                  Msiexec(L"/i " + QuoteArgument(Package()) + L" REINSTALL=ALL REINSTALLMODE=amus").exitCode);
        const ChildResult r = Script(x86);
        EXPECT_EQ(0u, r.exitCode) << r.out;
        EXPECT_EQ("on\n", WithoutCarriageReturns(r.out));
    }

    static std::string s_endpoint;
};

std::string ScriptPackageSteps::s_endpoint;

// A file of the package gone, or its class entries: for either script host, the
// package's repair, which brings it back.
TEST_F(ScriptPackageSteps, LostFileOrClassIsThePackagesRepair) {
    ASSERT_THAT(s_endpoint, testing::StartsWith("{0.0.1.00000000}."));
    struct Case {
        const char* what;
        bool x86;
        const wchar_t* file;      // deleted, or
        const wchar_t* classKey;  // deleted below HKEY_LOCAL_MACHINE
        std::string cause;
    };
    const Case cases[] = {
        {"x64 file", false, L"C:\\Program Files\\rynapi\\x64\\rynapi.dll", nullptr,
         "rynapi.dll is registered as C:\\Program Files\\rynapi\\x64\\rynapi.dll, which is not there: "},
        {"x86 file", true, L"C:\\Program Files (x86)\\rynapi\\rynapi.dll", nullptr,
         "rynapi.dll is registered as C:\\Program Files (x86)\\rynapi\\rynapi.dll, which is not there: "},
        {"x64 class", false, nullptr, kClassKey64,
         "rynapi.dll is not registered for this 64-bit script host, though the per-machine package rynapi " +
             Version() + " is installed: "},
        {"x86 class", true, nullptr, kClassKey32,
         "rynapi.dll is not registered for this 32-bit script host, though the per-machine package rynapi " +
             Version() + " is installed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file) {
            ASSERT_TRUE(DeleteFileW(c.file)) << GetLastError();
        } else {
            ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_LOCAL_MACHINE, c.classKey));
        }
        const ChildResult r = Script(c.x86);
        EXPECT_EQ(1u, r.exitCode);
        const std::string out = WithoutCarriageReturns(r.out);
        EXPECT_THAT(out,
                    testing::StartsWith("error: cannot create RynAPI (" + c.cause + RepairStep() + "): "));
        EXPECT_THAT(out, Not(HasSubstr("regsvr32")));
        EXPECT_THAT(out, Not(HasSubstr("other bitness")));
        RepairAndCheck(c.x86);
    }
}

// The type library's registration gone: calls by name fail with TYPE_E_LIBNOTREGISTERED,
// which the script names and sends to the package's repair, from either host.
TEST_F(ScriptPackageSteps, LostTypeLibraryIsThePackagesRepair) {
    for (const bool x86 : {false, true}) {
        SCOPED_TRACE(x86 ? "32-bit script host" : "64-bit script host");
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTypeLibKey));
        const ChildResult r = Script(x86);
        EXPECT_EQ(1u, r.exitCode);
        EXPECT_EQ("error: EnableInboundNR failed (the type library of rynapi.dll is not registered: " +
                      RepairStep() + "): 0x8002801D Library not registered.\n",
                  WithoutCarriageReturns(r.out));
        RepairAndCheck(x86);
    }
}

// The per-user package, whose class Wine never creates (its HKEY_CLASSES_ROOT does not
// show the user's classes), as Windows does not for a program run as administrator: the
// per-machine package in its place.
TEST_F(ScriptPackageSteps, PerUserPackageIsReplacedByThePerMachineOne) {
    ASSERT_EQ(0u, Msiexec(L"/x " + QuoteArgument(Package())).exitCode);
    const std::wstring userPackage = BuiltFile("USER_MSI");
    ASSERT_EQ(0u, Msiexec(L"/i " + QuoteArgument(userPackage)).exitCode);
    wchar_t localAppData[MAX_PATH] = {};
    ASSERT_NE(0u, GetEnvironmentVariableW(L"LOCALAPPDATA", localAppData, MAX_PATH));
    const ChildResult r = Script(false, std::wstring(localAppData) + L"\\rynapi\\examples\\inbound_nr.vbs");
    EXPECT_EQ(1u, r.exitCode);
    const std::string out = WithoutCarriageReturns(r.out);
    EXPECT_THAT(out,
                testing::StartsWith("error: cannot create RynAPI (rynapi.dll is registered for the current "
                                    "user only ("));
    EXPECT_THAT(
        out, HasSubstr(": install the per-machine package in its place: remove the per-user package rynapi " +
                       Version() + " first (msiexec /x \"" + Narrow(userPackage) +
                       "\"), then msiexec /i rynapi-" + Version() + "-x64.msi as administrator): "));
    EXPECT_THAT(out, Not(HasSubstr("regsvr32")));
    EXPECT_EQ(0u, Msiexec(L"/x " + QuoteArgument(userPackage)).exitCode);
    ASSERT_EQ(0u, Msiexec(L"/i " + QuoteArgument(Package())).exitCode);
}

}  // namespace
}  // namespace rynapi::test
