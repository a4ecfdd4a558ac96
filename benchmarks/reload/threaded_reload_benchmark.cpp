// Figures of load/unload cycles run by many threads of one process at once, as a host
// with a pool of single-threaded apartments would run them: every worker enters its own
// apartment and repeats one cycle, and at every checkpoint all workers wait while the
// private committed memory of the process is measured, so that the figures show whether
// what the process holds keeps growing with the cycles or levels off. The same loop on a
// control module and on a platform object tells what the process would hold without
// rynapi.dll.
//
//   threaded_reload_benchmark.exe [--threads N] [--fresh-threads] [--cycles N] [--every N]
//                                 [case...]
//       --fresh-threads: every cycle on threads started for it and ended after it, as a
//              host's pool may start them, instead of workers that live through the run
//       cases: activation (CoCreateInstance of CLSID_RynAPI, one call, Release,
//              CoFreeUnusedLibrariesEx), exports (LoadLibrary, class object, instance,
//              one call, Release, FreeLibrary), control (control_vector_freeres.dll:
//              LoadLibrary, its export, FreeLibrary), platform (CoCreateInstance of the platform's
//              component categories manager, Release, CoFreeUnusedLibrariesEx);
//              default: all four
//   threaded_reload_benchmark.exe --smoke       (a quick run that only checks that it works)
#include <windows.h>
#include <comcat.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rynapi.h"

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "support/apartment.h"
#include "support/loaded_server.h"
#include "support/module_path.h"
#include "support/policy_config_double.h"
#include "support/registry_scopes.h"
#include "support/reload_cycles.h"

using namespace rynapi::test;

namespace {

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Cycles after which their module was found unloaded: how often the workers' cycles
// really unloaded it, rather than finding it held by another.
std::atomic<long> g_foundUnloaded{0};

// The cycles below leave the module loaded when another worker still holds it, so none of
// them asks for the module to be gone afterwards.
std::string ActivationCycle(const std::wstring&) {
    {
        rynapi::ComPtr<IRynAPI> object;
        const HRESULT hr =
            CoCreateInstance(CLSID_RynAPI, nullptr, CLSCTX_INPROC_SERVER, IID_IRynAPI, object.put_void());
        if (FAILED(hr)) return "CoCreateInstance answered " + Hex(hr);
        std::string failure = CallThroughTheErrorPath(object.get());
        if (!failure.empty()) return failure;
    }
    CoFreeUnusedLibrariesEx(0, 0);
    return {};
}

std::string ExportsCycle(const std::wstring& path) {
    LoadedServer server(path);
    if (!server) return "LoadLibrary failed with " + std::to_string(server.LoadError());
    rynapi::ComPtr<IRynAPI> object;
    {
        rynapi::ComPtr<IClassFactory> factory = server.ClassFactory();
        if (!factory) return "no class object";
        const HRESULT hr = factory->CreateInstance(nullptr, IID_IRynAPI, object.put_void());
        if (FAILED(hr)) return "CreateInstance answered " + Hex(hr);
    }
    return CallThroughTheErrorPath(object.get());
}

std::string ControlCycle(const std::wstring& path) { return ExerciseControlModule(path); }

std::string PlatformCycle(const std::wstring&) {
    {
        rynapi::ComPtr<ICatInformation> categories;
        const HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_ICatInformation, categories.put_void());
        if (FAILED(hr)) return "CoCreateInstance of the component categories manager answered " + Hex(hr);
    }
    CoFreeUnusedLibrariesEx(0, 0);
    return {};
}

struct Case {
    const char* name;
    const char* label;
    const char* controlFile;  // a control module's file name, or null for rynapi.dll
    std::string (*cycle)(const std::wstring& path);
};

const Case kCases[] = {
    {"activation", "rynapi.dll: CoCreateInstance, call, Release, CoFreeUnusedLibrariesEx", nullptr,
     ActivationCycle},
    {"exports", "rynapi.dll: LoadLibrary, create, call, Release, FreeLibrary", nullptr, ExportsCycle},
    {"control", "control: std::vector, pool freed at unload, LoadLibrary, call, FreeLibrary",
     "control_vector_freeres", ControlCycle},
    {"platform", "platform object: CoCreateInstance, Release, CoFreeUnusedLibrariesEx", nullptr,
     PlatformCycle},
};

// Workers stop at every checkpoint until the main thread has measured and lets them go on.
class Checkpoints {
public:
    explicit Checkpoints(int nWorkers) : m_nWorkers(nWorkers) {}

