// The registration lock against the platform's own lock calls and, through the stand-in
// of scripted_lock_failure.h, against each of them failing and against a platform that
// has private namespaces (Wine has none: the lock then takes its mutex of the global
// namespace, which is what these tests see without the stand-in).
#include "registration/registration_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/unique_resource.h"
#include "scripted_lock_failure.h"
#include "support/hresult_printer.h"
#include "support/per_user_scope.h"

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() noexcept;
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) noexcept;

namespace rynapi::test {
namespace {

using Scope = RegistrationScope;

const char* ScopeName(Scope scope) { return scope == Scope::kMachine ? "machine-wide" : "per user"; }

// The stand-in for private namespaces, on for one test.
class NamespaceStandIn {
public:
    explicit NamespaceStandIn(bool bOn) : m_on(bOn) { StandInForPrivateNamespacesForTesting(bOn); }
    NamespaceStandIn(const NamespaceStandIn&) = delete;
    NamespaceStandIn& operator=(const NamespaceStandIn&) = delete;
    ~NamespaceStandIn() { StandInForPrivateNamespacesForTesting(false); }
    const char* What() const {
        return m_on ? "private namespaces (stand-in)" : "the platform's (no private namespaces)";
    }

private:
    bool m_on;
};

// The lock of `scope` taken on a thread of its own, and held there until Release. (Events,
// not std::promise: the clang build's C++ runtime has no std::call_once for it.)
class HeldElsewhere {
public:
    explicit HeldElsewhere(Scope scope)
        : m_thread([this, scope] {
              RegistrationLock lock;
              m_answer = lock.Acquire(scope);
              SetEvent(m_answered.get());
              WaitForSingleObject(m_release.get(), INFINITE);
          }) {}
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;
    ~HeldElsewhere() { Release(); }

    // Whether Acquire has answered within dwMilliseconds.
    bool AnsweredWithin(DWORD dwMilliseconds) {
        return WaitForSingleObject(m_answered.get(), dwMilliseconds) == WAIT_OBJECT_0;
    }
    HRESULT Answer() const { return m_answer.load(); }
    void Release() {
        if (!m_thread.joinable()) return;
        SetEvent(m_release.get());
        m_thread.join();
    }

private:
    UniqueHandle m_answered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle m_release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<HRESULT> m_answer{E_UNEXPECTED};
    std::thread m_thread;
};

constexpr DWORD kBlockedMilliseconds = 300;
constexpr DWORD kAnsweredMilliseconds = 30 * 1000;

// Every way the lock can fail answers a failure, E_FAIL where the platform gives no error,
// and leaves nothing held: the next Acquire succeeds at once.
TEST(RegistrationLockTest, EveryFailurePathAnswersAFailure) {
    struct Case {
        const char* what;
        LockCall call;
        DWORD lastError;
        DWORD waitAnswer;
        HRESULT expected;
        bool bNamespacesOnly;  // a call made only where the platform has private namespaces
        bool bHeldMeanwhile;   // the scope's namespace exists already, so the lock opens it
    };
    const Case cases[] = {
        {"the SID, no error", LockCall::kReadSid, 0, 0, E_FAIL, false, false},
        {"the SID, access denied", LockCall::kReadSid, ERROR_ACCESS_DENIED, 0,
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), false, false},
        {"the access rules, no error", LockCall::kConvertRules, 0, 0, E_FAIL, false, false},
        {"the access rules, no memory", LockCall::kConvertRules, ERROR_NOT_ENOUGH_MEMORY, 0,
         HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), false, false},
        {"the boundary, no memory", LockCall::kCreateBoundary, ERROR_NOT_ENOUGH_MEMORY, 0,
         HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), false, false},
        {"the boundary's SID, no error", LockCall::kAddSid, 0, 0, E_FAIL, true, false},
        {"the boundary's SID, no memory", LockCall::kAddSid, ERROR_NOT_ENOUGH_MEMORY, 0,
         HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), true, false},
        {"the namespace, no error", LockCall::kCreateNamespace, 0, 0, E_FAIL, true, false},
        {"the namespace, access denied", LockCall::kCreateNamespace, ERROR_ACCESS_DENIED, 0,
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), true, false},
        {"opening the namespace, no error", LockCall::kOpenNamespace, 0, 0, E_FAIL, true, true},
        {"opening the namespace, access denied", LockCall::kOpenNamespace, ERROR_ACCESS_DENIED, 0,
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), true, true},
        {"the mutex, no error", LockCall::kCreateMutex, 0, 0, E_FAIL, false, false},
        {"the mutex, another kind of object of its name", LockCall::kCreateMutex, ERROR_INVALID_HANDLE, 0,
         HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), false, false},
        {"the wait fails, no error", LockCall::kWait, 0, WAIT_FAILED, E_FAIL, false, false},
        {"the wait fails, access denied", LockCall::kWait, ERROR_ACCESS_DENIED, WAIT_FAILED,
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), false, false},
        {"the wait answers WAIT_IO_COMPLETION", LockCall::kWait, 0, WAIT_IO_COMPLETION, E_FAIL, false, false},
        {"the wait answers something else", LockCall::kWait, 0, 0x1234, E_FAIL, false, false},
        {"the wait times out", LockCall::kWait, 0, WAIT_TIMEOUT, HRESULT_FROM_WIN32(WAIT_TIMEOUT), false,
         false},
    };
    for (bool bNamespaces : {false, true}) {
        NamespaceStandIn standIn(bNamespaces);
        SCOPED_TRACE(standIn.What());
        for (Scope scope : {Scope::kMachine, Scope::kUser}) {
            SCOPED_TRACE(ScopeName(scope));
            for (const Case& c : cases) {
                if (c.bNamespacesOnly && !bNamespaces) continue;
                SCOPED_TRACE(c.what);
                RegistrationLock held;
                if (c.bHeldMeanwhile) {
                    ASSERT_HR(S_OK, held.Acquire(scope));
                }
                const int made = LockCallCountForTesting(c.call);
                ScriptRegistrationLockFailureForTesting(c.call, c.lastError, c.waitAnswer);
                {
                    RegistrationLock lock;
                    EXPECT_HR(c.expected, lock.Acquire(scope));
                }
                EXPECT_EQ(made + 1, LockCallCountForTesting(c.call)) << "the call was not made";
                RegistrationLock next;
                EXPECT_HR(S_OK, next.Acquire(scope));
            }
        }
    }
}

