// The registration entry points of the library, called by regsvr32 and installers, and
// the module object's registration steps, which hand the module's facts to the
// registration sequences.
#include <windows.h>

#include <atomic>
#include <utility>

#include "registration/per_user_registration.h"
#include "registration/registration_driver.h"
#include "registration/registration_journal.h"
#include "server/module.h"
#include "server/object_map.h"

namespace rynapi {

namespace {

// The install in progress: the thread that runs it and its journal. Every script run of
// that thread's registration notes its changes there, so that a failed install can take
// them back; a registration on any other thread meanwhile keeps a journal per script run,
// as outside an install. Only the thread that holds the claim reads or writes the
// journal. (Plain statics with constant initial values: nothing of it is set up at load or
// left behind at unload, as a thread_local would be.)
std::atomic<DWORD> s_installThread{0};
RegistrationJournal* s_pInstallJournal = nullptr;

// The journal that a script run on the calling thread notes its changes in, or null.
RegistrationJournal* InstallJournalOfThisThread() noexcept {
    return s_installThread.load(std::memory_order_acquire) == GetCurrentThreadId() ? s_pInstallJournal : nullptr;
}

// Makes journal the install journal of the calling thread for the scope's lifetime,
// unless another thread's install holds the claim (this install then runs without one).
// An install inside an install on the same thread has its own journal, and the outer one
// gets its own back at the end.
class InstallJournalScope {
public:
    explicit InstallJournalScope(RegistrationJournal& journal) noexcept {
        const DWORD self = GetCurrentThreadId();
        DWORD none = 0;
        if (s_installThread.load(std::memory_order_acquire) == self) {
            m_pSaved = std::exchange(s_pInstallJournal, &journal);
            m_bNested = true;
        } else if (s_installThread.compare_exchange_strong(none, self, std::memory_order_acq_rel)) {
            s_pInstallJournal = &journal;
            m_bClaimed = true;
        }
    }
    InstallJournalScope(const InstallJournalScope&) = delete;
    InstallJournalScope& operator=(const InstallJournalScope&) = delete;
    ~InstallJournalScope() {
        if (m_bNested) {
            s_pInstallJournal = m_pSaved;
        } else if (m_bClaimed) {
            s_pInstallJournal = nullptr;
            s_installThread.store(0, std::memory_order_release);
        }
    }

private:
    RegistrationJournal* m_pSaved = nullptr;
    bool m_bNested = false;
    bool m_bClaimed = false;
};

bool ClassRowOfSlot(size_t nSlot, ClassRegistrationRow* pRow) noexcept {
    const ObjectMapEntry* entry = ObjectMapRecord.ObjectMapBegin[nSlot];
    if (entry == nullptr) return false;
    *pRow = ClassRegistrationRow{entry->ClassId, entry->UpdateClassRegistration, entry->GetClassCategories};
    return true;
}

HRESULT AddCurrentModuleReplacements(IScriptRegistrar* pRegistrar) noexcept {
    return CurrentModule->AddCommonRegistryReplacements(pRegistrar);
}

// The library's file, its type library and the classes of its object map.
ModuleRegistrationRecord RegistrationRecord() noexcept {
    return ModuleRegistrationRecord{
        ModuleInstance,
        ObjectMapRecord.TypeLibInstance,
        static_cast<size_t>(ObjectMapRecord.ObjectMapEnd - ObjectMapRecord.ObjectMapBegin),
        &ClassRowOfSlot,
        &AddCurrentModuleReplacements,
        InstallJournalOfThisThread(),
    };
}

}  // namespace

HRESULT CrynapiModule::AddCommonRegistryReplacements(IScriptRegistrar* pRegistrar) noexcept {
    return AddApplicationIdReplacement(pRegistrar);
}

HRESULT CrynapiModule::ApplyRegistration(bool bRegisterTypeLibrary) noexcept {
    return rynapi::ApplyModuleRegistration(RegistrationRecord(), bRegisterTypeLibrary);
}

HRESULT CrynapiModule::RemoveRegistration(bool bUnregisterTypeLibrary) noexcept {
    return rynapi::RemoveModuleRegistration(RegistrationRecord(), bUnregisterTypeLibrary);
}

HRESULT CrynapiModule::RunModuleScript(UINT nResourceId, bool bRegister,
                                       const ReplacementEntry* pReplacements) noexcept {
    return rynapi::ApplyModuleScript(RegistrationRecord(), nResourceId, bRegister, pReplacements);
}

}  // namespace rynapi

// Registers the class and the type library, machine-wide or, once DllInstall has been
// called with "user" in this process, for the current user.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() noexcept {
    return rynapi::ModuleObject.ApplyRegistration(true);
}

// Removes what DllRegisterServer wrote.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() noexcept {
    return rynapi::ModuleObject.RemoveRegistration(true);
}

// bInstall registers, else removes. The command "user" (in any case, with nothing after
// it) makes this and every later registration of the process per user. A registration
// that fails is taken back, and its failure returned: every change it made is undone,
// and what stood before it, an earlier install included, stays as it was.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) noexcept {
    if (pszCmdLine != nullptr && _wcsnicmp(pszCmdLine, L"user", 5) == 0) {
        rynapi::PerUserRegistration = true;
    }
    rynapi::CrynapiModule& module = rynapi::ModuleObject;
    if (!bInstall) return module.RemoveRegistration(true);
    rynapi::RegistrationJournal journal;
    HRESULT hr;
    {
        rynapi::InstallJournalScope scope(journal);
        hr = module.ApplyRegistration(true);
    }
    if (SUCCEEDED(hr)) return hr;
    // Taking back has no result of its own: the registration's failure is the answer.
    journal.TakeBackTo(0);
    return hr;
}
