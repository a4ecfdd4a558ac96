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

// What the registration running on a thread hands every step of it: its scope, which it
// keeps whatever another thread's DllInstall turns on meanwhile, and the journal of an
// install (null otherwise), where every script run notes its changes so that a failed
// install can take them back.
struct RegistrationContext {
    RegistrationScope scope;
    RegistrationJournal* journal;
};

// The platform's thread-local slot that holds the context of the registration running on
// each thread: registrations on other threads have contexts of their own. The slot is
// taken at the first registration and given back when the module is unloaded (a
// thread_local would cost the process a slot at every load that is never given back).
class RegistrationContextSlot {
public:
    constexpr RegistrationContextSlot() noexcept = default;
    RegistrationContextSlot(const RegistrationContextSlot&) = delete;
    RegistrationContextSlot& operator=(const RegistrationContextSlot&) = delete;
    ~RegistrationContextSlot() {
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
        TlsFree(taken);  // another thread's first registration took one meanwhile
        return index;
    }

    // The calling thread's registration context; null outside a registration.
    RegistrationContext* Current() const noexcept {
        const DWORD index = m_index.load(std::memory_order_acquire);
        if (index == TLS_OUT_OF_INDEXES) return nullptr;
        return static_cast<RegistrationContext*>(TlsGetValue(index));
    }

private:
    std::atomic<DWORD> m_index{TLS_OUT_OF_INDEXES};
};

RegistrationContextSlot s_contextSlot;

// Makes a context the calling thread's until the scope ends; a registration inside a
// registration on the same thread has its own, and the outer one gets its own back.
class RegistrationContextScope {
public:
    RegistrationContextScope() noexcept = default;
    RegistrationContextScope(const RegistrationContextScope&) = delete;
    RegistrationContextScope& operator=(const RegistrationContextScope&) = delete;
    ~RegistrationContextScope() {
        if (m_index != TLS_OUT_OF_INDEXES) TlsSetValue(m_index, m_pSaved);
    }

    // Fails only when the process has no thread-local slot left.
    HRESULT Enter(RegistrationContext& context) noexcept {
        const DWORD index = s_contextSlot.Take();
        if (index == TLS_OUT_OF_INDEXES) return HResultFromLastFailure();
        RegistrationContext* const pSaved = s_contextSlot.Current();
        if (!TlsSetValue(index, &context)) return HResultFromLastFailure();
        m_index = index;
        m_pSaved = pSaved;
        return S_OK;
    }

private:
    DWORD m_index = TLS_OUT_OF_INDEXES;
    RegistrationContext* m_pSaved = nullptr;
};

// Runs `run` as a registration of the scope: under the scope's lock, with the scope and
// the journal (may be null) handed to each of its steps. A lock that cannot be had is the
// registration's failure, and nothing is changed then.
template <class Run>
HRESULT RunRegistration(RegistrationScope scope, RegistrationJournal* pJournal, Run run) noexcept {
    RegistrationLock lock;
    RETURN_IF_FAILED(lock.Acquire(scope));
    RegistrationContext context{scope, pJournal};
    RegistrationContextScope entered;
    RETURN_IF_FAILED(entered.Enter(context));
    return run();
}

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
    const RegistrationContext* const context = s_contextSlot.Current();
    return ModuleRegistrationRecord{
        ModuleInstance,
        ObjectMapRecord.TypeLibInstance,
        static_cast<size_t>(ObjectMapRecord.ObjectMapEnd - ObjectMapRecord.ObjectMapBegin),
        &ClassRowOfSlot,
        &AddCurrentModuleReplacements,
        context != nullptr ? context->journal : nullptr,
        context != nullptr ? context->scope : ProcessRegistrationScope(),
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

// Each export runs as one registration (RunRegistration): registrations of the library
// in one scope run one after the other, so that each one's result describes the state it
// left.

// Registers the class and the type library, machine-wide or, once DllInstall has been
// called with "user" in this process, for the current user.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() noexcept {
    return rynapi::RunRegistration(rynapi::ProcessRegistrationScope(), nullptr,
                                   [] { return rynapi::ModuleObject.ApplyRegistration(true); });
}

// Removes what DllRegisterServer wrote.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() noexcept {
    return rynapi::RunRegistration(rynapi::ProcessRegistrationScope(), nullptr,
                                   [] { return rynapi::ModuleObject.RemoveRegistration(true); });
}

// bInstall registers, else removes. The command "user" (in any case, with nothing after
// it) makes this and every later registration of the process per user. A registration
// that fails is taken back, and its failure returned: every change it made is undone,
// and what stood before it, an earlier install included, stays as it was.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) noexcept {
    const bool bUser = pszCmdLine != nullptr && _wcsnicmp(pszCmdLine, L"user", 5) == 0;
    if (bUser) rynapi::PerUserRegistration = true;
    const rynapi::RegistrationScope scope =
        bUser ? rynapi::RegistrationScope::kUser : rynapi::ProcessRegistrationScope();
    rynapi::CrynapiModule& module = rynapi::ModuleObject;
    if (!bInstall)
        return rynapi::RunRegistration(scope, nullptr, [&] { return module.RemoveRegistration(true); });
    rynapi::RegistrationJournal journal;
    return rynapi::RunRegistration(scope, &journal, [&] {
        const HRESULT hr = module.ApplyRegistration(true);
        if (SUCCEEDED(hr)) return hr;
        return rynapi::RollBackAnswer(hr, journal.TakeBackTo(0));
    });
}
