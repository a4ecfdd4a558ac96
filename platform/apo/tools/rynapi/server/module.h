// The module-level records of the library: the module object, the object-map record
// (object_map.h) and the process-wide values beside them. Each exists once, as a static
// constructed at load (the object-map record first) and terminated at unload in the
// reverse order. A terminated record is never destroyed: its storage, virtual-table
// pointer and LockCount stay valid until the process ends (LastingRecord).
#pragma once

#include <atomic>

#include <windows.h>
#include <unknwn.h>

#include "common/unique_resource.h"
#include "server/object_map.h"

namespace rynapi {

// What registration hands the module's AddCommonRegistryReplacements and RunModuleScript.
struct IScriptRegistrar;
struct ReplacementEntry;

// A clean-up function run at unload, with its pointer-sized argument.
using TermFunction = void (*)(DWORD_PTR dwArgument);

// Owns a node of the term-function list, and through it every older node; a node's
// memory comes from the task allocator.
struct TermFunctionNode;
struct TermFunctionNodeTraits {
    static constexpr TermFunctionNode* Empty() noexcept { return nullptr; }
    static void Close(TermFunctionNode* pNode) noexcept;
};
using TermFunctionList = UniqueResource<TermFunctionNode*, TermFunctionNodeTraits>;

// One node of the term-function list, newest first.
struct TermFunctionNode {
    TermFunction pFunction;
    DWORD_PTR dwArgument;
    TermFunctionList pNext;  // the next, older node
};

// The module's data, behind the module object's virtual-table pointer.
struct ModuleRecord {
    UINT cbSize;                      // the record's size once constructed; 0 otherwise
    std::atomic<LONG> LockCount;      // objects and server locks outstanding
    TermFunctionList TermFunctions;   // newest first; empty when null
    CRITICAL_SECTION StaticDataLock;  // recursive; term functions and lazily built statics
};

// Adds a term function under StaticDataLock (which may already be held by the caller).
// S_OK; E_INVALIDARG for a null module; E_OUTOFMEMORY (list unchanged).
HRESULT AddTermFunction(ModuleRecord* pModule, TermFunction pFunction, DWORD_PTR dwArgument) noexcept;
// Runs every term function, newest first, frees the nodes and empties the list. No lock.
void RunTermFunctions(ModuleRecord* pModule) noexcept;

class CrynapiModule;
// The one module object; set first thing in its construction, never cleared.
extern CrynapiModule* CurrentModule;
// Set when a record's lock could not be initialised; the entry point then refuses the load.
extern bool ModuleInitFailed;

// The module's record and the order of its virtual operations: the deleting destructor,
// Lock, Unlock, GetLockCount, AddCommonRegistryReplacements.
class CModuleBase : public ModuleRecord {
public:
    CModuleBase(const CModuleBase&) = delete;
    CModuleBase& operator=(const CModuleBase&) = delete;
    virtual ~CModuleBase() = default;

    // Atomic increment and decrement of LockCount; each returns the new value. No lower bound.
    virtual LONG Lock() noexcept = 0;
    virtual LONG Unlock() noexcept = 0;
    // A plain read of LockCount.
    virtual LONG GetLockCount() noexcept = 0;
    // Defines the replacements that every script run of the module gets; the registrar's
    // result.
    virtual HRESULT AddCommonRegistryReplacements(IScriptRegistrar* pRegistrar) noexcept = 0;

protected:
    // Clears the record: the lock storage, the list, the size word and LockCount.
    CModuleBase() noexcept;
    // Initialises StaticDataLock: the size word on success, ModuleInitFailed otherwise.
    void InitializeStaticData() noexcept;
    // Once constructed: runs the term functions, deletes StaticDataLock, clears the size word.
    void TerminateStaticData() noexcept;
};

// The static storage of a module record that its unload terminates but never destroys:
// the record is constructed at load and Terminate() runs where its destructor would.
// A reference that a client keeps past the module's unload (a class object released in
// another module's DLL_PROCESS_DETACH, or by the process's last clean-up) then still
// reaches a live virtual table, and its Lock or Unlock is the plain atomic change of a
// count that nothing destroys. A destroyed record would be no object at all: GCC's
// unoptimised builds put the abstract base's virtual table back, whose Unlock slot is
// null there.
template <class T>
union LastingRecord {
    LastingRecord() noexcept : Object() {}
    ~LastingRecord() { Object.Terminate(); }
    LastingRecord(const LastingRecord&) = delete;
    LastingRecord& operator=(const LastingRecord&) = delete;

    T Object;
};

// The lock count and the static data of the module T.
template <class T>
class CModuleT : public CModuleBase {
public:
    LONG Lock() noexcept override { return LockCount.fetch_add(1) + 1; }
    LONG Unlock() noexcept override { return LockCount.fetch_sub(1) - 1; }
    LONG GetLockCount() noexcept override { return LockCount.load(std::memory_order_relaxed); }

protected:
    // CurrentModule is this module before its lock is initialised.
    CModuleT() noexcept {
        CurrentModule = static_cast<T*>(this);
        InitializeStaticData();
    }
};

// A module that is a DLL: its classes' start and stop hooks around the module's own
// lifetime, and the work of its DllCanUnloadNow and DllGetClassObject.
template <class T>
class CDllModuleT : public CModuleT<T> {
public:
    // S_OK when GetLockCount yields 0; S_FALSE for any other value, negative ones too.
    HRESULT DllCanUnloadNow() noexcept { return this->GetLockCount() == 0 ? S_OK : S_FALSE; }
    // The object map's class object; see GetClassObjectFromMap.
    HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept {
        return GetClassObjectFromMap(&ObjectMapRecord, rclsid, riid, ppv);
    }

    // The module's shut-down, at unload (LastingRecord): the hooks with false, whether or
    // not the lock was initialised, then the static data. Lock, Unlock and GetLockCount
    // still work afterwards.
    void Terminate() noexcept {
        CallClassMain(ObjectMapRecord, false);
        this->TerminateStaticData();
    }

protected:
    // The hooks run with true once the module is constructed.
    CDllModuleT() noexcept { CallClassMain(ObjectMapRecord, true); }
};

// The module object.
class CrynapiModule : public CDllModuleT<CrynapiModule> {
public:
    CrynapiModule() noexcept = default;

    // Defines "APPID" (the library's application identifier) in the registrar and returns
    // the result of that call; E_POINTER for a null registrar.
    HRESULT AddCommonRegistryReplacements(IScriptRegistrar* pRegistrar) noexcept override;

    // The registration sequences behind the registration exports, run over this module's
    // facts: the module script, then each class's script and categories, then the type
    // library; removal in the reverse order. The thread locale is LOCALE_SYSTEM_DEFAULT
    // meanwhile.
    HRESULT ApplyRegistration(bool bRegisterTypeLibrary) noexcept;
    HRESULT RemoveRegistration(bool bUnregisterTypeLibrary) noexcept;
    // Applies (bRegister) or removes the "REGISTRY" script resource nResourceId of this
    // module with the replacements of pReplacements (may be null), "APPID", "Module" and
    // "Module_Raw".
    HRESULT RunModuleScript(UINT nResourceId, bool bRegister, const ReplacementEntry* pReplacements) noexcept;
};

// The library's own instance handle.
extern HINSTANCE ModuleInstance;
// The one module object, which the exported functions use directly.
extern CrynapiModule& ModuleObject;

}  // namespace rynapi
