// rynapi.dll registered and removed by Wine's regsvr32, its entries read back with the
// registry functions and with reg.exe, and its registration exports called in-process,
// all in a Wine prefix of this test's own (nothing else registers there).
//
// The CMake rule sets RYNAPI_DLL (the built DLL) and REGISTRATION_WORK_DIR (a folder for
// copies of it), both as Linux paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <sddl.h>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "rynapi.h"
#include "support/apartment.h"
#include "support/end_to_end.h"
#include "support/hresult_printer.h"
#include "support/module_path.h"
#include "support/known_platform_gap.h"
#include "support/loaded_server.h"
#include "support/platform_probes.h"
#include "support/policy_config_double.h"
#include "support/registry_call_watch.h"
#include "support/registry_tree.h"

namespace rynapi {
namespace {

using test::ChildResult;
using test::ClassEntries;
using test::DescribeTree;
using test::KeyExists;
using test::Narrow;
using test::ReadString;
using test::RunProgram;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

using test::kClassKey;
using test::kInterfaceKey;
using test::kTypeLibKey;
using test::kTypeLibWin32;
// The class key below HKEY_LOCAL_MACHINE (machine-wide) or HKEY_CURRENT_USER (per user).
constexpr wchar_t kClassesClassKey[] = L"Software\\Classes\\CLSID\\{C355DB71-8941-4581-8E09-E1C650325549}";

using RegisterFunction = HRESULT(STDAPICALLTYPE*)();
using InstallFunction = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);

std::wstring Dll() { return test::BuiltFile("RYNAPI_DLL"); }
std::wstring WorkDir() { return test::BuiltFile("REGISTRATION_WORK_DIR"); }

ChildResult Regsvr32(std::initializer_list<std::wstring> arguments) {
    ChildResult r = RunProgram(L"regsvr32.exe", arguments);
    EXPECT_TRUE(r.started);
    return r;
}
ChildResult Register(const std::wstring& dll) { return Regsvr32({L"/s", dll}); }
ChildResult Unregister(const std::wstring& dll) { return Regsvr32({L"/u", L"/s", dll}); }
ChildResult RegisterForUser(const std::wstring& dll) { return Regsvr32({L"/s", L"/i:user", L"/n", dll}); }
ChildResult UnregisterForUser(const std::wstring& dll) {
    return Regsvr32({L"/u", L"/s", L"/i:user", L"/n", dll});
}

// reg.exe's answer to "reg query <key> /ve": the default value as reg.exe prints it.
std::string RegQueryDefault(const std::wstring& key) {
    ChildResult r = RunProgram(L"reg.exe", {L"query", key, L"/ve"});
    EXPECT_EQ(0u, r.exitCode) << "reg query " << Narrow(key) << ": " << r.out << r.err;
    return r.out;
}

// A copy of the DLL in a folder of its own below the work folder.
std::wstring CopyDll(const std::wstring& folder) {
    const std::wstring dir = WorkDir() + L"\\" + folder;
    CreateDirectoryW(WorkDir().c_str(), nullptr);
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring copy = dir + L"\\rynapi.dll";
    EXPECT_TRUE(CopyFileW(Dll().c_str(), copy.c_str(), FALSE)) << "copy to " << Narrow(copy);
    return copy;
}

// Spoils a copy's type library resource with the platform's resource updater: its bytes
// become some that are no type library. (Wine's updater leaves a resource in place when
// asked to delete it, so it is overwritten instead.)
void SpoilTypeLibrary(const std::wstring& copy) {
    HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
    ASSERT_NE(nullptr, update);
    char junk[] = "no type library";
    ASSERT_TRUE(UpdateResourceW(update, L"TYPELIB", MAKEINTRESOURCEW(1),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), junk, sizeof junk));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
}