// A lock that cannot be had is the export's answer.
TEST(RegistrationLockTest, TheExportsAnswerTheLocksFailure) {
    PerUserScope machineWide(false);
    ScriptRegistrationLockFailureForTesting(LockCall::kCreateMutex, 0);
    EXPECT_HR(E_FAIL, DllRegisterServer());
    ScriptRegistrationLockFailureForTesting(LockCall::kWait, 0, WAIT_IO_COMPLETION);
    EXPECT_HR(E_FAIL, DllInstall(TRUE, L"user"));
    ScriptRegistrationLockFailureForTesting(LockCall::kReadSid, ERROR_ACCESS_DENIED);
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), DllInstall(FALSE, L"user"));
}

// Wine's CreateBoundaryDescriptorW answers null and leaves no error: the platform has no
// private namespaces, and the lock is the mutex of the global namespace instead.
TEST(RegistrationLockTest, ABoundaryThatThePlatformCannotMakeMeansNoPrivateNamespaces) {
    for (bool bNamespaces : {false, true}) {
        NamespaceStandIn standIn(bNamespaces);
        SCOPED_TRACE(standIn.What());
        for (Scope scope : {Scope::kMachine, Scope::kUser}) {
            SCOPED_TRACE(ScopeName(scope));
            if (bNamespaces) ScriptRegistrationLockFailureForTesting(LockCall::kCreateBoundary, 0);
            const int namespaces = LockCallCountForTesting(LockCall::kCreateNamespace);
            RegistrationLock lock;
            EXPECT_HR(S_OK, lock.Acquire(scope));
            EXPECT_EQ(namespaces, LockCallCountForTesting(LockCall::kCreateNamespace));
        }
    }
}

// Registrations of one scope wait for each other, from any thread; the machine-wide ones
// and the user's never wait for each other. With private namespaces, the second comes in
// by opening the namespace that the first made.
TEST(RegistrationLockTest, OneScopeAtATimeAndTheScopesApart) {
    for (bool bNamespaces : {false, true}) {
        NamespaceStandIn standIn(bNamespaces);
        SCOPED_TRACE(standIn.What());
        for (Scope scope : {Scope::kMachine, Scope::kUser}) {
            SCOPED_TRACE(ScopeName(scope));
            const Scope other = scope == Scope::kMachine ? Scope::kUser : Scope::kMachine;
            HeldElsewhere holder(scope);
            ASSERT_TRUE(holder.AnsweredWithin(kAnsweredMilliseconds));
            ASSERT_HR(S_OK, holder.Answer());

            HeldElsewhere otherScope(other);
            ASSERT_TRUE(otherScope.AnsweredWithin(kAnsweredMilliseconds)) << "the other scope waited";
            EXPECT_HR(S_OK, otherScope.Answer());
            otherScope.Release();

            const int opened = LockCallCountForTesting(LockCall::kOpenNamespace);
            HeldElsewhere sameScope(scope);
            EXPECT_FALSE(sameScope.AnsweredWithin(kBlockedMilliseconds)) << "the same scope did not wait";
            holder.Release();
            ASSERT_TRUE(sameScope.AnsweredWithin(kAnsweredMilliseconds));
            EXPECT_HR(S_OK, sameScope.Answer());
            sameScope.Release();
            if (bNamespaces) {
                EXPECT_LT(opened, LockCallCountForTesting(LockCall::kOpenNamespace));
            }
        }
    }
}

}  // namespace
}  // namespace rynapi::test
