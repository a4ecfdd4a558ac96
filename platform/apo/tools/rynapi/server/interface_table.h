// Interface tables: how an object answers QueryInterface. Each row names an interface and
// the distance from the start of the object to the interface pointer that answers for it;
// the row answering IID_IUnknown is the first, and a row with a null marker ends the table.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace rynapi {

struct InterfaceEntry {
    const IID* InterfaceId;
    DWORD_PTR Offset;
    DWORD_PTR Kind;  // kAnsweringRow, or 0 at the end of the table
};

inline constexpr DWORD_PTR kAnsweringRow = 1;

// Answers QueryInterface for pObject from its table. IID_IUnknown takes the first row's
// interface; any other identifier the first row that names it exactly. The interface is
// AddRef'd through its own virtual table before it is stored in *ppv; *ppv is null on
// every failure after the pointer check.
HRESULT QueryInterfaceFromTable(void* pObject, const InterfaceEntry* pTable, REFIID riid,
                                void** ppv) noexcept;

}  // namespace rynapi
