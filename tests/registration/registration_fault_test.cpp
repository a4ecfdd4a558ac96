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

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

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

// Both roots as text, for one comparison.
struct Registry {
    Lines machine;  // below the key standing for HKEY_CLASSES_ROOT
    Lines user;     // below the key standing for HKEY_CURRENT_USER
    bool operator==(const Registry& other) const { return machine == other.machine && user == other.user; }
};

void PrintTo(const Registry& registry, std::ostream* os) {
    *os << ::testing::PrintToString(registry.machine) << " / " << ::testing::PrintToString(registry.user);
}

// Which calls the steps of a run number: every registry call of the library but
// RegCloseKey, or RegCloseKey's alone (a close fails where a key statement gives up the
// key its block held, among others).
enum class Counted { RegistryCalls, Closes };
const Counted kEveryKind[] = {Counted::RegistryCalls, Counted::Closes};

class RegistrationFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, m_roots.classes());
        ASSERT_NE(nullptr, m_roots.user());
        ASSERT_TRUE(m_dll) << "LoadLibrary: " << m_dll.LoadError();
        ASSERT_TRUE(m_watch.Installed());
    }

    Registry Now() const { return {DescribeTree(m_roots.classes()), DescribeTree(m_roots.user())}; }
    void Clear() {
        RegDeleteTreeW(m_roots.classes(), nullptr);
        RegDeleteTreeW(m_roots.user(), nullptr);
    }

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

    // Runs `run` with a fault at each step in turn, of the calls that `counted` numbers.
    // `prepare` puts in place what stands before each run; afterwards the registry must
    // be `good` after a success and what `prepare` left after a failure. Returns the
    // number of steps.
    size_t FaultEachStep(Counted counted, const std::function<void()>& prepare,
                         const std::function<HRESULT()>& run, const Registry& good) {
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
            // A failure is the fault's own code, unchanged.
            if (FAILED(hr)) {
                EXPECT_HR(kFaultHr, hr);
            }
            EXPECT_EQ(SUCCEEDED(hr) ? good : before, Now()) << "result " << HrText(hr);
        }
        return step - 1;
    }

    ScratchClassesAndUser m_roots;
    // A fresh load per test: the per-user switch lasts as long as the loaded library.
    LoadedServer m_dll{WindowsPath(RYNAPI_DLL_PATH)};
    RegistryCallWatch m_watch{m_dll.Module()};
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

}  // namespace
}  // namespace rynapi::test
