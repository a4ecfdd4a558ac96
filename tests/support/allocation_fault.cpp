#include "support/allocation_fault.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "support/import_slot.h"

namespace rynapi::test {

namespace {

std::atomic<bool> g_armed{false};
std::atomic<size_t> g_calls{0};
std::atomic<size_t> g_firstFailing{0};
std::atomic<size_t> g_failures{0};

// Whether this call is refused; counts it.
bool Refuse() {
    if (!g_armed.load()) return false;
    if (g_calls.fetch_add(1) + 1 < g_firstFailing.load()) return false;
    g_failures.fetch_add(1);
    errno = ENOMEM;
    return true;
}

void* __cdecl FailingMalloc(size_t cb) { return Refuse() ? nullptr : std::malloc(cb); }
void* __cdecl FailingCalloc(size_t count, size_t cb) { return Refuse() ? nullptr : std::calloc(count, cb); }
void* __cdecl FailingRealloc(void* p, size_t cb) { return Refuse() ? nullptr : std::realloc(p, cb); }

struct StandIn {
    const char* name;
    void* function;
};

const StandIn kStandIns[] = {
    {"malloc", reinterpret_cast<void*>(&FailingMalloc)},
    {"calloc", reinterpret_cast<void*>(&FailingCalloc)},
    {"realloc", reinterpret_cast<void*>(&FailingRealloc)},
};

// Where a module's C runtime takes its allocation functions from: msvcrt for the GCC and
// clang x64 and x86 builds, the Universal C Runtime's heap set for the ARM64 and Arm64EC
// builds.
const char* const kAllocatingDlls[] = {"msvcrt.dll", "api-ms-win-crt-heap-l1-1-0.dll"};

void** FindAllocationSlot(HMODULE hModule, const char* pszFunction) {
    for (const char* pszDll : kAllocatingDlls) {
        if (void** slot = FindImportSlot(hModule, pszDll, pszFunction)) return slot;
    }
    return nullptr;
}

}  // namespace

AllocationFault::AllocationFault(HMODULE hModule) {
    for (const StandIn& standIn : kStandIns) {
        void** slot = FindAllocationSlot(hModule, standIn.name);
        if (slot == nullptr) continue;
        void* original = ReplaceImportSlot(slot, standIn.function);
        if (original != nullptr) m_patches[m_nPatches++] = {slot, original};
    }
}

AllocationFault::~AllocationFault() {
    Disarm();
    for (size_t i = 0; i < m_nPatches; ++i) ReplaceImportSlot(m_patches[i].slot, m_patches[i].original);
}

void AllocationFault::Arm(size_t nFirstFailing) {
    g_calls = 0;
    g_failures = 0;
    g_firstFailing = nFirstFailing;
    g_armed = true;
}

void AllocationFault::Disarm() { g_armed = false; }

size_t AllocationFault::Failures() const { return g_failures.load(); }

}  // namespace rynapi::test
