// Load and unload cycles of a module, and what the process holds before and after.
#include "support/reload_cycles.h"

#include <tlhelp32.h>

#include "rynapi.h"

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "control/inbound_nr.h"
#include "control/policy_config.h"
#include "support/allocation_fault.h"
#include "support/handle_table.h"
#include "support/loaded_server.h"

namespace rynapi::test {

namespace {

// The slot is freed at once, so the probe itself does not shift the next measurement. When no slot
// is left, TLS_OUT_OF_INDEXES is returned as it is.
DWORD LowestFreeTlsSlot() {
    const DWORD slot = TlsAlloc();
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
    return slot;
}

// Walks the address space region by region from address zero: a region at 0x10000 of size 0x3000
// makes the next query start at 0x13000. The walk ends when VirtualQuery no longer fills the
// structure, past the last address it can describe.
SIZE_T PrivateCommittedBytes() {
    SIZE_T total = 0;
    const BYTE* address = nullptr;
    MEMORY_BASIC_INFORMATION info;
    while (VirtualQuery(address, &info, sizeof info) == sizeof info) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        const BYTE* next = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize;
        // Stops if the sum wraps past the top of the address space, which would otherwise start
        // the walk again.
        if (next <= address) break;
        address = next;
    }
    return total;
}

DWORD ThreadsOfThisProcess() {
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    const UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return 0;
    DWORD count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    return count;
}

long HandlesApart(ULONG from, ULONG to) { return static_cast<long>(to) - static_cast<long>(from); }

double Seconds() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string Hex(HRESULT hr) {
    // The text takes 11 characters with its terminator, as in 0x80070057 for E_INVALIDARG.
    char text[16];
    wsprintfA(text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// GetModuleHandleW adds no reference, so asking does not itself keep the module loaded.
std::string StillLoaded(const std::wstring& path) {
    return GetModuleHandleW(path.c_str()) != nullptr ? "the module is still loaded" : std::string();
}

}  // namespace

std::string CallThroughTheErrorPath(IRynAPI* object) {
    wchar_t endpoint[] = L"{0.0.1.00000000}.{reload}";
    VARIANT_BOOL bEnable = 0x5A5A;
    const HRESULT hr = object->IsInboundNREnabled(endpoint, &bEnable);
    // Success counts as a failure here too: the cycle is meant to go through the error path, so
    // S_OK is reported like any other unexpected answer.
    if (hr != E_INVALIDARG) return "IsInboundNREnabled answered " + Hex(hr) + " instead of E_INVALIDARG";
    return {};
}

// An error text means that the load or the export lookup failed; the exercise's return value is
// not looked at, nor whether the module has gone.
std::string ExerciseControlModule(const std::wstring& path) {
    UniqueModule module(LoadLibraryW(path.c_str()));
    if (!module) return "LoadLibrary failed with " + std::to_string(GetLastError());
    using ExerciseFunction = int (*)(int);
    auto exercise = reinterpret_cast<ExerciseFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module.get(), "ExerciseControl")));
    if (exercise == nullptr) return "no ExerciseControl";
    exercise(16);
    return {};
}

ProcessFootprint MeasureProcessFootprint() {
    ProcessFootprint footprint;
    footprint.dwLowestFreeTlsSlot = LowestFreeTlsSlot();
    footprint.cbPrivateCommitted = PrivateCommittedBytes();
    footprint.dwHandles = CountOwnHandles();
    footprint.dwThreads = ThreadsOfThisProcess();
    return footprint;
}

long ReloadRun::TlsSlotsMoved() const {
    // Both sides are made signed before subtracting, because an unsigned difference would wrap
    // when the slot number falls.
    return static_cast<long>(after.dwLowestFreeTlsSlot) - static_cast<long>(before.dwLowestFreeTlsSlot);
}

long ReloadRun::HandlesMoved() const { return HandlesApart(before.dwHandles, after.dwHandles); }

long ReloadRun::HandlesMovedAfterWarmUp() const {
    return HandlesApart(afterWarmUp.dwHandles, after.dwHandles);
}