// The DLL (or a copy) loaded into this process, to call its exports.
class LoadedDll {
public:
    explicit LoadedDll(const std::wstring& path) : m_module(LoadLibraryW(path.c_str())) {
        EXPECT_TRUE(m_module) << "LoadLibrary " << Narrow(path) << ": " << GetLastError();
    }
    HRESULT RegisterServer() { return Export<RegisterFunction>("DllRegisterServer")(); }
    HRESULT UnregisterServer() { return Export<RegisterFunction>("DllUnregisterServer")(); }
    HRESULT Install(BOOL bInstall, LPCWSTR pszCmdLine) {
        return Export<InstallFunction>("DllInstall")(bInstall, pszCmdLine);
    }

private:
    template <class F>
    F Export(const char* name) {
        F f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
        EXPECT_NE(nullptr, f) << name;
        return f;
    }
    HMODULE m_module;
};

class RegistrationEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveEverything(); }
    void TearDown() override { RemoveEverything(); }

    // Whatever an earlier test left of the class and its type library goes.
    static void RemoveEverything() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassesClassKey);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kClassesClassKey);
        RegDeleteTreeW(HKEY_CURRENT_USER, kClassesClassKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, kClassesClassKey);
        UnRegisterTypeLib(LIBID_rynapiLib, 1, 0, 0, SYS_WIN32);
    }
};

TEST_F(RegistrationEndToEndTest, MachineWideRegistrationAndRemoval) {
    const Lines classesBefore = DescribeTree(HKEY_LOCAL_MACHINE, L"Software\\Classes");

    ASSERT_EQ(0u, Register(Dll()).exitCode);
    EXPECT_EQ(ClassEntries(Dll()), DescribeTree(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_THAT(RegQueryDefault(std::wstring(L"HKCR\\") + kClassKey + L"\\InprocServer32"),
                HasSubstr(Narrow(Dll())));
    EXPECT_EQ(Dll(), ReadString(HKEY_CLASSES_ROOT, kTypeLibWin32, nullptr));
    EXPECT_THAT(RegQueryDefault(std::wstring(L"HKCR\\") + kTypeLibWin32), HasSubstr(Narrow(Dll())));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kInterfaceKey));
    // Per-user classes are untouched.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClassesClassKey));

    ASSERT_EQ(0u, Unregister(Dll()).exitCode);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
    EXPECT_EQ(classesBefore, DescribeTree(HKEY_LOCAL_MACHINE, L"Software\\Classes"));
}

TEST_F(RegistrationEndToEndTest, RegisteringTwiceGivesTheSameEntriesAndDropsAValueAddedByHand) {
    ASSERT_EQ(0u, Register(Dll()).exitCode);
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CLASSES_ROOT, kClassKey, L"ByHand", REG_SZ, L"x", 4));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetKeyValueW(HKEY_CLASSES_ROOT, (std::wstring(kClassKey) + L"\\InprocServer32").c_str(),
                              L"Other", REG_SZ, L"y", 4));
    ASSERT_EQ(0u, Register(Dll()).exitCode);
    EXPECT_EQ(ClassEntries(Dll()), DescribeTree(HKEY_CLASSES_ROOT, kClassKey));
}

TEST_F(RegistrationEndToEndTest, RemovalKeepsTheClassKeyForAnotherPartysSubkey) {
    ASSERT_EQ(0u, Register(Dll()).exitCode);
    UniqueHkey other;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::wstring(kClassKey) + L"\\Other").c_str(), 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, other.put(), nullptr));

    ASSERT_EQ(0u, Unregister(Dll()).exitCode);
    // The script's keys and values go; the class key stays, with its default value.
    EXPECT_EQ((Lines{"@ = sz \"RynAPI Class\"", "Other"}), DescribeTree(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
}

// Wine takes key names of 256 characters (Windows documents 255) and trees deeper than a
// thread's stack would allow one frame a level (Windows documents 512 levels): the class
// key's neighbour named by the class identifier and 218 letters more, and an old tree of
// 5,000 levels below the class key, which the script's ForceRemove takes away. Through
// regsvr32 and through DllInstall, whose journal copies the old tree first.
TEST_F(RegistrationEndToEndTest, RegistrationBesideTheLongestNeighbourNameAndOverADeepOldTree) {
    const std::wstring neighbour = std::wstring(kClassesClassKey) + std::wstring(218, L'x');
    UniqueHkey probe;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, neighbour.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        probe.put(), nullptr) != ERROR_SUCCESS) {
        GTEST_SKIP() << "the platform takes no key name of 256 characters";
    }
    probe.reset();
    const std::wstring oldTree = std::wstring(kClassKey) + L"\\Old";
    struct Case {
        const char* what;
        bool bInstall;
    };
    for (const Case& c : {Case{"regsvr32", false}, Case{"DllInstall", true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ERROR_SUCCESS, test::MakeKeyChain(HKEY_CLASSES_ROOT, oldTree.c_str(), L"d", 5000));
        if (c.bInstall) {
            LoadedDll dll(Dll());
            EXPECT_HR(S_OK, dll.Install(TRUE, nullptr));
        } else {
            EXPECT_EQ(0u, Register(Dll()).exitCode);
        }
        EXPECT_EQ(ClassEntries(Dll()), DescribeTree(HKEY_CLASSES_ROOT, kClassKey));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, neighbour.c_str()));

        EXPECT_EQ(0u, Unregister(Dll()).exitCode);
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, neighbour.c_str()));
    }
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, neighbour.c_str()));
}

