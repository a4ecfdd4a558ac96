// Prints what one application of the library's class script costs: wall time per
// registration, per removal and per registration over one that is there (alone below
// CLSID, and beside 5,000 other classes), and
// task-allocator blocks per run (the registrar's replacement copies, the converted and
// expanded texts, the path of the keys a registration enters). The script is read from
// the built rynapi.dll; HKEY_CLASSES_ROOT stands for a scratch key meanwhile. Then the
// stack that one level of nested keys takes, registration and removal, the stack at the
// nesting limit, and what a script nested far beyond it answers.
//   registration_benchmark.exe <rynapi.dll as a Windows path> [runs]
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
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

// The stack a script run takes is found by painting: a thread of its own fills a large
// stack area with a pattern, returns from it, applies the script in the same place and
// looks for the deepest byte that is no longer the pattern.
constexpr size_t kPaintedBytes = 1536 * 1024;
constexpr unsigned char kPaint = 0xA5;
constexpr int kNestingDepth = 32;
uintptr_t g_paintedLow = 0;

__attribute__((noinline)) void PaintStack() {
    volatile unsigned char area[kPaintedBytes];
    for (size_t i = kPaintedBytes; i-- > 0;) area[i] = kPaint;  // from the top, page by page
    g_paintedLow = reinterpret_cast<uintptr_t>(&area[0]);
}

struct NestingRun {
    int depth;
    size_t stackBytes = 0;
    HRESULT hrRegister = E_UNEXPECTED;
    HRESULT hrRemove = E_UNEXPECTED;
    bool ok() const { return SUCCEEDED(hrRegister) && SUCCEEDED(hrRemove); }
};

// HKCR { k { k { ... val v = s 'x' } } }, `depth` keys deep.
std::wstring NestedScript(int depth) {
    std::wstring script = L"HKCR {";
    for (int i = 0; i < depth; ++i) script += L" k {";
    script += L" val v = s 'x'";
    for (int i = 0; i < depth; ++i) script += L" }";
    return script + L" }";
}

DWORD WINAPI MeasureNesting(void* context) {
    NestingRun& run = *static_cast<NestingRun*>(context);
    const std::wstring script = NestedScript(run.depth);
    const uintptr_t top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    PaintStack();
    rynapi::CScriptRegistrar registrar;
    rynapi::ScriptParser parser{nullptr, &registrar};
    run.hrRegister = rynapi::ApplyScript(parser, script.c_str(), true);
    run.hrRemove = rynapi::ApplyScript(parser, script.c_str(), false);
    const volatile unsigned char* p = reinterpret_cast<const volatile unsigned char*>(g_paintedLow);
    while (*p == kPaint) ++p;
    run.stackBytes = top - reinterpret_cast<uintptr_t>(p);
    return 0;
}

NestingRun MeasureNestingOnItsOwnThread(int depth) {
    NestingRun run{depth};
    HANDLE thread = CreateThread(nullptr, 4 * kPaintedBytes, MeasureNesting, &run,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return run;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return run;
}

// The time that `runs` registrations of the class script over one that is there take
// together, or -1 when one fails.
double ReregistrationSeconds(const std::wstring& dll, int runs) {
    rynapi::CScriptRegistrar registrar;
    registrar.DefineReplacement(L"Module", dll.c_str());
    if (FAILED(registrar.ApplyResourceScript(dll.c_str(), MAKEINTRESOURCEW(106), L"REGISTRY", true)))
        return -1;
    double seconds = 0;
    for (int i = 0; i < runs; ++i) {
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        const HRESULT hr =
            registrar.ApplyResourceScript(dll.c_str(), MAKEINTRESOURCEW(106), L"REGISTRY", true);
        QueryPerformanceCounter(&t1);
        if (FAILED(hr)) return -1;
        seconds += Seconds(t0, t1);
    }
    (void)registrar.ApplyResourceScript(dll.c_str(), MAKEINTRESOURCEW(106), L"REGISTRY", false);
    return seconds;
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

    // Over a registration that is there, ForceRemove copies the class key before it goes,
    // for the roll-back.
    const double reregisterSeconds = ReregistrationSeconds(dll, runs);
    // On a real machine the class key stands among thousands of others below CLSID, all
    // of which ForceRemove may pass to find the name under which the class key is stored.
    constexpr int kOtherClasses = 5000;
    for (int i = 0; i < kOtherClasses; ++i) {
        wchar_t name[64];
        std::swprintf(name, 64, L"CLSID\\{00000000-0000-0000-0000-%012d}", i);
        HKEY key = nullptr;
        if (RegCreateKeyExW(scratch.get(), name, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return 1;
        RegCloseKey(key);
    }
    const double crowdedSeconds = ReregistrationSeconds(dll, runs);
    RegDeleteTreeW(scratch.get(), L"CLSID");
    if (reregisterSeconds < 0 || crowdedSeconds < 0) return 1;

    std::printf("class script, %d runs\n", runs);
    std::printf("  registration: %.1f us per run\n", registerSeconds * 1e6 / runs);
    std::printf("  removal:      %.1f us per run\n", removeSeconds * 1e6 / runs);
    std::printf("  re-registration over it: %.1f us per run\n", reregisterSeconds * 1e6 / runs);
    std::printf("  re-registration over it beside %d other classes: %.1f us per run\n", kOtherClasses,
                crowdedSeconds * 1e6 / runs);
    std::printf("  task-allocator blocks: %.1f per run (register + remove, 1 replacement), %zu left over\n",
                static_cast<double>(allocations) / runs, outstanding);

    const NestingRun flat = MeasureNestingOnItsOwnThread(0);
    const NestingRun nested = MeasureNestingOnItsOwnThread(kNestingDepth);
    // The root block and kMaxBlockDepth - 1 keys below it: the deepest script that applies.
    const NestingRun limit = MeasureNestingOnItsOwnThread(rynapi::kMaxBlockDepth - 1);
    const NestingRun deep = MeasureNestingOnItsOwnThread(100000);
    if (!flat.ok() || !nested.ok() || !limit.ok()) {
        std::fprintf(stderr, "the nested script failed\n");
        return 1;
    }
    std::printf("nested keys, register + remove\n");
    std::printf("  stack of a root block:  %zu bytes\n", flat.stackBytes);
    std::printf("  stack per nesting level: %.0f bytes (%d levels: %zu bytes)\n",
                static_cast<double>(nested.stackBytes - flat.stackBytes) / kNestingDepth, kNestingDepth,
                nested.stackBytes);
    std::printf("  stack at the nesting limit (%d blocks): %zu bytes\n", rynapi::kMaxBlockDepth,
                limit.stackBytes);
    std::printf("  100000 levels: registration 0x%08lX, removal 0x%08lX, stack %zu bytes\n",
                static_cast<unsigned long>(deep.hrRegister), static_cast<unsigned long>(deep.hrRemove),
                deep.stackBytes);
    return outstanding == 0 ? 0 : 1;
}
