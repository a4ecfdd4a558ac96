// Loads and unloads a module many times in this process and measures what the process
// holds before and after: what a host that unloads idle servers and loads them again
// (CoFreeUnusedLibraries) would see over its life.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

struct IRynAPI;

namespace rynapi::test {

// What a module's load and unload may fail to give back.
struct ProcessFootprint {
    DWORD dwLowestFreeTlsSlot = 0;  // TlsAlloc's answer, freed again at once
    SIZE_T cbPrivateCommitted = 0;  // the MEM_PRIVATE committed regions, walked with VirtualQuery
    ULONG dwHandles = 0;            // this process's handles in the handle table (handle_table.h)
    DWORD dwThreads = 0;            // this process's threads
};

// Under Wine GetProcessMemoryInfo reports no private bytes, so the address space is
// walked instead.
ProcessFootprint MeasureProcessFootprint();

// One cycle: empty on success, else what went wrong.
using ReloadCycle = std::function<std::string()>;

struct ReloadRun {
    int nCycles = 0;        // asked for
    int nWarmUpCycles = 0;  // of them, run before afterWarmUp is taken
    int nCompleted = 0;     // cycles that succeeded before the first failure
    std::string failure;    // the first failure, empty when none
    ProcessFootprint before;
    ProcessFootprint afterWarmUp;
    ProcessFootprint after;
    double seconds = 0;  // all cycles

    // How far the lowest free TLS slot moved over the whole run.
    long TlsSlotsMoved() const;
    // How many handles the process gained over the whole run, and after warm-up.
    long HandlesMoved() const;
    long HandlesMovedAfterWarmUp() const;
    // Private committed memory gained per cycle after warm-up, in KiB (negative: given back).
    double KiBPerCycleAfterWarmUp() const;
    double MicrosecondsPerCycle() const;
};

// Runs `cycle` nCycles times, or until it fails.
ReloadRun RunReloadCycles(int nCycles, int nWarmUpCycles, const ReloadCycle& cycle);

// A cycle on rynapi.dll (or a module built like it) at `path` through its exports:
// LoadLibrary, DllGetClassObject, IClassFactory::CreateInstance, IsInboundNREnabled on an
// endpoint whose stored value is a blob that claims 8 bytes and carries no data (the
// read's error path, E_INVALIDARG), Release, DllCanUnloadNow, FreeLibrary; the module
// must be gone afterwards. The calling apartment must have the policy-configuration
// double registered with such a value (ScriptRead of PropertyValue::BlobWithoutData(8)).
std::string ExportsReloadCycle(const std::wstring& path);

// A cycle whose load fails an allocation: LoadLibrary, DllGetClassObject with every
// allocation of the module refused (support/allocation_fault.h), which must answer
// E_OUTOFMEMORY, DllCanUnloadNow, FreeLibrary; the module must be gone afterwards.
std::string FailedAllocationReloadCycle(const std::wstring& path);

// The same through the component runtime: CoCreateInstance of CLSID_RynAPI, the same
// call, Release, CoFreeUnusedLibrariesEx(0, 0), and the module at `path` (which the
// class's registration names) must be gone.
std::string ActivationReloadCycle(const std::wstring& path);

// The endpoint store's DLL at `path` through its exports: LoadLibrary, its class object,
// an instance, a read of an endpoint identifier that it refuses, Release,
// DllCanUnloadNow, FreeLibrary; the module must be gone afterwards.
std::string StoreReloadCycle(const std::wstring& path);

// The same through the component runtime: CoCreateInstance of the store's class, the
// same read, Release, CoFreeUnusedLibrariesEx(0, 0), and the module at `path` (which
// the class's registration names) must be gone.
std::string StoreActivationReloadCycle(const std::wstring& path);

// An install and its removal (DllInstall(TRUE), DllInstall(FALSE), machine-wide) between
// LoadLibrary and FreeLibrary, the module gone afterwards.
std::string InstallReloadCycle(const std::wstring& path);

// IsInboundNREnabled on `object` through the read's error path (the calling apartment's
// policy-configuration double answering PropertyValue::BlobWithoutData(8)): empty when it
// answers E_INVALIDARG, else what it answered.
std::string CallThroughTheErrorPath(IRynAPI* object);

// A control module of the reload benchmark (benchmarks/reload/control_module.cpp) at
// `path`: LoadLibrary, its export ExerciseControl once, FreeLibrary. Empty on success.
std::string ExerciseControlModule(const std::wstring& path);

// LoadLibrary and FreeLibrary alone, the module gone afterwards.
std::string LoadOnlyReloadCycle(const std::wstring& path);

}  // namespace rynapi::test
