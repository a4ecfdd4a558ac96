// rynapi.dll's registration exports with a registry fault at each step in turn: every
// registry call the library makes (those of the platform's type-library registration
// aside) fails once, one run per call, until a run makes fewer calls than the step's
// number; then every RegCloseKey in the same way. Whatever fails, the registry below the
// classes root and the user's key (both scratch keys here) is either the complete
// registration, with S_OK, or what stood there before the run, with a failure: no
// failure is reported as success, and a failed re-registration leaves the earlier one in
// place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "common/unique_resource.h"
#include "support/child_process.h"
#include "support/end_to_end.h"
#include "support/hresult_printer.h"
#include "support/loaded_server.h"
#include "support/module_path.h"
#include "support/registry_call_watch.h"
#include "support/registry_tree.h"
#include "support/scratch_registry_key.h"

namespace rynapi::test {
namespace {

using Lines = std::vector<std::string>;
using RegisterFunction = HRESULT(STDAPICALLTYPE*)();
using InstallFunction = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);

const HRESULT kFaultHr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);

// The registry trees that a test compares, as text, in one value.
struct Registry {
    std::vector<Lines> trees;
    bool operator==(const Registry& other) const { return trees == other.trees; }
};

void PrintTo(const Registry& registry, std::ostream* os) {
    const char* separator = "";
    for (const Lines& tree : registry.trees) {
        *os << separator << ::testing::PrintToString(tree);
        separator = " / ";
    }
}

// Which calls the steps of a run number: every registry call of the library but
// RegCloseKey, or RegCloseKey's alone (a close fails where a key statement gives up the
// key its block held, among others).
enum class Counted { RegistryCalls, Closes };
const Counted kEveryKind[] = {Counted::RegistryCalls, Counted::Closes};

// rynapi.dll loaded afresh, its registry calls watched, and the registry trees that a
// test compares (Now, the fixture's own).
class LibraryFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dll) << "LoadLibrary: " << m_dll.LoadError();
        ASSERT_TRUE(m_watch.Installed());
    }

    virtual Registry Now() const = 0;

    void Arm(Counted counted, size_t step) {
        if (counted == Counted::Closes) {
            m_watch.ArmCallOf(RegistryCallWatch::Function::CloseKey, step, ERROR_WRITE_FAULT);
        } else {
            m_watch.Arm(step, ERROR_WRITE_FAULT);
        }
    }

    HRESULT RegisterServer() { return m_dll.ExportAs<RegisterFunction>("DllRegisterServer")(); }
    HRESULT UnregisterServer() { return m_dll.ExportAs<RegisterFunction>("DllUnregisterServer")(); }
    HRESULT Install(BOOL bInstall) {
        return m_dll.ExportAs<InstallFunction>("DllInstall")(bInstall, L"user");
    }

    // What a run that failed may leave: `before` unless the caller says otherwise.
    using FailureCheck = std::function<void(const Registry& before, const Registry& after)>;

    // Runs `run` with a fault at each step in turn, of the calls that `counted` numbers.
    // `prepare` puts in place what stands before each run; afterwards the registry must
    // be `good` after a success and pass `failed` (by default: be what `prepare` left)
    // after a failure. Returns the number of steps.
    size_t FaultEachStep(Counted counted, const std::function<void()>& prepare,
                         const std::function<HRESULT()>& run, const Registry& good,
                         const FailureCheck& failed = nullptr) {
        SCOPED_TRACE(counted == Counted::Closes ? "RegCloseKey faults" : "registry call faults");
        size_t step = 1;
        for (;; ++step) {
            prepare();
            const Registry before = Now();
            Arm(counted, step);
            const HRESULT hr = run();
            m_watch.Disarm();
            if (!m_watch.Failed()) {
                EXPECT_HR(S_OK, hr) << "the run without a fault";
                EXPECT_EQ(good, Now());
                break;
            }
            SCOPED_TRACE("fault at step " + std::to_string(step));
            if (SUCCEEDED(hr)) {
                EXPECT_EQ(good, Now()) << "result " << HrText(hr);
                continue;
            }
            // A failure is the fault's own code, unchanged.
            EXPECT_HR(kFaultHr, hr);
            if (failed) {
                failed(before, Now());
            } else {
                EXPECT_EQ(before, Now());
            }
        }
        return step - 1;
    }

    // A fresh load per test: the per-user switch lasts as long as the loaded library.
    LoadedServer m_dll{WindowsPath(RYNAPI_DLL_PATH)};
    RegistryCallWatch m_watch{m_dll.Module()};
};

