// The module records: the object-map record, the module's static data and its term functions.
#include "server/module.h"

#include <new>
#include <utility>

#include <objbase.h>

#include "server/critical_section.h"
#include "server/object_map.h"

// The linker's symbol at the start of this module's image: its instance handle.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace rynapi {

bool ModuleInitFailed = false;
CrynapiModule* CurrentModule = nullptr;

namespace {

// The records are constructed in the order of their definitions here, and terminated at
// unload in the reverse order: the object-map record first, because the module object
// walks its entries in both directions.
LastingRecord<CObjectMapModule> s_objectMapRecord;
LastingRecord<CrynapiModule> s_moduleObject;

}  // namespace

CObjectMapModule& ObjectMapRecord = s_objectMapRecord.Object;
HINSTANCE ModuleInstance = reinterpret_cast<HINSTANCE>(&__ImageBase);
CrynapiModule& ModuleObject = s_moduleObject.Object;

void CallClassMain(const CObjectMapModule& record, bool bStarting) noexcept {
    // The end is read again after every call.
    for (ObjectMapEntry** slot = record.ObjectMapBegin; slot < record.ObjectMapEnd; ++slot) {
        if (*slot != nullptr) (*slot)->ClassMain(bStarting);
    }
}

// Out of line: a node's destruction frees the older nodes through this again, and code
// inlined at every owner's destruction would only make the module larger.
__attribute__((noinline)) void TermFunctionNodeTraits::Close(TermFunctionNode* pNode) noexcept {
    if (pNode == nullptr) return;
    pNode->~TermFunctionNode();
    CoTaskMemFree(pNode);
}

HRESULT AddTermFunction(ModuleRecord* pModule, TermFunction pFunction, DWORD_PTR dwArgument) noexcept {
    if (pModule == nullptr) return E_INVALIDARG;
    void* pMemory = CoTaskMemAlloc(sizeof(TermFunctionNode));
    if (pMemory == nullptr) return E_OUTOFMEMORY;
    TermFunctionList node(new (pMemory) TermFunctionNode{pFunction, dwArgument, {}});
    // The caller may hold this lock already (the type-information holder does); it is recursive.
    EnterCriticalSection(&pModule->StaticDataLock);
    node->pNext = std::move(pModule->TermFunctions);
    pModule->TermFunctions = std::move(node);
    LeaveCriticalSection(&pModule->StaticDataLock);
    return S_OK;
}

void RunTermFunctions(ModuleRecord* pModule) noexcept {
    TermFunctionList node = std::move(pModule->TermFunctions);
    while (node) {
        node->pFunction(node->dwArgument);
        // Taking the next node frees this one.
        node = std::move(node->pNext);
    }
}

CModuleBase::CModuleBase() noexcept {
    StaticDataLock = CRITICAL_SECTION{};
    TermFunctions.reset();
    cbSize = 0;
    LockCount.store(0);
}

void CModuleBase::InitializeStaticData() noexcept {
    // The failure's code is not kept: the flag refuses the load.
    if (SUCCEEDED(InitializeRecordLock(&StaticDataLock))) {
        cbSize = sizeof(ModuleRecord);
    } else {
        ModuleInitFailed = true;
    }
}

void CModuleBase::TerminateStaticData() noexcept {
    if (cbSize == 0) return;
    if (TermFunctions) RunTermFunctions(this);
    DeleteCriticalSection(&StaticDataLock);
    cbSize = 0;
}

CObjectMapModule::CObjectMapModule() noexcept
    : cbSize(0),
      TypeLibInstance(reinterpret_cast<HINSTANCE>(&__ImageBase)),
      ObjectMapBegin(ObjectMapEntriesBegin()),
      ObjectMapEnd(ObjectMapEntriesEnd()),
      ObjectMapLock{} {
    // The failure's code is not kept: the flag refuses the load.
    if (SUCCEEDED(InitializeRecordLock(&ObjectMapLock))) {
        cbSize = sizeof(CObjectMapModule);
    } else {
        ModuleInitFailed = true;
    }
}

void CObjectMapModule::Terminate() noexcept {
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
