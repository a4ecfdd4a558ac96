// The registration entry points of the library, called by regsvr32 and installers, and
// the module object's registration steps, which hand the module's facts to the
// registration sequences.
#include <windows.h>

#include <atomic>

#include "common/error_macros.h"
#include "common/hresult.h"
#include "registration/per_user_registration.h"
#include "registration/registration_driver.h"
#include "registration/registration_journal.h"
#include "registration/registration_lock.h"
#include "server/module.h"
#include "server/object_map.h"

namespace rynapi {

namespace {

// The platform's thread-local slot that holds the journal of the install running on each
// thread: every script run of that install notes its changes there, so that a failed
// install can take them back, and installs on other threads keep journals of their own.
// The slot is taken at the first install and given back when the module is unloaded (a
// thread_local would cost the process a slot at every load that is never given back).
class InstallJournalSlot {
public:
    constexpr InstallJournalSlot() noexcept = default;
    InstallJournalSlot(const InstallJournalSlot&) = delete;
    InstallJournalSlot& operator=(const InstallJournalSlot&) = delete;
    ~InstallJournalSlot() {
        const DWORD index = m_index.load(std::memory_order_acquire);
        if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
    }

    // The slot, taken on first use; TLS_OUT_OF_INDEXES, with the last error set, when the
    // process has none left.
    DWORD Take() noexcept {
        DWORD index = m_index.load(std::memory_order_acquire);
        if (index != TLS_OUT_OF_INDEXES) return index;
        const DWORD taken = TlsAlloc();
        if (taken == TLS_OUT_OF_INDEXES) return taken;
        if (m_index.compare_exchange_strong(index, taken, std::memory_order_acq_rel)) return taken;
        TlsFree(taken);  // another thread's first install took one meanwhile
        return index;
    }

    // The calling thread's install journal; null outside an install.
    RegistrationJournal* Current() const noexcept {
        const DWORD index = m_index.load(std::memory_order_acquire);
        if (index == TLS_OUT_OF_INDEXES) return nullptr;
        return static_cast<RegistrationJournal*>(TlsGetValue(index));
    }

private:
    std::atomic<DWORD> m_index{TLS_OUT_OF_INDEXES};
};

InstallJournalSlot s_installJournalSlot;

// Makes a journal the calling thread's install journal until the scope ends; an install
// inside an install on the same thread has its own, and the outer one gets its own back.
class InstallJournalScope {
public:
    InstallJournalScope() noexcept = default;
    InstallJournalScope(const InstallJournalScope&) = delete;
    InstallJournalScope& operator=(const InstallJournalScope&) = delete;
    ~InstallJournalScope() {
        if (m_index != TLS_OUT_OF_INDEXES) TlsSetValue(m_index, m_pSaved);
    }

    // Fails only when the process has no thread-local slot left.
    HRESULT Enter(RegistrationJournal& journal) noexcept {
        const DWORD index = s_installJournalSlot.Take();
        if (index == TLS_OUT_OF_INDEXES) return HResultFromLastError();
        RegistrationJournal* const pSaved = s_installJournalSlot.Current();
        if (!TlsSetValue(index, &journal)) return HResultFromLastError();
        m_index = index;
        m_pSaved = pSaved;
        return S_OK;
    }

private:
    DWORD m_index = TLS_OUT_OF_INDEXES;
    RegistrationJournal* m_pSaved = nullptr;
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
        s_installJournalSlot.Current(),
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

// Each export runs under the registration lock (registration_lock.h): registrations of
// the library on the machine run one after the other, so that each one's result describes
// the state it left. A lock that cannot be had is the export's failure, and nothing is
// changed then.

// Registers the class and the type library, machine-wide or, once DllInstall has been
// called with "user" in this process, for the current user.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() noexcept {
    rynapi::RegistrationLock lock;
    RETURN_IF_FAILED(lock.Acquire());
    return rynapi::ModuleObject.ApplyRegistration(true);
}

// Removes what DllRegisterServer wrote.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() noexcept {
    rynapi::RegistrationLock lock;
    RETURN_IF_FAILED(lock.Acquire());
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
    rynapi::RegistrationLock lock;
    RETURN_IF_FAILED(lock.Acquire());
    rynapi::CrynapiModule& module = rynapi::ModuleObject;
    if (!bInstall) return module.RemoveRegistration(true);
    rynapi::RegistrationJournal journal;
    HRESULT hr;
    {
        rynapi::InstallJournalScope scope;
        hr = scope.Enter(journal);
        if (FAILED(hr)) return hr;
        hr = module.ApplyRegistration(true);
    }
    if (SUCCEEDED(hr)) return hr;
    // Taking back has no result of its own: the registration's failure is the answer.
    journal.TakeBackTo(0);
    return hr;
}
