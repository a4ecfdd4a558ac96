// The object map: the table of creatable classes, the object-map record that holds it,
// and the lookup behind DllGetClassObject.
#pragma once

#include <atomic>

#include <windows.h>
#include <unknwn.h>

namespace rynapi {

// A class's component categories; registration reads the table (null: none).
struct ClassCategoryEntry;

// The signature of every creator: context, requested interface, out-parameter.
using CreatorFunction = HRESULT (*)(void* pContext, REFIID riid, void** ppv);
// Registers (true) or unregisters (false) one class.
using UpdateRegistrationFunction = HRESULT (*)(bool bRegister);
using ClassCategoriesFunction = const ClassCategoryEntry* (*)();
// Called with true at start-up and false at shut-down.
using ClassMainFunction = void (*)(bool bStarting);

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

// The object-map record: the table of creatable classes. Kept in a LastingRecord
// (module.h): terminated at unload, never destroyed.
class CObjectMapModule {
public:
    CObjectMapModule() noexcept;
    // Once constructed: releases the cached class objects, deletes ObjectMapLock and
    // clears the size word, after which the lookup answers E_UNEXPECTED.
    void Terminate() noexcept;
    CObjectMapModule(const CObjectMapModule&) = delete;
    CObjectMapModule& operator=(const CObjectMapModule&) = delete;

    UINT cbSize;                      // non-zero once ObjectMapLock is initialised
    HINSTANCE TypeLibInstance;        // the module whose resources hold the type library
    ObjectMapEntry** ObjectMapBegin;  // entry pointers; null pointers are skipped
    ObjectMapEntry** ObjectMapEnd;    // exclusive
    CRITICAL_SECTION ObjectMapLock;   // serialises the creation of class objects
};

// The one object-map record.
extern CObjectMapModule& ObjectMapRecord;

// The bounds of the library's entry array (end exclusive), for the object-map record.
// The classes of the library supply them.
ObjectMapEntry** ObjectMapEntriesBegin() noexcept;
ObjectMapEntry** ObjectMapEntriesEnd() noexcept;

// Calls every entry's ClassMain hook in map order, skipping null pointers.
void CallClassMain(const CObjectMapModule& record, bool bStarting) noexcept;

// Hands out the class object of rclsid for riid, creating it once and caching it in its
// entry; *ppv is null on every failure after the pointer check, and a class object that
// refuses riid stays cached. The cached path takes no lock.
HRESULT GetClassObjectFromMap(CObjectMapModule* pRecord, REFCLSID rclsid, REFIID riid, void** ppv) noexcept;

}  // namespace rynapi