    // A worker: arrives, and waits until the measure of this checkpoint is taken.
    void Arrive() {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int generation = m_generation;
        if (++m_arrived == m_nWorkers) m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_generation != generation; });
    }
    // The main thread: waits until every worker has arrived.
    void AwaitWorkers() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_arrived == m_nWorkers; });
    }
    // The main thread: lets the workers go on to the next checkpoint.
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrived = 0;
        ++m_generation;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const int m_nWorkers;
    int m_arrived = 0;
    int m_generation = 0;
};

// A worker's apartment and its own policy-configuration double answering the read of the
// cycles (the platform hands a class object registered by a single-threaded apartment to
// that apartment alone).
class WorkerApartment {
public:
    WorkerApartment() : m_store(ScriptedStore()), m_registration(m_store.get()) {}
    WorkerApartment(const WorkerApartment&) = delete;
    WorkerApartment& operator=(const WorkerApartment&) = delete;

    // Empty when the apartment and the double are in place, else what is missing.
    std::string Problem() const {
        if (FAILED(m_apartment.Result())) return "no apartment: " + Hex(m_apartment.Result());
        if (FAILED(m_registration.Result()))
            return "no policy-configuration double: " + Hex(m_registration.Result());
        return {};
    }

private:
    static decltype(PolicyConfigDouble::Create()) ScriptedStore() {
        auto store = PolicyConfigDouble::Create();
        store->SetRecording(false);
        store->ScriptRead({S_OK, PropertyValue::BlobWithoutData(8)});
        return store;
    }

    ApartmentScope m_apartment;
    decltype(PolicyConfigDouble::Create()) m_store;
    PolicyConfigRegistration m_registration;
};

// A worker that lives through the run: nCycles cycles, stopping at every checkpoint. The
// first failure ends its cycles but not its stops, so that the others are not left
// waiting.
void Work(const Case& c, const std::wstring& path, int nCycles, int nEvery, Checkpoints& checkpoints,
          std::string& failure) {
    const WorkerApartment apartment;
    failure = apartment.Problem();
    checkpoints.Arrive();
    for (int i = 1; i <= nCycles; ++i) {
        if (failure.empty()) {
            failure = c.cycle(path);
            if (!failure.empty()) failure = "cycle " + std::to_string(i) + ": " + failure;
            if (GetModuleHandleW(path.c_str()) == nullptr) ++g_foundUnloaded;
        }
        if (i % nEvery == 0) checkpoints.Arrive();
    }
}

// A worker started for one cycle, as a host's pool starts and ends threads: its
// apartment, the cycle, and the thread's end.
void WorkOnce(const Case& c, const std::wstring& path, int cycle, std::string& failure) {
    const WorkerApartment apartment;
    std::string problem = apartment.Problem();
    if (problem.empty()) problem = c.cycle(path);
    if (GetModuleHandleW(path.c_str()) == nullptr) ++g_foundUnloaded;
    if (!problem.empty() && failure.empty()) failure = "cycle " + std::to_string(cycle) + ": " + problem;
}

double KiB(SIZE_T from, SIZE_T to) { return (static_cast<double>(to) - static_cast<double>(from)) / 1024.0; }

// Prints one checkpoint's line: `done` cycles of every worker, `now` the private committed
// bytes then.
class CheckpointLines {
public:
    CheckpointLines(int nThreads, int nEvery) : m_nThreads(nThreads), m_nEvery(nEvery) {}

    void Start() {
        m_start = m_last = MeasureProcessFootprint().cbPrivateCommitted;
        std::printf("  %8d %12.0f\n", 0, static_cast<double>(m_start) / 1024.0);
        std::fflush(stdout);
    }
    void At(int done) {
        const SIZE_T now = MeasureProcessFootprint().cbPrivateCommitted;
        const double sinceLast = KiB(m_last, now) / m_nEvery;
        std::printf("  %8d %12.0f %14.3f %16.3f %14.4f\n", done, static_cast<double>(now) / 1024.0,
                    KiB(m_start, now) / done, sinceLast, sinceLast / m_nThreads);
        std::fflush(stdout);
        m_last = now;
    }

private:
    const int m_nThreads;
    const int m_nEvery;
    SIZE_T m_start = 0;
    SIZE_T m_last = 0;
};

