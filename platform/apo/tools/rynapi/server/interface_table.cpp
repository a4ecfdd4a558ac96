// QueryInterface answered from an object's interface table.
#include "server/interface_table.h"

#include <cstring>

namespace rynapi {

namespace {

IUnknown* InterfaceAt(void* pObject, const InterfaceEntry& row) noexcept {
    return reinterpret_cast<IUnknown*>(static_cast<BYTE*>(pObject) + row.Offset);
}

}  // namespace

HRESULT QueryInterfaceFromTable(void* pObject, const InterfaceEntry* pTable, REFIID riid,
                                void** ppv) noexcept {
    if (pObject == nullptr || pTable == nullptr) return E_INVALIDARG;
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;

    if (std::memcmp(&riid, &IID_IUnknown, sizeof(IID)) == 0) {
        IUnknown* pUnknown = InterfaceAt(pObject, pTable[0]);
        pUnknown->AddRef();
        *ppv = pUnknown;
        return S_OK;
    }
    for (const InterfaceEntry* row = pTable; row->Kind != 0; ++row) {
        if (std::memcmp(&riid, row->InterfaceId, sizeof(IID)) == 0) {
            IUnknown* pInterface = InterfaceAt(pObject, *row);
            pInterface->AddRef();
            *ppv = pInterface;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

}  // namespace rynapi