// Registrations and removals at the same time, from threads of this process and from two
// regsvr32 processes: each runs whole, so once they have all returned the class and its
// type library are either wholly registered or wholly gone, and every registration
// answered S_OK.
TEST_F(RegistrationEndToEndTest, ConcurrentRegistrationsRunOneAfterTheOther) {
    const HRESULT removedWithNothingThere = UnRegisterTypeLib(LIBID_rynapiLib, 1, 0, 0, SYS_WIN32);
    LoadedDll dll(Dll());
    struct Caller {
        const char* what;
        std::function<bool()> call;  // true when its answer is one of the expected ones
    };
    const Caller callers[] = {
        {"DllRegisterServer", [&] { return dll.RegisterServer() == S_OK; }},
        {"DllRegisterServer", [&] { return dll.RegisterServer() == S_OK; }},
        {"DllInstall(TRUE)", [&] { return dll.Install(TRUE, nullptr) == S_OK; }},
        {"DllUnregisterServer",
         [&] {
             const HRESULT hr = dll.UnregisterServer();
             return hr == S_OK || hr == removedWithNothingThere;
         }},
        {"DllInstall(FALSE)",
         [&] {
             const HRESULT hr = dll.Install(FALSE, nullptr);
             return hr == S_OK || hr == removedWithNothingThere;
         }},
        {"regsvr32", [&] { return Register(Dll()).exitCode == 0; }},
        {"regsvr32 /u", [&] { return Unregister(Dll()).started; }},
    };
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        std::atomic<bool> go{false};
        std::vector<std::atomic<bool>> answered(std::size(callers));
        std::vector<std::thread> threads;
        for (size_t i = 0; i < std::size(callers); ++i) {
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                answered[i] = callers[i].call();
            });
        }
        go = true;
        for (std::thread& thread : threads) thread.join();
        for (size_t i = 0; i < std::size(callers); ++i) EXPECT_TRUE(answered[i]) << callers[i].what;

        const Lines entries = DescribeTree(HKEY_CLASSES_ROOT, kClassKey);
        if (entries.empty()) {
            EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
            EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kInterfaceKey));
        } else {
            EXPECT_EQ(ClassEntries(Dll()), entries);
            EXPECT_EQ(Dll(), ReadString(HKEY_CLASSES_ROOT, kTypeLibWin32, nullptr));
            EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kInterfaceKey));
        }
    }
}

