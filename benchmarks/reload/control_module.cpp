// A control module of a few lines, built once for each cause that a load/unload cycle can
// leak through (CONTROL_CASE), so that the reload benchmark shows what each costs beside
// rynapi.dll itself. Its one export does the case's work once.
//   1  fills a std::vector (the C++ runtime linked in, nothing else)
//   2  raises and catches one C++ exception
//   3  touches one thread_local
//   4  as 1, and frees the runtime's emergency exception pool at unload
#include <windows.h>

#include <vector>

// libstdc++ only: libc++ (the ARM64 build's) keeps its emergency memory in a static
// buffer, and case 4 is case 1 there.
#if CONTROL_CASE == 4 && defined(__GLIBCXX__)
namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID pReserved) {
    if (dwReason == DLL_PROCESS_DETACH && pReserved == nullptr) __gnu_cxx::__freeres();
    return TRUE;
}
#endif

#if CONTROL_CASE == 3
thread_local int t_touched = 0;
#endif

extern "C" __declspec(dllexport) int ExerciseControl(int n) {
#if CONTROL_CASE == 2
    try {
        if (n >= 0) throw n;
    } catch (int caught) {
        return caught;
    }
    return -1;
#elif CONTROL_CASE == 3
    t_touched += n;
    return t_touched;
#else
    std::vector<int> values;
    for (int i = 0; i < n; ++i) values.push_back(i);
    return static_cast<int>(values.size());
#endif
}