// bFreshThreads: every cycle on nThreads threads started for it (WorkOnce); else on
// nThreads workers that live through the run (Work).
bool Run(const Case& c, int nThreads, int nCycles, int nEvery, bool bFreshThreads) {
    const std::wstring path =
        c.controlFile != nullptr
            ? WindowsPath((std::string(CONTROL_MODULE_DIR) + "/" + c.controlFile + ".dll").c_str())
            : WindowsPath(RYNAPI_DLL_PATH);
    // The component runtime finds rynapi.dll through a class key of this prefix; the other
    // cases go without, so that they can run beside it in the same prefix.
    std::optional<ClassKeyScope> classKey;
    if (c.cycle == ActivationCycle) classKey.emplace(WindowsPath(RYNAPI_DLL_PATH));
    if (classKey && classKey->Result() != ERROR_SUCCESS) {
        std::fprintf(stderr, "no class key: %ld\n", classKey->Result());
        return false;
    }
    std::printf("%s, %d thread%s%s\n", c.label, nThreads, nThreads == 1 ? "" : "s",
                bFreshThreads ? " started for each cycle" : " living through the run");
    std::printf("  %8s %12s %14s %16s %14s\n", "cycles", "private KiB", "KiB/cycle", "KiB/cycle since",
                "KiB/thread's");
    std::printf("  %8s %12s %14s %16s %14s\n", "", "", "since start", "last checkpoint", "cycle since");
    std::fflush(stdout);

    g_foundUnloaded = 0;
    std::vector<std::string> failures(nThreads);
    CheckpointLines lines(nThreads, nEvery);
    if (bFreshThreads) {
        lines.Start();
        for (int cycle = 1; cycle <= nCycles; ++cycle) {
            std::vector<std::thread> workers;
            for (int t = 0; t < nThreads; ++t)
                workers.emplace_back(WorkOnce, std::cref(c), std::cref(path), cycle, std::ref(failures[t]));
            for (auto& worker : workers) worker.join();
            if (cycle % nEvery == 0) lines.At(cycle);
        }
    } else {
        Checkpoints checkpoints(nThreads);
        std::vector<std::thread> workers;
        for (int t = 0; t < nThreads; ++t)
            workers.emplace_back(Work, std::cref(c), std::cref(path), nCycles, nEvery, std::ref(checkpoints),
                                 std::ref(failures[t]));
        checkpoints.AwaitWorkers();
        lines.Start();
        checkpoints.Release();
        for (int done = nEvery; done <= nCycles; done += nEvery) {
            checkpoints.AwaitWorkers();
            lines.At(done);
            checkpoints.Release();
        }
        for (auto& worker : workers) worker.join();
    }
    CoFreeUnusedLibrariesEx(0, 0);
    if (c.cycle != PlatformCycle) {
        std::printf("  the module was found unloaded after %ld of %ld cycles\n", g_foundUnloaded.load(),
                    static_cast<long>(nCycles) * nThreads);
    }

    bool ok = true;
    for (int t = 0; t < nThreads; ++t) {
        if (failures[t].empty()) continue;
        std::fprintf(stderr, "  thread %d: %s\n", t, failures[t].c_str());
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int nThreads = 16;
    int nCycles = 2000;
    int nEvery = 250;
    bool bFreshThreads = false;
    std::vector<const Case*> chosen;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            nThreads = 4;
            nCycles = 20;
            nEvery = 10;
        } else if (std::strcmp(argv[i], "--fresh-threads") == 0) {
            bFreshThreads = true;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            nThreads = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
            nCycles = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--every") == 0 && i + 1 < argc) {
            nEvery = std::atoi(argv[++i]);
        } else {
            const Case* found = nullptr;
            for (const Case& c : kCases) {
                if (std::strcmp(argv[i], c.name) == 0) found = &c;
            }
            if (found == nullptr) {
                std::fprintf(stderr, "unknown case or option: %s\n", argv[i]);
                return 2;
            }
            chosen.push_back(found);
        }
    }
    if (nThreads < 1 || nEvery < 1 || nCycles < nEvery) {
        std::fprintf(stderr, "--threads and --every must be at least 1, --cycles at least --every\n");
        return 2;
    }
    if (chosen.empty()) {
        for (const Case& c : kCases) chosen.push_back(&c);
    }

    ApartmentScope apartment;
    std::printf("Reload cycles of many threads at once (%s), private committed memory at checkpoints\n",
                sizeof(void*) == 8 ? "64-bit" : "x86");
    bool ok = true;
    for (const Case* c : chosen) ok = Run(*c, nThreads, nCycles, nEvery, bFreshThreads) && ok;
    return ok ? 0 : 1;
}
