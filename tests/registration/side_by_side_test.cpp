// rynapi.dll of both bitnesses side by side in a Wine prefix of this test's own: each
// build registered by the regsvr32 of its bitness (System32 for x64, SysWOW64 for x86),
// its entries read back in both registry views, driven by rynctl and cscript of both
// bitnesses on one endpoint, and removed in either order.
//
// The CMake rule sets RYNAPI_DLL, RYNSTORE_DLL, RYNCTL_EXE (the x64 builds),
// RYNAPI_X86_DLL, RYNSTORE_X86_DLL, RYNCTL_X86_EXE (the x86 ones), RYNSTORE_EXE and
// INBOUND_NR_VBS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

#include "common/unique_resource.h"
#include "support/apartment.h"
#include "support/end_to_end.h"
#include "support/platform_probes.h"
#include "support/registry_tree.h"

namespace rynapi::test {
namespace {

using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

constexpr wchar_t kServerKey[] = L"CLSID\\{C355DB71-8941-4581-8E09-E1C650325549}\\InprocServer32";
constexpr char kClassNotRegistered[] = "0x80040154";  // REGDB_E_CLASSNOTREG

// One bitness: its built files, its registry view and its system folder.
struct Build {
    const char* name;
    const char* dll;  // the environment variables that name its files
    const char* store;
    const char* rynctl;
    REGSAM view;
    bool x86;
};
const Build kX64 = {"x64", "RYNAPI_DLL", "RYNSTORE_DLL", "RYNCTL_EXE", KEY_WOW64_64KEY, false};
const Build kX86 = {"x86", "RYNAPI_X86_DLL", "RYNSTORE_X86_DLL", "RYNCTL_X86_EXE", KEY_WOW64_32KEY, true};

// The platform's program of a build's bitness: System32 for x64, SysWOW64 for x86.
std::wstring SystemProgram(const Build& build, const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT cch =
        build.x86 ? GetSystemWow64DirectoryW(folder, MAX_PATH) : GetSystemDirectoryW(folder, MAX_PATH);
    EXPECT_NE(0u, cch) << "no system folder for " << build.name;
    return std::wstring(folder) + L"\\" + name;
}

ChildResult Regsvr32(const Build& build, const char* file, bool unregister, bool perUser = false) {
    std::vector<std::wstring> arguments = {L"/s"};
    if (unregister) arguments.push_back(L"/u");
    if (perUser) arguments.insert(arguments.end(), {L"/i:user", L"/n"});
    std::wstring line = QuoteArgument(SystemProgram(build, L"regsvr32.exe"));
    for (const std::wstring& argument : arguments) line += L" " + argument;
    ChildResult r = RunChild(line + L" " + QuoteArgument(BuiltFile(file)));
    EXPECT_TRUE(r.started);
    return r;
}

ChildResult Rynctl(const Build& build, bool late, const std::wstring& command, const std::wstring& id) {
    if (late) return RunProgram(BuiltFile(build.rynctl), {L"--late", command, id});
    return RunProgram(BuiltFile(build.rynctl), {command, id});
}

// The VBScript example under the script host of a build's bitness; no action: status.
ChildResult Script(const Build& build, const std::wstring& id, const std::wstring& action) {
    std::wstring line = QuoteArgument(SystemProgram(build, L"cscript.exe")) + L" //nologo " +
                        QuoteArgument(BuiltFile("INBOUND_NR_VBS")) + L" " + QuoteArgument(id);
    if (!action.empty()) line += L" " + action;
    return RunChild(line);
}

// HKEY_LOCAL_MACHINE\Software\Classes (or the user's) as a build of that bitness sees it;
// the test fails where it is missing unless it is `optional`.
class ClassesView {
public:
    explicit ClassesView(const Build& build, HKEY root = HKEY_LOCAL_MACHINE, bool optional = false) {
        const LONG code =
            RegOpenKeyExW(root, L"Software\\Classes", 0, KEY_READ | KEY_WRITE | build.view, m_key.put());
        if (!optional) {
            EXPECT_EQ(ERROR_SUCCESS, code) << build.name << " view";
        }
    }
    HKEY get() const { return m_key.get(); }

private:
    UniqueHkey m_key;
};

// Removes whatever a test left of both builds' registrations, without checking.
void RemoveEverything() {
    for (const Build* build : {&kX64, &kX86}) {
        for (bool perUser : {false, true}) Regsvr32(*build, build->dll, true, perUser);
        Regsvr32(*build, build->store, true);
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            ClassesView view(*build, root, true);
            if (!view.get()) continue;
            RegDeleteTreeW(view.get(), kClassKey);
            RegDeleteKeyW(view.get(), kClassKey);
        }
    }
}

// Both stores and both builds registered machine-wide, x64 first; the registry's
// classes as they were before, for the end of a test to compare with.
class SideBySide : public ::testing::Test {
protected:
    void SetUp() override {
        m_classesBefore = DescribeTree(HKEY_LOCAL_MACHINE, L"Software\\Classes");
        for (const Build* build : {&kX64, &kX86}) {
            ASSERT_EQ(0u, Regsvr32(*build, build->store, false).exitCode) << build->name << " store";
        }
        for (const Build* build : {&kX64, &kX86}) {
            ASSERT_EQ(0u, Regsvr32(*build, build->dll, false).exitCode) << build->name;
        }
    }
    void TearDown() override { RemoveEverything(); }