// Whatever stands under the global name of the library's earlier registration lock (any
// account could open and hold it, or make it first) keeps no registration waiting or
// failing.
TEST_F(RegistrationEndToEndTest, WhatStandsUnderTheEarlierLockNameBlocksNoRegistration) {
    constexpr wchar_t kEarlierName[] = L"Global\\rynapi-registration-{5C3F5C77-2481-4DF4-AA4B-A1FCB98AD163}";
    struct Case {
        const char* what;
        std::function<HANDLE()> make;
        bool bHold;  // a thread of its own takes it and keeps it
    };
    const Case cases[] = {
        {"a mutex that another thread holds", [&] { return CreateMutexW(nullptr, FALSE, kEarlierName); },
         true},
        {"an event", [&] { return CreateEventW(nullptr, TRUE, FALSE, kEarlierName); }, false},
        {"a mutex whose access rules let nobody in",
         [&] {
             PSECURITY_DESCRIPTOR descriptor = nullptr;
             ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, &descriptor,
                                                                  nullptr);
             SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
             const HANDLE made = CreateMutexW(&attributes, FALSE, kEarlierName);
             LocalFree(descriptor);
             return made;
         },
         false},
    };
    LoadedDll dll(Dll());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UniqueHandle object(c.make());
        ASSERT_TRUE(object) << GetLastError();
        // Events, not std::promise: the clang build's C++ runtime has no std::call_once for it.
        UniqueHandle held(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        UniqueHandle answered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::thread holder;
        if (c.bHold) {
            holder = std::thread([&] {
                WaitForSingleObject(object.get(), INFINITE);
                SetEvent(held.get());
                WaitForSingleObject(release.get(), INFINITE);
                ReleaseMutex(object.get());
            });
            WaitForSingleObject(held.get(), INFINITE);
        }
        std::atomic<HRESULT> result{E_UNEXPECTED};
        std::thread registration([&] {
            result = dll.RegisterServer();
            SetEvent(answered.get());
        });
        const bool bAnswered = WaitForSingleObject(answered.get(), 60 * 1000) == WAIT_OBJECT_0;
        SetEvent(release.get());
        if (holder.joinable()) holder.join();
        registration.join();
        ASSERT_TRUE(bAnswered) << "the registration waited";
        EXPECT_HR(S_OK, result.load());
        EXPECT_HR(S_OK, dll.UnregisterServer());
    }
}

