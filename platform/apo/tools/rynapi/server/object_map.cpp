// The object map's lookup behind DllGetClassObject.
#include "server/object_map.h"

#include <cstring>

namespace rynapi {

namespace {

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