    // The stores go too: after it the classes are to be as they were.
    void UnregisterStores() {
        for (const Build* build : {&kX64, &kX86}) {
            EXPECT_EQ(0u, Regsvr32(*build, build->store, true).exitCode) << build->name << " store";
        }
    }

    ApartmentScope m_apartment;  // for reading the store back through its COM object
    Lines m_classesBefore;
};

TEST_F(SideBySide, EachBuildWritesItsClassInItsOwnViewBesideOneSharedTypeLibrary) {
    for (const Build* build : {&kX64, &kX86}) {
        SCOPED_TRACE(build->name);
        ClassesView view(*build);
        EXPECT_EQ(ClassEntries(BuiltFile(build->dll)), DescribeTree(view.get(), kClassKey));
        // The type library's entries are one set, which names the file registered last.
        EXPECT_EQ(BuiltFile(kX86.dll), ReadString(view.get(), kTypeLibWin32, nullptr));
        EXPECT_TRUE(KeyExists(view.get(), kInterfaceKey));
    }

    // Each bitness creates its own build, early- and late-bound.
    StoreEndpoint endpoint;
    endpoint.SetInboundNR(L"blob", L"0100000001000000");
    for (const Build* build : {&kX64, &kX86}) {
        for (bool late : {false, true}) {
            SCOPED_TRACE(std::string(build->name) + (late ? " late-bound" : " early-bound"));
            const ChildResult r = Rynctl(*build, late, L"status", endpoint.id());
            EXPECT_EQ(0u, r.exitCode) << r.err;
            EXPECT_EQ("on\n", WithoutCarriageReturns(r.out));
        }
    }
}

TEST_F(SideBySide, BothScriptHostsSwitchTheSameEndpointAndSeeEachOthersChange) {
    StoreEndpoint endpoint;
    struct Step {
        const Build* host;
        const wchar_t* action;  // empty: status only
        const char* out;
        const wchar_t* stored;
    };
    const Step steps[] = {
        {&kX86, L"on", "on\n", L"blob 0100000001000000"},   {&kX64, L"", "on\n", L"blob 0100000001000000"},
        {&kX64, L"off", "off\n", L"blob 0100000000000000"}, {&kX86, L"", "off\n", L"blob 0100000000000000"},
        {&kX64, L"on", "on\n", L"blob 0100000001000000"},   {&kX86, L"", "on\n", L"blob 0100000001000000"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.host->name) + " cscript " + Narrow(step.action));
        const ChildResult r = Script(*step.host, endpoint.id(), step.action);
        ASSERT_TRUE(r.started) << "CreateProcessW failed: " << r.startError;
        EXPECT_EQ(0u, r.exitCode) << r.out;
        EXPECT_EQ(step.out, WithoutCarriageReturns(r.out));
        EXPECT_EQ(step.stored, endpoint.StoredInboundNR());
    }
}

// Which build is removed first; the other one stays until the end.
struct Order {
    const Build* removed;
    const Build* kept;
};

class SideBySideRemoval : public SideBySide, public ::testing::WithParamInterface<Order> {};