// Scratch keys stand for the classes root and the current user.
class RegistrationFaultTest : public LibraryFaultTest {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, m_roots.classes());
        ASSERT_NE(nullptr, m_roots.user());
        LibraryFaultTest::SetUp();
    }

    // Below the key standing for HKEY_CLASSES_ROOT, then below the user's.
    Registry Now() const override {
        return {{DescribeTree(m_roots.classes()), DescribeTree(m_roots.user())}};
    }
    void Clear() {
        RegDeleteTreeW(m_roots.classes(), nullptr);
        RegDeleteTreeW(m_roots.user(), nullptr);
    }

    ScratchClassesAndUser m_roots;
};

TEST_F(RegistrationFaultTest, FirstRegistrationIsCompleteOrLeavesNothing) {
    ASSERT_HR(S_OK, RegisterServer());
    const Registry good = Now();
    for (Counted counted : kEveryKind) {
        const size_t steps = FaultEachStep(
            counted, [this] { Clear(); }, [this] { return RegisterServer(); }, good);
        RecordProperty(counted == Counted::Closes ? "closes" : "steps", static_cast<int>(steps));
    }
}

TEST_F(RegistrationFaultTest, FailedReRegistrationLeavesTheEarlierOneAsItWas) {
    ASSERT_HR(S_OK, RegisterServer());
    const Registry good = Now();
    for (Counted counted : kEveryKind) {
        const size_t steps = FaultEachStep(
            counted, [] {}, [this] { return RegisterServer(); }, good);
        RecordProperty(counted == Counted::Closes ? "closes" : "steps", static_cast<int>(steps));
    }
}

TEST_F(RegistrationFaultTest, FirstInstallForTheUserIsCompleteOrLeavesNothing) {
    ASSERT_HR(S_OK, Install(TRUE));
    const Registry good = Now();
    for (Counted counted : kEveryKind) {
        const size_t steps = FaultEachStep(
            counted, [this] { Clear(); }, [this] { return Install(TRUE); }, good);
        RecordProperty(counted == Counted::Closes ? "closes" : "steps", static_cast<int>(steps));
    }
}

TEST_F(RegistrationFaultTest, FailedReInstallForTheUserLeavesTheEarlierOneAsItWas) {
    ASSERT_HR(S_OK, Install(TRUE));
    const Registry good = Now();
    for (Counted counted : kEveryKind) {
        const size_t steps = FaultEachStep(
            counted, [] {}, [this] { return Install(TRUE); }, good);
        RecordProperty(counted == Counted::Closes ? "closes" : "steps", static_cast<int>(steps));
    }
}

// Removal stops at its first failure and what it deleted stays deleted; a removal that
// answers S_OK has removed everything.
TEST_F(RegistrationFaultTest, RemovalThatAnswersSuccessHasRemovedEverything) {
    ASSERT_HR(S_OK, RegisterServer());
    ASSERT_HR(S_OK, UnregisterServer());
    const Registry removed = Now();
    for (Counted counted : kEveryKind) {
        for (size_t step = 1;; ++step) {
            ASSERT_HR(S_OK, RegisterServer());
            Arm(counted, step);
            const HRESULT hr = UnregisterServer();
            m_watch.Disarm();
            SCOPED_TRACE(std::string(counted == Counted::Closes ? "RegCloseKey" : "registry call") +
                         " fault at step " + std::to_string(step));
            if (SUCCEEDED(hr)) {
                EXPECT_EQ(removed, Now());
            }
            if (!m_watch.Failed()) break;
            Clear();
        }
    }
}

// ---------------------------------------------------------------------------------------
// Side by side: the module's build of the other bitness registered beside this one, in
// the real classes of a prefix made for it (the CMake rule names the other build's file
// in RYNAPI_OTHER_BITNESS_DLL; without it these tests skip).

constexpr bool kThisBuildIs64Bit = sizeof(void*) == 8;
constexpr REGSAM kThisView = kThisBuildIs64Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
constexpr REGSAM kOtherView = kThisBuildIs64Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

// The trees of Now(), in order.
enum SideBySideTree { kThisClass, kOtherClass, kTypeLibrary, kThisInterface, kOtherInterface };

