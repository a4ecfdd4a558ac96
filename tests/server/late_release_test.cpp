// A reference to rynapi.dll's class object given back after the module's unload work has
// run, as a host's process ends: the host exits cleanly, with its own exit code.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/module_path.h"
#include "support/registry_scopes.h"

namespace rynapi::test {
namespace {

constexpr DWORD kCleanExit = 7;  // late_release_host's answer when nothing went wrong

TEST(LateReleaseTest, TheHostEndsCleanly) {
    const std::wstring module = WindowsPath(RYNAPI_DLL_PATH);
    const std::wstring host = QuoteArgument(WindowsPath(LATE_RELEASE_HOST_PATH));
    // The multithreaded client reaches the module through the class's registration.
    ClassKeyScope classKey(module);
    ASSERT_EQ(ERROR_SUCCESS, classKey.Result());
    struct Case {
        const char* name;
        std::wstring arguments;
    };
    const Case cases[] = {
        {"released in a plug-in's DLL_PROCESS_DETACH",
         L" plugin " + QuoteArgument(WindowsPath(LATE_RELEASE_PLUGIN_PATH)) + L" " + QuoteArgument(module)},
        {"held by a multithreaded-apartment client as its process ends", L" mta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = RunChild(host + c.arguments);
        ASSERT_TRUE(result.started) << "CreateProcessW failed: " << result.startError;
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(kCleanExit, result.exitCode)
            << std::hex << "exit code 0x" << result.exitCode << ": " << result.err;
    }
}

}  // namespace
}  // namespace rynapi::test
