// A registration whose load of the module's own type library fails answers the
// platform's code for that failure, not the code of the fall-back load of a ".tlb" file
// that is not there.
#include <windows.h>
#include <oleauto.h>

#include <cwchar>

#include <gtest/gtest.h>

#include "support/hresult_printer.h"
#include "support/import_slot.h"
#include "support/loaded_server.h"
#include "support/module_path.h"

namespace rynapi::test {
namespace {

HRESULT g_hrModuleLoad = S_OK;  // what the stand-in answers for the module's own file

// LoadTypeLib as the module sees it: its own file fails with g_hrModuleLoad, any other
// (the ".tlb" file beside it) goes to the platform.
HRESULT WINAPI LoadTypeLibStandIn(LPCOLESTR pszFile, ITypeLib** ppTypeLib) {
    const size_t cch = std::wcslen(pszFile);
    if (cch >= 4 && _wcsicmp(pszFile + cch - 4, L".tlb") == 0) return LoadTypeLib(pszFile, ppTypeLib);
    *ppTypeLib = nullptr;
    return g_hrModuleLoad;
}

TEST(TypeLibraryLoadFailureTest, TheModuleFilesCodeReachesTheCaller) {
    LoadedServer server(WindowsPath(RYNAPI_DLL_PATH));
    ASSERT_TRUE(server) << "LoadLibrary failed: " << server.LoadError();
    void** slot = FindImportSlot(server.Module(), "oleaut32.dll", "LoadTypeLib");
    ASSERT_NE(nullptr, slot);
    void* const original = ReplaceImportSlot(slot, reinterpret_cast<void*>(&LoadTypeLibStandIn));
    ASSERT_NE(nullptr, original);
    const auto registerServer = server.ExportAs<HRESULT(STDAPICALLTYPE*)()>("DllRegisterServer");
    ASSERT_NE(nullptr, registerServer);

    struct Case {
        HRESULT hrModuleLoad;
        HRESULT expected;
    };
    const Case cases[] = {
        {E_OUTOFMEMORY, E_OUTOFMEMORY},
        {STG_E_ACCESSDENIED, STG_E_ACCESSDENIED},
        {TYPE_E_INVDATAREAD, TYPE_E_INVDATAREAD},
        // The module's file holds no library: the ".tlb" file's answer (there is none).
        {TYPE_E_CANTLOADLIBRARY, TYPE_E_CANTLOADLIBRARY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "module file's load answers 0x" << c.hrModuleLoad);
        g_hrModuleLoad = c.hrModuleLoad;
        EXPECT_HR(c.expected, registerServer());
    }
    ReplaceImportSlot(slot, original);
}

}  // namespace
}  // namespace rynapi::test
