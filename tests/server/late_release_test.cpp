// rynapi.dll reached after its unload work has run, as a host's process ends: a class
// object released then, and the module's lock count read then, work on a live module.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/module_path.h"
#include "support/registry_scopes.h"

namespace rynapi::test {
namespace {

constexpr DWORD kCleanExit = 7;  // late_release_host's answer once the process got to its end

// The host's cases: what the plug-in saw in its DLL_PROCESS_DETACH, after the module's
// own unload. A call that did not return leaves its line out (the loader swallows a
// crash at exit).
TEST(LateReleaseTest, TheModuleAnswersAfterItsUnload) {
    const std::wstring module = WindowsPath(RYNAPI_DLL_PATH);
    const std::wstring host = QuoteArgument(WindowsPath(LATE_RELEASE_HOST_PATH));
    const std::wstring plugin = QuoteArgument(WindowsPath(LATE_RELEASE_PLUGIN_PATH));
    // The multithreaded client reaches the module through the class's registration.
    ClassKeyScope classKey(module);
    ASSERT_EQ(ERROR_SUCCESS, classKey.Result());
    struct Case {
        const char* name;
        const wchar_t* mode;
        const char* expectedOut;
    };
    const Case cases[] = {
        {"the class object released in a plug-in's DLL_PROCESS_DETACH", L"plugin",
         "class object released: 0\nDllCanUnloadNow: 0x00000000\n"},
        // The class object and the instance stay held: the module stays locked.
        {"a multithreaded-apartment client's objects held as its process ends", L"mta",
         "DllCanUnloadNow: 0x00000001\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result =
            RunChild(host + L" " + c.mode + L" " + plugin + L" " + QuoteArgument(module));
        ASSERT_TRUE(result.started) << "CreateProcessW failed: " << result.startError;
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(kCleanExit, result.exitCode) << result.err;
        EXPECT_EQ(c.expectedOut, WithoutCarriageReturns(result.out));
    }
}

}  // namespace
}  // namespace rynapi::test