TEST_P(SideBySideRemoval, TheOtherBuildKeepsWorkingAndRemovingBothLeavesNothing) {
    const Build& removed = *GetParam().removed;
    const Build& kept = *GetParam().kept;
    ASSERT_EQ(0u, Regsvr32(removed, removed.dll, true).exitCode);

    // The removed build's class is gone from its view; the other's entries are untouched,
    // and the shared type library's entries stay, now naming the file of the build that
    // is still registered.
    EXPECT_FALSE(KeyExists(ClassesView(removed).get(), kClassKey));
    EXPECT_EQ(ClassEntries(BuiltFile(kept.dll)), DescribeTree(ClassesView(kept).get(), kClassKey));
    for (const Build* build : {&kX64, &kX86}) {
        SCOPED_TRACE(std::string(build->name) + " view");
        EXPECT_EQ(BuiltFile(kept.dll), ReadString(ClassesView(*build).get(), kTypeLibWin32, nullptr));
        EXPECT_TRUE(KeyExists(ClassesView(*build).get(), kInterfaceKey));
    }

    // The build still registered works from its bitness, early- and late-bound (the
    // late binding loads the registered type library); the other bitness finds no class.
    StoreEndpoint endpoint;
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "late-bound" : "early-bound");
        const ChildResult on = Rynctl(kept, late, L"enable", endpoint.id());
        EXPECT_EQ(0u, on.exitCode) << on.err;
        EXPECT_EQ("on\n", WithoutCarriageReturns(on.out));
        const ChildResult none = Rynctl(removed, late, L"status", endpoint.id());
        EXPECT_EQ(1u, none.exitCode);
        EXPECT_THAT(none.err, HasSubstr(kClassNotRegistered));
    }
    const ChildResult off = Script(kept, endpoint.id(), L"off");
    EXPECT_EQ("off\n", WithoutCarriageReturns(off.out));
    EXPECT_EQ(L"blob 0100000000000000", endpoint.StoredInboundNR());

    // The second removal takes the rest: nothing of ours is left in either view.
    ASSERT_EQ(0u, Regsvr32(kept, kept.dll, true).exitCode);
    for (const Build* build : {&kX64, &kX86}) {
        SCOPED_TRACE(std::string(build->name) + " view");
        ClassesView view(*build);
        EXPECT_FALSE(KeyExists(view.get(), kClassKey));
        EXPECT_FALSE(KeyExists(view.get(), kTypeLibKey));
        EXPECT_FALSE(KeyExists(view.get(), kInterfaceKey));
    }
    UnregisterStores();
    EXPECT_EQ(m_classesBefore, DescribeTree(HKEY_LOCAL_MACHINE, L"Software\\Classes"));
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, SideBySideRemoval,
                         ::testing::Values(Order{&kX86, &kX64}, Order{&kX64, &kX86}),
                         [](const ::testing::TestParamInfo<Order>& info) {
                             return std::string(info.param.removed->name) + "First";
                         });

// A class key of the other view that names a file without the library (another party's
// server, here the x86 store) keeps nothing: the type library is unregistered as usual.
TEST_F(SideBySide, AnotherViewsClassThatNamesNoCopyOfTheLibraryKeepsNothing) {
    ASSERT_EQ(0u, Regsvr32(kX86, kX86.dll, true).exitCode);
    const std::wstring foreign = BuiltFile(kX86.store);
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetKeyValueW(ClassesView(kX86).get(), kServerKey, nullptr, REG_SZ, foreign.c_str(),
                              static_cast<DWORD>((foreign.size() + 1) * sizeof(wchar_t))));

    ASSERT_EQ(0u, Regsvr32(kX64, kX64.dll, true).exitCode);
    EXPECT_FALSE(KeyExists(ClassesView(kX64).get(), kTypeLibKey));
    EXPECT_FALSE(KeyExists(ClassesView(kX64).get(), kClassKey));
    EXPECT_EQ(foreign, ReadString(ClassesView(kX86).get(), kServerKey, nullptr));
}

// Per user, each build writes its class entries in its own view of the user's classes
// too, and removing one leaves the other's.
TEST(SideBySidePerUser, EachBuildKeepsItsClassEntriesInItsOwnViewOfTheUsersClasses) {
    // Wine keeps one HKEY_CURRENT_USER\Software\Classes\CLSID for both bitnesses.
    if (UserClassesHaveOneView()) GTEST_SKIP() << "the platform keeps one view of the user's classes";
    const Lines userBefore = DescribeTree(HKEY_CURRENT_USER, L"Software\\Classes");
    const Lines machineBefore = DescribeTree(HKEY_LOCAL_MACHINE, L"Software\\Classes");
    for (const Build* build : {&kX64, &kX86}) {
        ASSERT_EQ(0u, Regsvr32(*build, build->dll, false, true).exitCode) << build->name;
    }
    for (const Build* build : {&kX64, &kX86}) {
        SCOPED_TRACE(build->name);
        EXPECT_EQ(ClassEntries(BuiltFile(build->dll)),
                  DescribeTree(ClassesView(*build, HKEY_CURRENT_USER).get(), kClassKey));
    }

    ASSERT_EQ(0u, Regsvr32(kX86, kX86.dll, true, true).exitCode);
    EXPECT_FALSE(KeyExists(ClassesView(kX86, HKEY_CURRENT_USER).get(), kClassKey));
    EXPECT_EQ(ClassEntries(BuiltFile(kX64.dll)),
              DescribeTree(ClassesView(kX64, HKEY_CURRENT_USER).get(), kClassKey));
    const HKEY typeLibRoot = PerUserTypeLibrariesLandMachineWide() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    EXPECT_EQ(BuiltFile(kX64.dll), ReadString(ClassesView(kX64, typeLibRoot).get(), kTypeLibWin32, nullptr));

    ASSERT_EQ(0u, Regsvr32(kX64, kX64.dll, true, true).exitCode);
    Lines expected = userBefore;  // CLSID is never removed
    if (std::find(expected.begin(), expected.end(), "CLSID") == expected.end()) expected.push_back("CLSID");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, DescribeTree(HKEY_CURRENT_USER, L"Software\\Classes"));
    EXPECT_EQ(machineBefore, DescribeTree(HKEY_LOCAL_MACHINE, L"Software\\Classes"));
    RemoveEverything();
}

}  // namespace
}  // namespace rynapi::test