// What `view`'s machine-wide classes hold below `subkey`: the key is opened in one call
// with the view's flag (a 32-bit process's relative open below the 64-bit view's
// Software\Classes lands in its own view again under Wine: docs/platform.md).
Lines ClassesTree(REGSAM view, const wchar_t* subkey) {
    UniqueHkey key;
    const std::wstring path = std::wstring(L"Software\\Classes\\") + subkey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS)
        return {};
    return DescribeTree(key.get());
}

class SideBySideRemovalFaultTest : public LibraryFaultTest {
protected:
    void SetUp() override {
        const char* other = std::getenv("RYNAPI_OTHER_BITNESS_DLL");
        if (other == nullptr) GTEST_SKIP() << "no build of the other bitness to register beside this one";
        LibraryFaultTest::SetUp();
        m_otherDll = WindowsPath(other);
        ASSERT_EQ(0u, OtherRegsvr32(false)) << "regsvr32 of the other bitness";
    }
    void TearDown() override {
        if (m_otherDll.empty()) return;
        (void)UnregisterServer();
        (void)OtherRegsvr32(true);
    }

    // This build's class, the other build's, the type library's entries (one set that
    // both views share) and the interface's key in each view.
    Registry Now() const override {
        return {{ClassesTree(kThisView, kClassKey), ClassesTree(kOtherView, kClassKey),
                 ClassesTree(kThisView, kTypeLibKey), ClassesTree(kThisView, kInterfaceKey),
                 ClassesTree(kOtherView, kInterfaceKey)}};
    }

    // The other build registered (or removed) by the regsvr32 of its bitness; its exit code.
    DWORD OtherRegsvr32(bool bUnregister) const {
        wchar_t folder[MAX_PATH] = {};
        std::wstring program;
        if (kThisBuildIs64Bit) {
            EXPECT_NE(0u, GetSystemWow64DirectoryW(folder, MAX_PATH));
            program = std::wstring(folder) + L"\\regsvr32.exe";
        } else {
            // From a 32-bit process the 64-bit system folder is reached as Sysnative.
            EXPECT_NE(0u, GetWindowsDirectoryW(folder, MAX_PATH));
            program = std::wstring(folder) + L"\\Sysnative\\regsvr32.exe";
        }
        std::wstring line = QuoteArgument(program) + L" /s";
        if (bUnregister) line += L" /u";
        const ChildResult r = RunChild(line + L" " + QuoteArgument(m_otherDll));
        EXPECT_TRUE(r.started) << "CreateProcessW: " << r.startError;
        return r.exitCode;
    }

    std::wstring m_otherDll;
};

// This build is removed while the other stays, with a fault at each step: a removal that
// answers S_OK has removed this build's class alone and handed the type library's shared
// entries to the other build's file; one that fails has removed part of this build's
// class at most, and left the other build's class and the shared entries as they were.
// (A check of the other view that fails may not be taken for "no other build": the
// shared entries would go, and with them the other build's late binding.)
TEST_F(SideBySideRemovalFaultTest, RemovalKeepsWhatTheOtherBuildNeeds) {
    ASSERT_HR(S_OK, RegisterServer());
    ASSERT_HR(S_OK, UnregisterServer());
    const Registry good = Now();
    ASSERT_EQ(Lines{}, good.trees[kThisClass]);
    ASSERT_EQ(ClassEntries(m_otherDll), good.trees[kOtherClass]);
    ASSERT_NE(Lines{}, good.trees[kTypeLibrary]);

    const auto partOfThisClassAtMost = [](const Registry& before, const Registry& after) {
        for (size_t tree = kOtherClass; tree < before.trees.size(); ++tree) {
            SCOPED_TRACE("tree " + std::to_string(tree));
            EXPECT_EQ(before.trees[tree], after.trees[tree]);
        }
        const Lines& was = before.trees[kThisClass];
        for (const std::string& line : after.trees[kThisClass]) {
            EXPECT_NE(was.end(), std::find(was.begin(), was.end(), line)) << "made by the removal: " << line;
        }
    };
    for (Counted counted : kEveryKind) {
        // Registered after the other build, so that its file is the one the shared
        // entries name, and a removal must hand them over.
        const size_t steps = FaultEachStep(
            counted, [this] { ASSERT_HR(S_OK, RegisterServer()); }, [this] { return UnregisterServer(); },
            good, partOfThisClassAtMost);
        RecordProperty(counted == Counted::Closes ? "closes" : "steps", static_cast<int>(steps));
    }
}

}  // namespace
}  // namespace rynapi::test