// A machine-wide registration held at its first registry call keeps its scope while a
// per-user DllInstall, which does not wait for it, turns the process's switch on and
// registers for the user: each lands in its own scope (Wine's per-user type-library
// registration writes machine-wide, so the type library's scope is checked by the
// type-library registration's own tests).
TEST_F(RegistrationEndToEndTest, AMachineWideRegistrationKeepsItsScopeWhileAPerUserOneRuns) {
    const std::wstring copy = CopyDll(L"scope race");
    test::LoadedServer server(copy);
    ASSERT_TRUE(server);
    test::RegistryCallWatch watch(server.Module());
    ASSERT_TRUE(watch.Installed());
    std::atomic<DWORD> machineThread{0};
    std::atomic<bool> heldOnce{false};
    UniqueHandle reached(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle userAnswered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    watch.OnEachCall([&] {
        if (GetCurrentThreadId() != machineThread.load() || heldOnce.exchange(true)) return;
        SetEvent(reached.get());
        WaitForSingleObject(go.get(), INFINITE);
    });
    std::atomic<HRESULT> machineResult{E_UNEXPECTED};
    std::thread machine([&] {
        machineThread = GetCurrentThreadId();
        machineResult = server.ExportAs<RegisterFunction>("DllRegisterServer")();
    });
    const bool bReached = WaitForSingleObject(reached.get(), 60 * 1000) == WAIT_OBJECT_0;
    std::atomic<HRESULT> userResult{E_UNEXPECTED};
    std::thread user;
    bool bUserAnswered = false;
    if (bReached) {
        user = std::thread([&] {
            userResult = server.ExportAs<InstallFunction>("DllInstall")(TRUE, L"user");
            SetEvent(userAnswered.get());
        });
        bUserAnswered = WaitForSingleObject(userAnswered.get(), 60 * 1000) == WAIT_OBJECT_0;
    }
    SetEvent(go.get());
    machine.join();
    if (user.joinable()) user.join();
    watch.OnEachCall(nullptr);
    ASSERT_TRUE(bReached);
    ASSERT_TRUE(bUserAnswered) << "the per-user install waited for the machine-wide registration";
    EXPECT_HR(S_OK, userResult.load());
    EXPECT_HR(S_OK, machineResult.load());
    EXPECT_EQ(ClassEntries(copy), DescribeTree(HKEY_LOCAL_MACHINE, kClassesClassKey));
    EXPECT_EQ(ClassEntries(copy), DescribeTree(HKEY_CURRENT_USER, kClassesClassKey));
    EXPECT_EQ(copy, ReadString(HKEY_CLASSES_ROOT, kTypeLibWin32, nullptr));
    // The per-user registration's removal takes the user's CLSID key that it made too.
    EXPECT_HR(S_OK, server.ExportAs<InstallFunction>("DllInstall")(FALSE, L"user"));
}

TEST_F(RegistrationEndToEndTest, RemovalWhenNothingIsRegisteredAnswersAsTheTypeLibraryRemoval) {
    const Lines classesBefore = DescribeTree(HKEY_LOCAL_MACHINE, L"Software\\Classes");
    const HRESULT expected = UnRegisterTypeLib(LIBID_rynapiLib, 1, 0, 0, SYS_WIN32);
    ASSERT_TRUE(FAILED(expected)) << "the platform refuses to remove a type library that is not registered";
    {
        LoadedDll dll(Dll());
        EXPECT_HR(expected, dll.UnregisterServer());
    }
    EXPECT_NE(0u, Unregister(Dll()).exitCode);
    EXPECT_EQ(classesBefore, DescribeTree(HKEY_LOCAL_MACHINE, L"Software\\Classes"));
}

TEST_F(RegistrationEndToEndTest, ModulePathWithAnApostropheIsRegisteredUnchanged) {
    const std::wstring copy = CopyDll(L"it's here");
    ASSERT_EQ(0u, Register(copy).exitCode);
    EXPECT_EQ(copy, ReadString(HKEY_CLASSES_ROOT, (std::wstring(kClassKey) + L"\\InprocServer32").c_str(),
                               nullptr));
    EXPECT_EQ(ClassEntries(copy), DescribeTree(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_EQ(copy, ReadString(HKEY_CLASSES_ROOT, kTypeLibWin32, nullptr));
    ASSERT_EQ(0u, Unregister(copy).exitCode);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
}

TEST_F(RegistrationEndToEndTest, ClientCreatesTheClassThroughTheRegistrationAlone) {
    ASSERT_EQ(0u, Register(Dll()).exitCode);
    test::ApartmentScope apartment;
    ASSERT_HR(S_OK, apartment.Result());
    {
        // The platform finds the library through InprocServer32 and loads it.
        ComPtr<IClassFactory> factory;
        ASSERT_HR(S_OK,
                  CoGetClassObject(CLSID_RynAPI, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(factory.put())));
        EXPECT_NE(nullptr, GetModuleHandleW(Dll().c_str()));
        // An instance needs the endpoint policy-configuration object, which Wine lacks:
        // the test puts a stand-in in its place (the class itself gets no help).
        ComPtr<test::PolicyConfigDouble> store = test::PolicyConfigDouble::Create();
        test::PolicyConfigRegistration registration(store.get());
        ASSERT_HR(S_OK, registration.Result());
        ComPtr<IRynAPI> instance;
        EXPECT_HR(S_OK, CoCreateInstance(CLSID_RynAPI, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_PPV_ARGS(instance.put())));
    }
}

TEST_F(RegistrationEndToEndTest, PerUserRegistrationAndRemoval) {
    const Lines userClassesBefore = DescribeTree(HKEY_CURRENT_USER, L"Software\\Classes");
    const Lines machineClassesBefore = DescribeTree(HKEY_LOCAL_MACHINE, L"Software\\Classes");

    ASSERT_EQ(0u, RegisterForUser(Dll()).exitCode);
    EXPECT_EQ(ClassEntries(Dll()), DescribeTree(HKEY_CURRENT_USER, kClassesClassKey));
    EXPECT_THAT(RegQueryDefault(std::wstring(L"HKCU\\") + kClassesClassKey + L"\\InprocServer32"),
                HasSubstr(Narrow(Dll())));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClassesClassKey));
    EXPECT_EQ(Dll(), ReadString(HKEY_CLASSES_ROOT, kTypeLibWin32, nullptr));
    const std::wstring perUserTypeLib = ReadString(
        HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + kTypeLibWin32).c_str(), nullptr);

    ASSERT_EQ(0u, UnregisterForUser(Dll()).exitCode);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClassesClassKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + kTypeLibKey).c_str()));
    EXPECT_EQ(machineClassesBefore, DescribeTree(HKEY_LOCAL_MACHINE, L"Software\\Classes"));
    // The user's classes are as they were: a CLSID key that the registration made is gone.
    EXPECT_EQ(userClassesBefore, DescribeTree(HKEY_CURRENT_USER, L"Software\\Classes"));
    // Wine's RegisterTypeLibForUser registers the type library machine-wide.
    test::KnownPlatformGap gap(test::PerUserTypeLibrariesLandMachineWide(),
                               "the platform registers per-user type libraries machine-wide");
    EXPECT_EQ(Dll(), perUserTypeLib);
}

