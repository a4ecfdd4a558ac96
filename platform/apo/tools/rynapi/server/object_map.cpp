#include "server/object_map.h"

#include <cstring>
#include <iterator>

#include "control/tq_rynapi.h"
#include "server/class_factory.h"

namespace rynapi {

namespace {

// An instance is its virtual-table pointer, its count and m_pPolicyConfig; an aggregate
// adds its own virtual-table pointer and count in front of such a contained part. The
// count takes a pointer's room, padding included: 24 and 40 bytes on x64, 12 and 20 on x86.
constexpr bool kPointers64 = sizeof(void*) == 8;
static_assert(sizeof(CStandaloneObject<CTqRynAPI>) == (kPointers64 ? 24 : 12),
              "a plain instance is 24 bytes (x64) or 12 (x86)");
static_assert(sizeof(CAggregatedObject<CTqRynAPI>) == (kPointers64 ? 40 : 20),
              "an aggregated instance is 40 bytes (x64) or 20 (x86)");

HRESULT UpdateRynAPIRegistration(bool bRegister) noexcept {
    return CurrentModule->RunModuleScript(106, bRegister, nullptr);
}

const ClassCategoryEntry* NoClassCategories() noexcept { return nullptr; }

void NoClassMain(bool /*bStarting*/) noexcept {}

// Constant-initialised, so that it is complete before any record is constructed.
ObjectMapEntry RynAPIEntry = {
    &CLSID_RynAPI, &UpdateRynAPIRegistration, &CreateClassFactory, &CTqRynAPI::CreateObjectOrAgg,
    {nullptr},     &NoClassCategories,        &NoClassMain,
};

ObjectMapEntry* ObjectMapEntries[] = {&RynAPIEntry};

ObjectMapEntry* FindEntry(const CObjectMapModule& record, REFCLSID rclsid) noexcept {
    for (ObjectMapEntry** slot = record.ObjectMapBegin; slot < record.ObjectMapEnd; ++slot) {
        ObjectMapEntry* entry = *slot;
        if (entry == nullptr || entry->CreateClassObject == nullptr) continue;
        if (std::memcmp(entry->ClassId, &rclsid, sizeof(CLSID)) == 0) return entry;
    }
    return nullptr;
}

// The first request for a class: creates its class object into the entry's slot under
// ObjectMapLock, unless another thread did so meanwhile (the result is then S_OK). Kept
// out of the lookup so that the cached path stays short.
__attribute__((noinline)) HRESULT CreateCachedClassObject(CObjectMapModule* pRecord,
                                                          ObjectMapEntry* entry) noexcept {
    HRESULT hr = S_OK;
    EnterCriticalSection(&pRecord->ObjectMapLock);
    if (entry->CachedClassObject.load(std::memory_order_acquire) == nullptr) {
        void* pCreated = nullptr;
        hr = entry->CreateClassObject(reinterpret_cast<void*>(entry->CreateClassInstance), IID_IUnknown,
                                      &pCreated);
        // Published only now that the class object is complete.
        if (pCreated != nullptr)
            entry->CachedClassObject.store(static_cast<IUnknown*>(pCreated), std::memory_order_release);
    }
    LeaveCriticalSection(&pRecord->ObjectMapLock);
    return hr;
}

}  // namespace

ObjectMapEntry** ObjectMapEntriesBegin() noexcept { return std::begin(ObjectMapEntries); }
ObjectMapEntry** ObjectMapEntriesEnd() noexcept { return std::end(ObjectMapEntries); }

HRESULT GetClassObjectFromMap(CObjectMapModule* pRecord, REFCLSID rclsid, REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (pRecord == nullptr) return E_INVALIDARG;
    if (pRecord->cbSize == 0) return E_UNEXPECTED;

    ObjectMapEntry* entry = FindEntry(*pRecord, rclsid);
    if (entry == nullptr) return CLASS_E_CLASSNOTAVAILABLE;

    HRESULT hr = S_OK;
    // The slot is published with release ordering only once the class object is complete,
    // so this unlocked read sees either null or a whole object.
    IUnknown* pClassObject = entry->CachedClassObject.load(std::memory_order_acquire);
    if (pClassObject == nullptr) {
        hr = CreateCachedClassObject(pRecord, entry);
        pClassObject = entry->CachedClassObject.load(std::memory_order_acquire);
    }
    if (pClassObject != nullptr) hr = pClassObject->QueryInterface(riid, ppv);
    if (*ppv == nullptr && hr == S_OK) return CLASS_E_CLASSNOTAVAILABLE;
    return hr;
}

}  // namespace rynapi
