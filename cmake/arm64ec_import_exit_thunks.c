/* Exit thunks for the imports of the Arm64EC side of rynapi.dll (cmake/Arm64xLink.cmake).
   An Arm64EC call of an imported function by its plain name goes through the linker's
   import check thunk, which hands the loader's check the exit thunk that a call into x64
   code takes; the linker takes that exit thunk from an object whose code calls the
   function so, and clang makes one only there. The compiler's own calls of memset and
   memmove (for zeroing and moving memory) have none, and the type library entry points,
   which the code takes the addresses of and calls through pointers, have none either:
   wherever the loader leaves such an import as x64 code (an x64 hook of it, say), a call
   would crash. The calls below, compiled without the builtins and never run, give the
   link each of those exit thunks. The type library entry points are declared here
   without dllimport, as they are called so; their types are those of oleauto.h. */
#include <string.h>

typedef long HRESULT;
typedef unsigned short OLECHAR;
struct ITypeLib;
struct _GUID;
HRESULT __stdcall RegisterTypeLib(struct ITypeLib* library, const OLECHAR* path,
                                  const OLECHAR* help_directory);
HRESULT __stdcall UnRegisterTypeLib(const struct _GUID* library_id, unsigned short major,
                                    unsigned short minor, unsigned long locale, int system_kind);

void rynapi_arm64ec_import_exit_thunks(void* to, const void* from, size_t size) {
    memset(to, 0, size);
    memmove(to, from, size);
    RegisterTypeLib(0, 0, 0);
    UnRegisterTypeLib(0, 0, 0, 0, 0);
}
