// Figures of load/unload cycles in one process: for rynapi.dll, the time of a load plus
// an unload, and the time and what each cycle left behind (TLS slots, KiB of private
// memory, threads, and handles as the process's handle table counts them) through its
// exports, with an allocation refused in every load, and through the component runtime;
// the same for the control modules (control_module.cpp), which show each cause on its own.
//
//   benchmarks/run.sh [build-dir]                (all figures of a tree)
//   reload_benchmark.exe [--cycles N] [module.dll...]
//                                                (also the exports cycle of other builds
//                                                 of rynapi.dll, to compare them)
//   reload_benchmark.exe --smoke                 (a quick run that only checks that it works)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/unique_resource.h"
#include "support/apartment.h"
#include "support/child_process.h"
#include "support/module_path.h"
#include "support/policy_config_double.h"
#include "support/registry_scopes.h"
#include "support/reload_cycles.h"

using namespace rynapi::test;

namespace {

// A control module's cycle: LoadLibrary, its one export once, FreeLibrary.
std::string ControlCycle(const std::wstring& path) {
    std::string failure = ExerciseControlModule(path);
    if (!failure.empty()) return failure;
    return GetModuleHandleW(path.c_str()) != nullptr ? "the module is still loaded" : std::string();
}

bool Report(const char* name, int nCycles, const ReloadCycle& cycle) {
    const ReloadRun run = RunReloadCycles(nCycles, nCycles / 10, cycle);
    if (!run.failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", name, run.failure.c_str());
        return false;
    }
    std::printf("  %-60s %9.1f %10.3f %10.2f %7ld %7ld\n", name, run.MicrosecondsPerCycle(),
                static_cast<double>(run.TlsSlotsMoved()) / run.nCompleted, run.KiBPerCycleAfterWarmUp(),
                static_cast<long>(run.after.dwThreads) - static_cast<long>(run.before.dwThreads),
                run.HandlesMoved());
    return true;
}

std::wstring ControlPath(const char* name) {
    return WindowsPath((std::string(CONTROL_MODULE_DIR) + "/" + name + ".dll").c_str());
}

struct Case {
    const char* name;
    const char* controlFile;  // a control module's file name, or null for rynapi.dll
    std::string (*cycle)(const std::wstring& path);
};

const Case kCases[] = {
    {"rynapi.dll: LoadLibrary + FreeLibrary", nullptr, LoadOnlyReloadCycle},
    {"rynapi.dll: exports, create, error-path call, release", nullptr, ExportsReloadCycle},
    {"rynapi.dll: exports, an allocation refused in every load", nullptr, FailedAllocationReloadCycle},
    {"rynapi.dll: CoCreateInstance, call, CoFreeUnusedLibrariesEx", nullptr, ActivationReloadCycle},
    {"control: std::vector, posix thread model", "control_vector_posix", ControlCycle},
    {"control: std::vector", "control_vector", ControlCycle},
    {"control: one exception raised and caught", "control_exception", ControlCycle},
    {"control: one thread_local touched", "control_thread_local", ControlCycle},
    {"control: std::vector, pool freed at unload", "control_vector_freeres", ControlCycle},
};
constexpr int kCaseCount = static_cast<int>(sizeof kCases / sizeof kCases[0]);

// Runs one case in this process: kCaseCount is the load-only cycle of the module `extra`,
// kCaseCount + 1 its exports cycle.
int RunCase(int index, int nCycles, const char* extra) {
    ApartmentScope apartment;
    auto store = PolicyConfigDouble::Create();
    store->SetRecording(false);
    store->ScriptRead({S_OK, PropertyValue::BlobWithoutData(8)});
    PolicyConfigRegistration registration(store.get());
    if (FAILED(apartment.Result()) || FAILED(registration.Result())) {
        std::fprintf(stderr, "no apartment or no policy-configuration double\n");
        return 1;
    }
    if (index >= kCaseCount) {
        const std::wstring path = WindowsPath(extra);
        const bool bLoadOnly = index == kCaseCount;
        const std::string name = std::string(extra) + (bLoadOnly ? ": load + unload" : ": exports cycle");
        return Report(name.c_str(), nCycles,
                      [&] { return bLoadOnly ? LoadOnlyReloadCycle(path) : ExportsReloadCycle(path); })
                   ? 0
                   : 1;
    }
    const Case& c = kCases[index];
    const std::wstring path =
        c.controlFile != nullptr ? ControlPath(c.controlFile) : WindowsPath(RYNAPI_DLL_PATH);
    // The component runtime finds the module through a class key (kept for the others too).
    ClassKeyScope classKey(path);
    if (c.cycle == ActivationReloadCycle && classKey.Result() != ERROR_SUCCESS) {
        std::fprintf(stderr, "no class key: %ld\n", classKey.Result());
        return 1;
    }
    return Report(c.name, nCycles, [&] { return c.cycle(path); }) ? 0 : 1;
}

// Each case in a process of its own, so that one case's leaks do not meet the next; a
// process that ends before its case does is reported with its exit code (3: the C++
// runtime's abort, which the posix thread library calls when TLS slots run out).
bool RunInChild(const wchar_t* self, int index, int nCycles, const char* name, const char* extra) {
    std::wstring command =
        QuoteArgument(self) + L" --case " + std::to_wstring(index) + L" --cycles " + std::to_wstring(nCycles);
    if (extra != nullptr) command += L" " + QuoteArgument(std::wstring(extra, extra + std::strlen(extra)));
    const ChildResult child = RunChild(command, 600000);
    std::fputs(WithoutCarriageReturns(child.out).c_str(), stdout);
    if (child.exitCode != 0) {
        std::printf("  %-60s ended with exit code %lu%s\n", name, static_cast<unsigned long>(child.exitCode),
                    child.err.empty() ? "" : (": " + WithoutCarriageReturns(child.err)).c_str());
    }
    std::fflush(stdout);
    return child.exitCode == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int nCycles = 1000;
    int caseIndex = -1;
    bool bSmoke = false;
    int firstModule = argc;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            bSmoke = true;
        } else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
            nCycles = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc) {
            caseIndex = std::atoi(argv[++i]);
        } else {
            firstModule = i;
            break;
        }
    }
    if (caseIndex >= 0) return RunCase(caseIndex, nCycles, firstModule < argc ? argv[firstModule] : nullptr);
    if (bSmoke) nCycles = 20;

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::printf(
        "Reload cycles (%s), %d in a process for each line, KiB per cycle over the last nine tenths\n",
        sizeof(void*) == 8 ? "x64" : "x86", nCycles);
    std::printf("  %-60s %9s %10s %10s %7s %7s\n", "", "us/cycle", "TLS/cycle", "KiB/cycle", "threads",
                "handles");
    std::fflush(stdout);
    bool ok = true;
    for (int i = 0; i < kCaseCount; ++i) ok = RunInChild(self, i, nCycles, kCases[i].name, nullptr) && ok;
    for (int i = firstModule; i < argc; ++i) {
        for (int index : {kCaseCount, kCaseCount + 1})
            ok = RunInChild(self, index, nCycles, argv[i], argv[i]) && ok;
    }
    return ok ? 0 : 1;
}
