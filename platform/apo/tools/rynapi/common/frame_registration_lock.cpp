// What an x86 DLL of ours links so that its unload gives back the handle that the
// statically linked C++ runtime takes at every load.
//
// GCC's x86 runtime unwinds with DWARF tables, and the module's start-up code registers
// them with the runtime's unwinder (__register_frame_info) at every load. The first
// registration sets up the unwinder's lock, a semaphore (CreateSemaphoreW, in the win32
// thread model), and nothing ever closes it: a host that unloads the module and loads it
// again loses one handle per cycle. (x64 and ARM64 unwind from the image's own tables and
// register nothing.)
//
// The linker routes both registration calls through the wrappers below
// (-Wl,--wrap=__register_frame_info,--wrap=__deregister_frame_info, cmake/ModuleSettings.cmake),
// and the module's import of CreateSemaphoreW, which only the runtime uses, through
// CreateNotedSemaphore: the semaphore made while the tables are registered is the lock,
// and it is closed once the tables are deregistered, the runtime's last use of it, at
// unload and at process exit alike. The lock is only waited on when two threads want it
// at once, and by then no other thread runs in the module.
#include <windows.h>

#if defined(__i386__) && defined(__GNUC__) && !defined(__clang__)

namespace {

// Both are touched only under the loader's lock: registration runs among the module's
// constructors, deregistration among its exit functions.
bool s_registeringFrames = false;
HANDLE s_unwinderLock = nullptr;

HANDLE WINAPI CreateNotedSemaphore(LPSECURITY_ATTRIBUTES pAttributes, LONG lInitialCount, LONG lMaximumCount,
                                   LPCWSTR pszName) noexcept {
    const HANDLE semaphore =
        CreateSemaphoreExW(pAttributes, lInitialCount, lMaximumCount, pszName, 0, SEMAPHORE_ALL_ACCESS);
    if (s_registeringFrames && s_unwinderLock == nullptr) s_unwinderLock = semaphore;
    return semaphore;
}

}  // namespace

extern "C" {

// The module's import slot for CreateSemaphoreW: the runtime calls through it, and a slot
// defined here takes the place of the import library's.
extern void* const RuntimeCreateSemaphoreSlot __asm__("__imp__CreateSemaphoreW@16");
void* const RuntimeCreateSemaphoreSlot = reinterpret_cast<void*>(&CreateNotedSemaphore);

void __real___register_frame_info(const void* pBegin, void* pObject);
void* __real___deregister_frame_info(const void* pBegin);

void __wrap___register_frame_info(const void* pBegin, void* pObject) {
    s_registeringFrames = true;
    __real___register_frame_info(pBegin, pObject);
    s_registeringFrames = false;
}

void* __wrap___deregister_frame_info(const void* pBegin) {
    void* const pObject = __real___deregister_frame_info(pBegin);
    if (s_unwinderLock != nullptr) {
        CloseHandle(s_unwinderLock);
        s_unwinderLock = nullptr;
    }
    return pObject;
}

}  // extern "C"

#endif