// With 110 cycles completed, 10 of them warm-up, and 409600 bytes gained, the result is 400 KiB
// over 100 cycles, so 4. A run that never got past its warm-up gives 0.
double ReloadRun::KiBPerCycleAfterWarmUp() const {
    const int cycles = nCompleted - nWarmUpCycles;
    if (cycles <= 0) return 0;
    const double gained =
        static_cast<double>(after.cbPrivateCommitted) - static_cast<double>(afterWarmUp.cbPrivateCommitted);
    return gained / 1024.0 / cycles;
}

// Warm-up cycles count here: 100 completed cycles in 0.5 seconds give 5000.
double ReloadRun::MicrosecondsPerCycle() const { return nCompleted == 0 ? 0 : seconds * 1e6 / nCompleted; }

ReloadRun RunReloadCycles(int nCycles, int nWarmUpCycles, const ReloadCycle& cycle) {
    ReloadRun run;
    run.nCycles = nCycles;
    run.nWarmUpCycles = nWarmUpCycles;
    run.before = MeasureProcessFootprint();
    // Stands in when the warm-up is zero cycles long or is cut short by a failure; the figures
    // after warm-up then start from the beginning of the run.
    run.afterWarmUp = run.before;
    const double start = Seconds();
    for (int i = 0; i < nCycles; ++i) {
        run.failure = cycle();
        if (!run.failure.empty()) {
            // Cycles are numbered from 1 in the text. If the third fails, it reads "cycle 3: ..."
            // while nCompleted stays 2.
            run.failure = "cycle " + std::to_string(i + 1) + ": " + run.failure;
            break;
        }
        ++run.nCompleted;
        if (run.nCompleted == nWarmUpCycles) run.afterWarmUp = MeasureProcessFootprint();
    }
    run.seconds = Seconds() - start;
    // Measured after a failed run as well, so the footprint at the point of failure is available.
    run.after = MeasureProcessFootprint();
    return run;
}

std::string ExportsReloadCycle(const std::wstring& path) {
    {
        LoadedServer server(path);
        if (!server) return "LoadLibrary failed with " + std::to_string(server.LoadError());
        // Declared after server, so on an early return it is destroyed first and the object is
        // released while its code is still loaded.
        ComPtr<IRynAPI> object;
        {
            ComPtr<IClassFactory> factory = server.ClassFactory();
            if (!factory) return "no class object";
            const HRESULT hr = factory->CreateInstance(nullptr, IID_IRynAPI, object.put_void());
            if (FAILED(hr)) return "CreateInstance answered " + Hex(hr);
        }
        std::string failure = CallThroughTheErrorPath(object.get());
        if (!failure.empty()) return failure;
        // The factory has already gone with its block; the object must go too before the module is
        // asked, since a live object would normally make DllCanUnloadNow answer S_FALSE.
        object.reset();
        const HRESULT hr = server.CanUnloadNow();
        if (hr != S_OK) return "DllCanUnloadNow answered " + Hex(hr);
    }
    return StillLoaded(path);
}

std::string FailedAllocationReloadCycle(const std::wstring& path) {
    {
        LoadedServer server(path);
        if (!server) return "LoadLibrary failed with " + std::to_string(server.LoadError());
        AllocationFault fault(server.Module());
        if (!fault.Installed()) return "the module imports no allocation function";
        ComPtr<IClassFactory> factory;
        fault.Arm();
        HRESULT hr = server.GetClassObject(CLSID_RynAPI, IID_IClassFactory, factory.put_void());
        fault.Disarm();
        if (hr != E_OUTOFMEMORY) return "DllGetClassObject answered " + Hex(hr) + " instead of E_OUTOFMEMORY";
        hr = server.CanUnloadNow();
        if (hr != S_OK) return "DllCanUnloadNow answered " + Hex(hr);
    }
    return StillLoaded(path);
}

