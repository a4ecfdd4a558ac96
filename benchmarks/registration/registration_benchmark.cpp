// Prints what one application of the library's class script costs: wall time per
// registration and per removal, and task-allocator blocks per run (the registrar's
// replacement copies, the converted and expanded texts). The script is read from the
// built rynapi.dll; HKEY_CLASSES_ROOT stands for a scratch key meanwhile.
//   registration_benchmark.exe <rynapi.dll as a Windows path> [runs]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "registration/registrar.h"
#include "support/malloc_spy.h"
#include "support/scratch_registry_key.h"

namespace {

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: registration_benchmark <rynapi.dll> [runs]\n");
        return 2;
    }
    const std::wstring dll = argv[1];
    const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 200;

    rynapi::test::ScratchRegistryKey scratch;
    rynapi::test::PredefinedKeyOverride classesRoot(HKEY_CLASSES_ROOT, scratch.get());
    rynapi::test::MallocSpy spy;
    if (FAILED(spy.Register())) return 1;

    double registerSeconds = 0;
    double removeSeconds = 0;
    for (int i = 0; i < runs; ++i) {
        rynapi::CScriptRegistrar registrar;
        registrar.DefineReplacement(L"Module", dll.c_str());
        LARGE_INTEGER t0, t1, t2;
        QueryPerformanceCounter(&t0);
        const HRESULT hrRegister =
            registrar.ApplyResourceScript(dll.c_str(), MAKEINTRESOURCEW(106), L"REGISTRY", true);
        QueryPerformanceCounter(&t1);
        const HRESULT hrRemove =
            registrar.ApplyResourceScript(dll.c_str(), MAKEINTRESOURCEW(106), L"REGISTRY", false);
        QueryPerformanceCounter(&t2);
        if (FAILED(hrRegister) || FAILED(hrRemove)) {
            std::fprintf(stderr, "run %d failed: 0x%08lX 0x%08lX\n", i, hrRegister, hrRemove);
            return 1;
        }
        registerSeconds += Seconds(t0, t1);
        removeSeconds += Seconds(t1, t2);
    }
    const size_t allocations = spy.Allocations();
    const size_t outstanding = spy.Outstanding();
    spy.Revoke();

    std::printf("class script, %d runs\n", runs);
    std::printf("  registration: %.1f us per run\n", registerSeconds * 1e6 / runs);
    std::printf("  removal:      %.1f us per run\n", removeSeconds * 1e6 / runs);
    std::printf("  task-allocator blocks: %.1f per run (register + remove, 1 replacement), %zu left over\n",
                static_cast<double>(allocations) / runs, outstanding);
    return outstanding == 0 ? 0 : 1;
}
