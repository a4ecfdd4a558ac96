// Failed allocations inside one loaded module: stand-ins for the C runtime's malloc,
// calloc and realloc put in place of the module's imports of them (msvcrt.dll). While
// armed, every call from the n-th on fails as the C runtime's does (null, errno ENOMEM);
// the platform cannot be made to refuse a chosen allocation otherwise. One at a time per
// process.
//     AllocationFault fault(module);
//     fault.Arm();            // every allocation of the module fails
//     ... the code under test ...
//     fault.Disarm();
#pragma once

#include <windows.h>

#include <cstddef>

namespace rynapi::test {

class AllocationFault {
public:
    // Puts the stand-ins in place of hModule's imports; Installed() tells whether it
    // imports any of the three.
    explicit AllocationFault(HMODULE hModule);
    AllocationFault(const AllocationFault&) = delete;
    AllocationFault& operator=(const AllocationFault&) = delete;
    // Puts the module's own entries back.
    ~AllocationFault();

    bool Installed() const { return m_nPatches != 0; }

    // Counts from 0: allocation nFirstFailing (1 for the first) and every later one fail.
    void Arm(size_t nFirstFailing = 1);
    // Every call goes to the C runtime again.
    void Disarm();
    // The allocations refused since Arm.
    size_t Failures() const;

private:
    struct Patch {
        void** slot;
        void* original;
    };
    Patch m_patches[3] = {};
    size_t m_nPatches = 0;
};

}  // namespace rynapi::test