// A CLSID key of the user's that was there before the registration stays after its
// removal, empty as it was.
TEST_F(RegistrationEndToEndTest, PerUserRemovalKeepsAClsidKeyThatWasThereBefore) {
    const wchar_t kUserClsid[] = L"Software\\Classes\\CLSID";
    RegDeleteKeyW(HKEY_CURRENT_USER, kUserClsid);
    UniqueHkey before;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kUserClsid, 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, before.put(), nullptr));
    before.reset();
    const Lines userClassesBefore = DescribeTree(HKEY_CURRENT_USER, L"Software\\Classes");
    ASSERT_EQ(0u, RegisterForUser(Dll()).exitCode);
    ASSERT_EQ(0u, UnregisterForUser(Dll()).exitCode);
    EXPECT_EQ(userClassesBefore, DescribeTree(HKEY_CURRENT_USER, L"Software\\Classes"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUserClsid));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, kUserClsid));
}

TEST_F(RegistrationEndToEndTest, InstallCommandChoosesTheClassRoot) {
    const struct {
        const char* what;
        const wchar_t* command;
        bool perUser;
    } cases[] = {
        {"user", L"user", true},
        {"USER", L"USER", true},
        {"a command that goes on after user", L"user ", false},
        {"users", L"users", false},
        {"no command", nullptr, false},
        {"another command", L"machine", false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of its own per case: the switch lasts as long as the loaded library.
        const std::wstring copy = CopyDll(L"install-" + std::to_wstring(index++));
        LoadedDll dll(copy);
        EXPECT_HR(S_OK, dll.Install(TRUE, c.command));
        HKEY root = c.perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        HKEY other = c.perUser ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        EXPECT_EQ(ClassEntries(copy), DescribeTree(root, kClassesClassKey));
        EXPECT_FALSE(KeyExists(other, kClassesClassKey));
        EXPECT_HR(S_OK, dll.Install(FALSE, c.command));
        EXPECT_FALSE(KeyExists(root, kClassesClassKey));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
    }
}

TEST_F(RegistrationEndToEndTest, AfterInstallForTheUserLaterRegistrationsArePerUser) {
    const std::wstring copy = CopyDll(L"sticky");
    LoadedDll dll(copy);
    (void)dll.Install(FALSE, L"user");  // nothing to remove yet; the switch is on from here
    EXPECT_HR(S_OK, dll.RegisterServer());
    EXPECT_EQ(ClassEntries(copy), DescribeTree(HKEY_CURRENT_USER, kClassesClassKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClassesClassKey));
    EXPECT_HR(S_OK, dll.UnregisterServer());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClassesClassKey));
}

TEST_F(RegistrationEndToEndTest, FailedInstallIsRemovedAgainAndReportsTheRegistrationsFailure) {
    // A copy whose type library cannot be loaded: the scripts register, the type library
    // step fails (and so does the ".tlb" beside the copy, which is not there).
    const std::wstring copy = CopyDll(L"no type library");
    SpoilTypeLibrary(copy);
    ComPtr<ITypeLib> typeLib;
    const std::wstring besideTlb = copy.substr(0, copy.size() - 4) + L".tlb";
    const HRESULT expected = LoadTypeLib(besideTlb.c_str(), typeLib.put());
    ASSERT_TRUE(FAILED(expected));
    {
        LoadedDll dll(copy);
        EXPECT_HR(expected, dll.Install(TRUE, L"user"));
    }
    // The removal ran: the class entries the scripts wrote are gone again.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClassesClassKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClassesClassKey));

    // The same through regsvr32, machine-wide registration this time.
    EXPECT_NE(0u, Register(copy).exitCode);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClassKey)) << "DllRegisterServer keeps what it wrote";
    EXPECT_NE(0u, RegisterForUser(copy).exitCode);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClassesClassKey));
}

