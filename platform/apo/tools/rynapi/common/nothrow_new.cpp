// The non-throwing forms of operator new, in place of the C++ runtime's. The runtime's
// own call the throwing form and catch its std::bad_alloc, so that a failed allocation
// raises an exception inside the runtime, which a module built without exceptions must
// not do: the exception would need the unwinder that such a module leaves out, and on
// x86 with GCC's shared runtime DLL in the process (libgcc_s_dw2-1.dll) the raise finds
// no unwind tables and ends the host. These ask the C runtime for the memory and answer
// null when it has none; the runtime's operator delete gives it back with free, as it
// does for its own.
#include <cstdlib>
#include <new>

void* operator new(std::size_t cb, const std::nothrow_t&) noexcept { return std::malloc(cb == 0 ? 1 : cb); }

void* operator new[](std::size_t cb, const std::nothrow_t&) noexcept { return std::malloc(cb == 0 ? 1 : cb); }
