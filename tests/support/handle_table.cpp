#include "support/handle_table.h"

#include <memory>

namespace rynapi::test {

namespace {

// The system information class of the extended handle list, and the layout of what it
// writes: a count, then one entry per handle of every process.
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

struct HandleEntry {
    PVOID pObject;
    ULONG_PTR uProcessId;
    ULONG_PTR uHandleValue;
    ULONG dwGrantedAccess;
    USHORT wCreatorBackTraceIndex;
    USHORT wObjectTypeIndex;
    ULONG dwHandleAttributes;
    ULONG dwReserved;
};

struct HandleList {
    ULONG_PTR uHandles;
    ULONG_PTR uReserved;
    HandleEntry entries[1];
};

using QuerySystemInformationFunction = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

}  // namespace

ULONG CountOwnHandles() {
    const auto pQuery = reinterpret_cast<QuerySystemInformationFunction>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (pQuery == nullptr) return kHandleCountUnknown;
    // The list grows between calls while other processes open handles: ask again with
    // more room until it fits.
    for (ULONG cb = 1 << 16; cb != 0 && cb <= (1u << 28); cb *= 2) {
        std::unique_ptr<BYTE[]> buffer(new BYTE[cb]);
        ULONG cbNeeded = 0;
        const LONG status = pQuery(kSystemExtendedHandleInformation, buffer.get(), cb, &cbNeeded);
        if (status == kStatusInfoLengthMismatch) continue;
        if (status < 0) return kHandleCountUnknown;
        const auto* list = reinterpret_cast<const HandleList*>(buffer.get());
        const ULONG_PTR self = GetCurrentProcessId();
        ULONG count = 0;
        for (ULONG_PTR i = 0; i < list->uHandles; ++i) {
            if (list->entries[i].uProcessId == self) ++count;
        }
        return count;
    }
    return kHandleCountUnknown;
}

}  // namespace rynapi::test