// The failed install takes back what it changed, and nothing else: the earlier install of
// another copy stays as it was, class entries and type library alike.
TEST_F(RegistrationEndToEndTest, FailedInstallOverAGoodOneLeavesThatOneAsItWas) {
    const std::wstring good = CopyDll(L"good install");
    const std::wstring spoiled = CopyDll(L"spoiled install");
    SpoilTypeLibrary(spoiled);
    {
        LoadedDll dll(good);
        ASSERT_HR(S_OK, dll.Install(TRUE, L"user"));
    }
    const Lines classEntries = DescribeTree(HKEY_CURRENT_USER, kClassesClassKey);
    ASSERT_EQ(ClassEntries(good), classEntries);
    const Lines typeLibrary = DescribeTree(HKEY_CLASSES_ROOT, kTypeLibKey);
    ASSERT_FALSE(typeLibrary.empty());
    // The type library step fails as the load of the ".tlb" beside the copy does.
    ComPtr<ITypeLib> notThere;
    const HRESULT expected =
        LoadTypeLib((spoiled.substr(0, spoiled.size() - 4) + L".tlb").c_str(), notThere.put());
    ASSERT_TRUE(FAILED(expected));
    {
        LoadedDll dll(spoiled);
        EXPECT_HR(expected, dll.Install(TRUE, L"user"));
    }
    EXPECT_EQ(classEntries, DescribeTree(HKEY_CURRENT_USER, kClassesClassKey));
    EXPECT_EQ(typeLibrary, DescribeTree(HKEY_CLASSES_ROOT, kTypeLibKey));
}

// An install that fails puts back the old tree that its class script's ForceRemove took
// away, also where its keys' full paths pass the 32,767 characters that one path may
// hold: 131 keys of 250 characters below the class key, each with its value.
TEST_F(RegistrationEndToEndTest, FailedInstallPutsBackAnOldTreeWhosePathsPassThePathLimit) {
    const std::wstring spoiled = CopyDll(L"spoiled over a long chain");
    SpoilTypeLibrary(spoiled);
    ComPtr<ITypeLib> notThere;
    const HRESULT expected =
        LoadTypeLib((spoiled.substr(0, spoiled.size() - 4) + L".tlb").c_str(), notThere.put());
    ASSERT_TRUE(FAILED(expected));
    const std::wstring name(250, L'n');
    constexpr int kLevels = 131;
    ASSERT_EQ(ERROR_SUCCESS, test::MakeKeyChain(HKEY_CLASSES_ROOT, kClassKey, name, kLevels));
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CLASSES_ROOT, kClassKey, nullptr, REG_SZ, L"old", 8));
    const Lines before = DescribeTree(HKEY_CLASSES_ROOT, kClassKey);
    {
        LoadedDll dll(spoiled);
        EXPECT_HR(expected, dll.Install(TRUE, nullptr));
    }
    EXPECT_EQ(kLevels, test::KeyChainDepth(HKEY_CLASSES_ROOT, kClassKey, name));
    EXPECT_EQ(before, DescribeTree(HKEY_CLASSES_ROOT, kClassKey));
}

TEST_F(RegistrationEndToEndTest, ThreadLocaleIsRestoredOnEveryWayOut) {
    const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
    const LCID saved = GetThreadLocale();
    ASSERT_TRUE(SetThreadLocale(german));
    {
        LoadedDll dll(Dll());
        EXPECT_HR(S_OK, dll.RegisterServer());
        EXPECT_EQ(german, GetThreadLocale());
        EXPECT_HR(S_OK, dll.UnregisterServer());
        EXPECT_EQ(german, GetThreadLocale());
    }
    const std::wstring copy = CopyDll(L"locale");
    SpoilTypeLibrary(copy);
    {
        LoadedDll dll(copy);
        EXPECT_TRUE(FAILED(dll.RegisterServer()));
        EXPECT_EQ(german, GetThreadLocale());
        EXPECT_TRUE(FAILED(dll.UnregisterServer()));
        EXPECT_EQ(german, GetThreadLocale());
    }
    SetThreadLocale(saved);
}

}  // namespace
}  // namespace rynapi
