// The module-level records of the library: the module object, the object-map record
// and the process-wide values beside them. Each exists once, as a static constructed at
// load (the object-map record first) and destroyed at unload in the reverse order.
#pragma once

#include <atomic>

#include <windows.h>
#include <comcat.h>
#include <unknwn.h>

#include "registration/script_registrar.h"

namespace rynapi {

// The signature of every creator: context, requested interface, out-parameter.
using CreatorFunction = HRESULT (*)(void* pContext, REFIID riid, void** ppv);
// Registers (true) or unregisters (false) one class.
using UpdateRegistrationFunction = HRESULT (*)(bool bRegister);
// Called with true at start-up and false at shut-down.
using ClassMainFunction = void (*)(bool bStarting);
// A clean-up function run at unload, with its pointer-sized argument.
using TermFunction = void (*)(DWORD_PTR dwArgument);

// One component category of a class: implemented or required, and its identifier.
// A table ends with an entry whose category pointer is null.
struct ClassCategoryEntry {
    int nType;
    const CATID* pCategoryId;
};
using ClassCategoriesFunction = const ClassCategoryEntry* (*)();

// One creatable class of the object map.
struct ObjectMapEntry {
    const CLSID* ClassId;
    UpdateRegistrationFunction UpdateClassRegistration;
    CreatorFunction CreateClassObject;    // null: the entry is never found
    CreatorFunction CreateClassInstance;  // handed to the class object
    // Null until the first request; stored once under ObjectMapLock with release
    // ordering, so that the unlocked first test reads a complete object.
    std::atomic<IUnknown*> CachedClassObject;
    ClassCategoriesFunction GetClassCategories;
    ClassMainFunction ClassMain;
};

// One node of the term-function list, newest first.
struct TermFunctionNode {
    TermFunction pFunction;
    DWORD_PTR dwArgument;
    TermFunctionNode* pNext;
};

// The module's data, behind the module object's virtual-table pointer.
struct ModuleRecord {
    UINT cbSize;                      // the record's size once constructed; 0 otherwise
    std::atomic<LONG> LockCount;      // objects and server locks outstanding
    TermFunctionNode* TermFunctions;  // newest first; null when empty
    CRITICAL_SECTION StaticDataLock;  // recursive; term functions and lazily built statics
};

// Adds a term function under StaticDataLock (which may already be held by the caller).
// S_OK; E_INVALIDARG for a null module; E_OUTOFMEMORY (list unchanged).
HRESULT AddTermFunction(ModuleRecord* pModule, TermFunction pFunction, DWORD_PTR dwArgument) noexcept;
// Runs every term function, newest first, frees the nodes and empties the list. No lock.
void RunTermFunctions(ModuleRecord* pModule) noexcept;

// The module object. Its virtual operations, in slot order: the deleting destructor,
// Lock, Unlock, GetLockCount, AddCommonRegistryReplacements.
class CrynapiModule : public ModuleRecord {
public:
    CrynapiModule() noexcept;
    virtual ~CrynapiModule();
    CrynapiModule(const CrynapiModule&) = delete;
    CrynapiModule& operator=(const CrynapiModule&) = delete;

    // Atomic increment and decrement of LockCount; each returns the new value. No lower bound.
    virtual LONG Lock() noexcept;
    virtual LONG Unlock() noexcept;
    // A plain read of LockCount.
    virtual LONG GetLockCount() noexcept;
    // Defines "APPID" (the library's application identifier) in the registrar and returns
    // the result of that call. (Registration subsystem.)
    virtual HRESULT AddCommonRegistryReplacements(IScriptRegistrar* pRegistrar) noexcept;

    // Registration sequences behind the registration exports (registration subsystem):
    // the module script, then each class's script and categories, then the type library;
    // removal in the reverse order. The thread locale is LOCALE_SYSTEM_DEFAULT meanwhile.
    HRESULT ApplyRegistration(bool bRegisterTypeLibrary) noexcept;
    HRESULT RemoveRegistration(bool bUnregisterTypeLibrary) noexcept;
    // Applies (bRegister) or removes the "REGISTRY" script resource nResourceId of this
    // module with the replacements of pReplacements (may be null), "APPID", "Module" and
    // "Module_Raw".
    HRESULT RunModuleScript(UINT nResourceId, bool bRegister, const ReplacementEntry* pReplacements) noexcept;
};

// The object-map record: the table of creatable classes.
class CObjectMapModule {
public:
    CObjectMapModule() noexcept;
    ~CObjectMapModule();
    CObjectMapModule(const CObjectMapModule&) = delete;
    CObjectMapModule& operator=(const CObjectMapModule&) = delete;

    UINT cbSize;                      // non-zero once ObjectMapLock is initialised
    HINSTANCE TypeLibInstance;        // the module whose resources hold the type library
    ObjectMapEntry** ObjectMapBegin;  // entry pointers; null pointers are skipped
    ObjectMapEntry** ObjectMapEnd;    // exclusive
    CRITICAL_SECTION ObjectMapLock;   // serialises the creation of class objects
};

// The library's own instance handle.
extern HINSTANCE ModuleInstance;
// The one module object, which the exported functions use directly.
extern CrynapiModule ModuleObject;
// Set when a record's lock could not be initialised; the entry point then refuses the load.
extern bool ModuleInitFailed;
// The one module object; set first thing in its construction, never cleared.
extern CrynapiModule* CurrentModule;
// The one object-map record.
extern CObjectMapModule ObjectMapRecord;

}  // namespace rynapi