std::string ActivationReloadCycle(const std::wstring& path) {
    {
        ComPtr<IRynAPI> object;
        const HRESULT hr =
            CoCreateInstance(CLSID_RynAPI, nullptr, CLSCTX_INPROC_SERVER, IID_IRynAPI, object.put_void());
        if (FAILED(hr)) return "CoCreateInstance answered " + Hex(hr);
        // Without this check, a registration naming another file would let the final test pass, as
        // the module at path would never have been loaded.
        if (GetModuleHandleW(path.c_str()) == nullptr) return "CoCreateInstance did not load the module";
        std::string failure = CallThroughTheErrorPath(object.get());
        if (!failure.empty()) return failure;
    }
    // The runtime keeps a server's DLL loaded after its last object is released. A delay of 0 asks
    // for idle ones to be unloaded now instead of after the default wait.
    CoFreeUnusedLibrariesEx(0, 0);
    return StillLoaded(path);
}

// A read of an endpoint that the store does not have: it must refuse it.
std::string ReadOfAnUnknownEndpoint(IEndpointPolicyConfig* store) {
    wchar_t endpoint[] = L"reload";
    const PROPERTYKEY key = PKEY_InboundNR;
    UniquePropVariant value;
    const HRESULT hr = store->ReadEndpointProperty(endpoint, 1, &key, value.get());
    // Any failure code is accepted as the refusal; only success is an error.
    if (SUCCEEDED(hr)) return "the store read an endpoint that does not exist";
    return {};
}

std::string StoreReloadCycle(const std::wstring& path) {
    {
        LoadedServer server(path);
        if (!server) return "LoadLibrary failed with " + std::to_string(server.LoadError());
        ComPtr<IEndpointPolicyConfig> store;
        {
            ComPtr<IClassFactory> factory;
            HRESULT hr =
                server.GetClassObject(CLSID_EndpointPolicyConfig, IID_IClassFactory, factory.put_void());
            if (FAILED(hr)) return "DllGetClassObject answered " + Hex(hr);
            hr = factory->CreateInstance(nullptr, IID_IEndpointPolicyConfig, store.put_void());
            if (FAILED(hr)) return "CreateInstance answered " + Hex(hr);
        }
        std::string failure = ReadOfAnUnknownEndpoint(store.get());
        if (!failure.empty()) return failure;
        // As in ExportsReloadCycle, the last reference is dropped before the module is asked
        // whether it can unload.
        store.reset();
        if (server.CanUnloadNow() != S_OK) return "DllCanUnloadNow did not answer S_OK";
    }
    return StillLoaded(path);
}

std::string StoreActivationReloadCycle(const std::wstring& path) {
    {
        ComPtr<IEndpointPolicyConfig> store;
        const HRESULT hr = CoCreateInstance(CLSID_EndpointPolicyConfig, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IEndpointPolicyConfig, store.put_void());
        if (FAILED(hr)) return "CoCreateInstance answered " + Hex(hr);
        // Shows that the registered class really came from path, so its absence at the end means
        // it was unloaded.
        if (GetModuleHandleW(path.c_str()) == nullptr) return "CoCreateInstance did not load the module";
        std::string failure = ReadOfAnUnknownEndpoint(store.get());
        if (!failure.empty()) return failure;
    }
    CoFreeUnusedLibrariesEx(0, 0);
    return StillLoaded(path);
}

std::string InstallReloadCycle(const std::wstring& path) {
    {
        const LoadedServer server(path);
        if (!server) return "LoadLibrary failed with " + std::to_string(server.LoadError());
        const auto install = server.ExportAs<HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR)>("DllInstall");
        if (install == nullptr) return "no DllInstall";
        HRESULT hr = install(TRUE, nullptr);
        if (FAILED(hr)) return "DllInstall(TRUE) answered " + Hex(hr);
        // Removal runs in the same load as the install, so one cycle covers both without reloading
        // the module between them.
        hr = install(FALSE, nullptr);
        if (FAILED(hr)) return "DllInstall(FALSE) answered " + Hex(hr);
    }
    return StillLoaded(path);
}

// Creates no object and calls no export, so it can serve as a baseline for what loading and
// unloading alone cost.
std::string LoadOnlyReloadCycle(const std::wstring& path) {
    {
        UniqueModule module(LoadLibraryW(path.c_str()));
        if (!module) return "LoadLibrary failed with " + std::to_string(GetLastError());
    }
    return StillLoaded(path);
}

}  // namespace rynapi::test
