// Stand-ins for the registry functions that one module imports, put in place of the
// entries of its import table. While armed they count the module's registry calls, make
// one of them fail on request, and check that every call that changes the registry stays
// below the keys the test allows.
//
// Faults are what the platform cannot be made to produce at a chosen step: the test
// names the step (the n-th call) and the code. One watch at a time per process.
//     RegistryCallWatch watch(module);
//     watch.Arm(n, ERROR_WRITE_FAULT);   // call n fails; 0: none fails
//     ... the code under test ...
//     watch.Disarm();
//     if (!watch.Failed()) ...          // fewer than n calls were made
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace rynapi::test {

class RegistryCallWatch {
public:
    // The registry functions watched; RegCloseKey is not counted among the calls that
    // Arm's n numbers, but can be made to fail by FailCallOf.
    enum class Function {
        OpenKey,
        CreateKey,
        CloseKey,
        DeleteKey,
        DeleteKeyEx,
        EnumKey,
        QueryInfoKey,
        SetValue,
        DeleteValue,
        QueryValue,
        EnumValue,
        GetValue,
    };

    // Puts the stand-ins in place of hModule's imports from ADVAPI32.dll; Installed()
    // tells whether it could.
    explicit RegistryCallWatch(HMODULE hModule);
    RegistryCallWatch(const RegistryCallWatch&) = delete;
    RegistryCallWatch& operator=(const RegistryCallWatch&) = delete;
    // Puts the module's own entries back.
    ~RegistryCallWatch();

    bool Installed() const { return m_installed; }

    // Starts counting from 0: call number nFailing (1 for the first, 0 for none) fails with
    // code, without reaching the platform (a failing RegCloseKey still closes).
    void Arm(size_t nFailing = 0, LONG code = ERROR_WRITE_FAULT);
    // The same, counting the calls of one function alone.
    void ArmCallOf(Function function, size_t nFailing, LONG code = ERROR_WRITE_FAULT);
    // Stops counting, failing and checking; calls go straight to the platform.
    void Disarm();

    // Runs hook (empty: none) on the calling thread at the start of every watched call of
    // the module, armed or not; a hook that blocks holds that call, and that thread, there.
    void OnEachCall(std::function<void()> hook);

    // The calls counted since Arm, and whether the planned failure was answered.
    size_t Calls() const;
    bool Failed() const;

    // While armed, the keys below which calls that change the registry may work, as paths
    // such as L"HKEY_CLASSES_ROOT" or L"HKEY_CURRENT_USER\\Software\\Classes" (the
    // predefined keys by their long names). The keys on the way to one may be made and
    // removed, nothing else; a predefined key itself is never removed. With none given,
    // nothing is checked.
    void AllowChangesBelow(std::vector<std::wstring> roots);
    // The changes made outside, one line each ("RegSetValueExW HKEY_LOCAL_MACHINE\x y").
    std::vector<std::wstring> Violations() const;

private:
    struct Patch {
        void** slot;
        void* original;
    };
    std::vector<Patch> m_patches;
    bool m_installed = false;
};

}  // namespace rynapi::test
