#include "server/module.h"

#include <objbase.h>

#include "server/critical_section.h"
#include "server/object_map.h"

// The linker's symbol at the start of this module's image: its instance handle.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace rynapi {

bool ModuleInitFailed = false;
CrynapiModule* CurrentModule = nullptr;

// The records are constructed in the order of their definitions here, and destroyed at
// unload in the reverse order: the object-map record first, because the module object
// walks its entries in both directions.
CObjectMapModule ObjectMapRecord;
HINSTANCE ModuleInstance = reinterpret_cast<HINSTANCE>(&__ImageBase);
CrynapiModule ModuleObject;

namespace {

void CallClassMain(const CObjectMapModule& record, bool bStarting) noexcept {
    // The end is read again after every call.
    for (ObjectMapEntry** slot = record.ObjectMapBegin; slot < record.ObjectMapEnd; ++slot) {
        if (*slot != nullptr) (*slot)->ClassMain(bStarting);
    }
}

}  // namespace

HRESULT AddTermFunction(ModuleRecord* pModule, TermFunction pFunction, DWORD_PTR dwArgument) noexcept {
    if (pModule == nullptr) return E_INVALIDARG;
    auto* node = static_cast<TermFunctionNode*>(CoTaskMemAlloc(sizeof(TermFunctionNode)));
    if (node == nullptr) return E_OUTOFMEMORY;
    node->pFunction = pFunction;
    node->dwArgument = dwArgument;
    // The caller may hold this lock already (the type-information holder does); it is recursive.
    EnterCriticalSection(&pModule->StaticDataLock);
    node->pNext = pModule->TermFunctions;
    pModule->TermFunctions = node;
    LeaveCriticalSection(&pModule->StaticDataLock);
    return S_OK;
}

void RunTermFunctions(ModuleRecord* pModule) noexcept {
    TermFunctionNode* node = pModule->TermFunctions;
    while (node != nullptr) {
        node->pFunction(node->dwArgument);
        TermFunctionNode* next = node->pNext;
        CoTaskMemFree(node);
        node = next;
    }
    pModule->TermFunctions = nullptr;
}

CrynapiModule::CrynapiModule() noexcept {
    StaticDataLock = CRITICAL_SECTION{};
    TermFunctions = nullptr;
    cbSize = 0;
    LockCount.store(0);
    CurrentModule = this;
    if (SUCCEEDED(InitializeRecordLock(&StaticDataLock))) {
        cbSize = sizeof(ModuleRecord);
    } else {
        ModuleInitFailed = true;
    }
    CallClassMain(ObjectMapRecord, true);
}

CrynapiModule::~CrynapiModule() {
    CallClassMain(ObjectMapRecord, false);
    if (cbSize == 0) return;
    if (TermFunctions != nullptr) RunTermFunctions(this);
    DeleteCriticalSection(&StaticDataLock);
    cbSize = 0;
}

LONG CrynapiModule::Lock() noexcept { return LockCount.fetch_add(1) + 1; }

LONG CrynapiModule::Unlock() noexcept { return LockCount.fetch_sub(1) - 1; }

LONG CrynapiModule::GetLockCount() noexcept { return LockCount.load(std::memory_order_relaxed); }

CObjectMapModule::CObjectMapModule() noexcept
    : cbSize(0),
      TypeLibInstance(reinterpret_cast<HINSTANCE>(&__ImageBase)),
      ObjectMapBegin(ObjectMapEntriesBegin()),
      ObjectMapEnd(ObjectMapEntriesEnd()),
      ObjectMapLock{} {
    if (SUCCEEDED(InitializeRecordLock(&ObjectMapLock))) {
        cbSize = sizeof(CObjectMapModule);
    } else {
        ModuleInitFailed = true;
    }
}

CObjectMapModule::~CObjectMapModule() {
    if (cbSize == 0) return;
    for (ObjectMapEntry** slot = ObjectMapBegin; slot < ObjectMapEnd; ++slot) {
        ObjectMapEntry* entry = *slot;
        if (entry == nullptr) continue;
        if (IUnknown* pClassObject = entry->CachedClassObject.exchange(nullptr)) pClassObject->Release();
    }
    DeleteCriticalSection(&ObjectMapLock);
    cbSize = 0;
}

}  // namespace rynapi
