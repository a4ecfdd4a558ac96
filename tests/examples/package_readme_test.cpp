// The users' README run as a user runs it: every command of its ```bat blocks, in the
// README's order and exactly as written, through cmd.exe in a Wine prefix made afresh,
// against the package unpacked into the folder the README names, C:\Tools\rynapi
// (package_readme_setup.cmake). The endpoint of the commands that take one is the
// identifier that the README's `rynctl id default` printed. The C++ command was run by
// the set-up with this build's compiler; here its program runs.
//
// The platform's endpoint policy-configuration object is the endpoint store of this
// build (both bitnesses), registered for the run: it is not part of the package.
//
// The CMake rule sets PACKAGE_README (package/README.md), RYNSTORE_DLL, RYNSTORE_X86_DLL
// and RYNAPI_WINEPREFIX.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/end_to_end.h"
#include "support/platform_probes.h"
#include "support/registry_tree.h"

namespace rynapi::test {
namespace {

// GoogleTest's own regular expressions have no character classes on Windows.
bool Matches(const std::string& text, const char* pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// How the README writes the endpoint that a command takes.
constexpr char kEndpointPlaceholder[] = "{0.0.1.00000000}.{...}";
constexpr wchar_t kWorkFolder[] = L"C:\\work";
constexpr char kX64Dll[] = "C:\\Tools\\rynapi\\x64\\rynapi.dll";
constexpr char kX86Dll[] = "C:\\Tools\\rynapi\\x86\\rynapi.dll";

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Every line of the README's ```bat blocks, in order.
std::vector<std::string> BatchCommands(const std::string& readme) {
    std::vector<std::string> commands;
    std::istringstream lines(readme);
    std::string line;
    bool inBlock = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!inBlock) {
            inBlock = line == "```bat";
        } else if (line == "```") {
            inBlock = false;
        } else if (!line.empty()) {
            commands.push_back(line);
        }
    }
    return commands;
}

// The default value of <root>\Software\Classes\CLSID\{RynAPI}\InprocServer32 in a
// registry view; empty when there is none.
std::string RegisteredServer(HKEY root, REGSAM view) {
    const std::wstring key = std::wstring(L"Software\\Classes\\") + kClassKey + L"\\InprocServer32";
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return {};
    wchar_t value[MAX_PATH + 1] = {};
    DWORD cbValue = sizeof value - sizeof value[0];
    const LSTATUS status = RegGetValueW(opened, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value, &cbValue);
    RegCloseKey(opened);
    return status == ERROR_SUCCESS ? Narrow(value) : std::string();
}

bool ClassKeyExists(HKEY root, REGSAM view) {
    const std::wstring key = std::wstring(L"Software\\Classes\\") + kClassKey;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// The platform's program of a bitness: System32 for x64, SysWOW64 for x86.
std::wstring SystemProgram(bool x86, const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    x86 ? GetSystemWow64DirectoryW(folder, MAX_PATH) : GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + name;
}

// The endpoint store of both bitnesses, registered machine-wide for the program's run.
class RegisteredStores : public testing::Environment {
public:
    void SetUp() override { Register(false); }
    void TearDown() override { Register(true); }

private:
    static void Register(bool unregister) {
        for (const bool x86 : {false, true}) {
            std::wstring line = QuoteArgument(SystemProgram(x86, L"regsvr32.exe")) +
                                (unregister ? L" /u" : L"") + L" /s " +
                                QuoteArgument(BuiltFile(x86 ? "RYNSTORE_X86_DLL" : "RYNSTORE_DLL"));
            const ChildResult r = RunChild(line);
            EXPECT_EQ(0u, r.exitCode) << (x86 ? "x86" : "x64") << " store: " << r.out << r.err;
        }
    }
};

[[maybe_unused]] const auto* const kStores = testing::AddGlobalTestEnvironment(new RegisteredStores);

TEST(PackageReadme, EveryCommandWorksAsWritten) {
    std::ifstream file(Narrow(BuiltFile("PACKAGE_README")), std::ios::binary);
    ASSERT_TRUE(file) << "cannot read the README";
    const std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(SetCurrentDirectoryW(kWorkFolder)) << "no " << Narrow(kWorkFolder) << ": the set-up makes it";

    std::string endpoint;  // what `rynctl id default` printed
    using Check = std::function<void(const std::string& out)>;
    const auto prints = [](std::string expected) {
        return [expected](const std::string& out) { EXPECT_EQ(expected, out); };
    };
    const auto registers = [](HKEY root, REGSAM view, const char* path) {
        return [=](const std::string& out) { EXPECT_EQ(path, RegisteredServer(root, view)) << out; };
    };
    const auto succeeds = [](const std::string&) {};
    // What each command of the README must print or leave behind; a command of the README
    // that is not here, or one here that the README lacks, fails the test.
    const std::map<std::string, Check> checks = {
        {"C:\\Windows\\System32\\regsvr32 C:\\Tools\\rynapi\\x64\\rynapi.dll",
         registers(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kX64Dll)},
        {"C:\\Windows\\SysWOW64\\regsvr32 C:\\Tools\\rynapi\\x86\\rynapi.dll",
         registers(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, kX86Dll)},
        {"C:\\Windows\\System32\\regsvr32 /i:user /n C:\\Tools\\rynapi\\x64\\rynapi.dll",
         registers(HKEY_CURRENT_USER, KEY_WOW64_64KEY, kX64Dll)},
        {"C:\\Windows\\SysWOW64\\regsvr32 /i:user /n C:\\Tools\\rynapi\\x86\\rynapi.dll",
         registers(HKEY_CURRENT_USER, KEY_WOW64_32KEY, kX86Dll)},
        {"C:\\Tools\\rynapi\\x64\\rynctl.exe list",
         [](const std::string& out) {
             EXPECT_TRUE(Matches(out,
                                 "capture  active      \\{0\\.0\\.1\\.00000000\\}\\.[^\n]*  In: default  "
                                 "\\[default: console, multimedia, communications\\]\n"
                                 "render   active      [^\n]*\n"))
                 << out;
         }},
        {"C:\\Tools\\rynapi\\x64\\rynctl.exe id default",
         [&endpoint](const std::string& out) {
             ASSERT_TRUE(Matches(out, "\\{0\\.0\\.1\\.00000000\\}\\.\\{[0-9A-F-]+\\}\n")) << out;
             endpoint = out.substr(0, out.size() - 1);
         }},
        {"C:\\Tools\\rynapi\\x64\\rynctl.exe enable default", prints("on\n")},
        {"C:\\Tools\\rynapi\\x64\\rynctl.exe status default", prints("on\n")},
        {"C:\\Tools\\rynapi\\x64\\rynctl.exe disable default", prints("off\n")},
        {"C:\\Tools\\rynapi\\x64\\rynctl.exe --json status default",
         [&endpoint](const std::string& out) {
             // Wine's endpoints register no audio processing object.
             EXPECT_EQ(
                 "{\"endpoint\": \"" + endpoint + "\", \"state\": \"off\", \"processingObject\": false}\n",
                 out);
         }},
        {"C:\\Tools\\rynapi\\x64\\rynctl.exe list --state",
         [](const std::string& out) {
             EXPECT_TRUE(
                 Matches(out,
                         "capture  active      off     \\{0\\.0\\.1\\.00000000\\}\\.[^\n]*  In: default  "
                         "\\[default: console, multimedia, communications\\]  \\(no audio processing "
                         "object reads it\\)\n"
                         "render   active      -       [^\n]*\n"))
                 << out;
         }},
        {"for /f \"delims=\" %i in ('C:\\Tools\\rynapi\\x64\\rynctl.exe id default') do cscript //nologo "
         "C:\\Tools\\rynapi\\examples\\inbound_nr.vbs \"%i\" on",
         prints("on\n")},
        {"g++ -municode -static -I C:\\Tools\\rynapi\\include "
         "C:\\Tools\\rynapi\\examples\\early_bound_client.cpp "
         "C:\\Tools\\rynapi\\include\\rynapi_i.c -lole32 -loleaut32 -luuid -o early_bound_client.exe",
         succeeds},
        {"early_bound_client.exe \"{0.0.1.00000000}.{...}\"",
         prints("EnableInboundNR(on)\nIsInboundNREnabled: on\nEnableInboundNR(off)\nIsInboundNREnabled: "
                "off\ndone\n")},
        {"cscript //nologo C:\\Tools\\rynapi\\examples\\inbound_nr.vbs \"{0.0.1.00000000}.{...}\" on",
         prints("on\n")},
        {"cscript //nologo C:\\Tools\\rynapi\\examples\\inbound_nr.vbs \"{0.0.1.00000000}.{...}\"",
         prints("on\n")},
        {"C:\\Windows\\SysWOW64\\cscript.exe //nologo C:\\Tools\\rynapi\\examples\\inbound_nr.vbs "
         "\"{0.0.1.00000000}.{...}\" off",
         prints("off\n")},
        {"C:\\Windows\\System32\\regsvr32 /u C:\\Tools\\rynapi\\x64\\rynapi.dll",
         [](const std::string&) { EXPECT_FALSE(ClassKeyExists(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY)); }},
        {"C:\\Windows\\SysWOW64\\regsvr32 /u C:\\Tools\\rynapi\\x86\\rynapi.dll",
         [](const std::string&) { EXPECT_FALSE(ClassKeyExists(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY)); }},
        {"C:\\Windows\\System32\\regsvr32 /u /i:user /n C:\\Tools\\rynapi\\x64\\rynapi.dll",
         [](const std::string&) { EXPECT_FALSE(ClassKeyExists(HKEY_CURRENT_USER, KEY_WOW64_64KEY)); }},
        {"C:\\Windows\\SysWOW64\\regsvr32 /u /i:user /n C:\\Tools\\rynapi\\x86\\rynapi.dll",
         [](const std::string&) { EXPECT_FALSE(ClassKeyExists(HKEY_CURRENT_USER, KEY_WOW64_32KEY)); }},
    };

    // Wine keeps one HKEY_CURRENT_USER\Software\Classes\CLSID for both bitnesses: the x86
    // build's registration for the user would replace the x64 one's there.
    const std::vector<std::string> skipped =
        UserClassesHaveOneView()
            ? std::vector<
                  std::
                      string>{"C:\\Windows\\SysWOW64\\regsvr32 /i:user /n C:\\Tools\\rynapi\\x86\\rynapi.dll",
                              "C:\\Windows\\SysWOW64\\regsvr32 /u /i:user /n "
                              "C:\\Tools\\rynapi\\x86\\rynapi.dll"}
            : std::vector<std::string>{};

    const std::vector<std::string> commands = BatchCommands(readme);
    std::vector<std::string> unchecked;
    for (const auto& [command, check] : checks) {
        if (std::find(commands.begin(), commands.end(), command) == commands.end())
            unchecked.push_back(command);
    }
    EXPECT_THAT(unchecked, testing::IsEmpty()) << "commands of the test that the README no longer has";

    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const auto check = checks.find(command);
        ASSERT_NE(checks.end(), check) << "a command of the README that the test does not know";
        if (std::find(skipped.begin(), skipped.end(), command) != skipped.end()) continue;
        // The C++ command ran in the set-up, with the compiler of this build.
        if (command.rfind("g++ ", 0) == 0) {
            EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"early_bound_client.exe"));
            continue;
        }
        std::string line = command;
        const size_t at = line.find(kEndpointPlaceholder);
        if (at != std::string::npos) {
            ASSERT_FALSE(endpoint.empty())
                << "the README uses an endpoint before rynctl id default printed one";
            line.replace(at, sizeof kEndpointPlaceholder - 1, endpoint);
        }
        const ChildResult r = RunChild(L"cmd.exe /c " + Wide(line));
        ASSERT_TRUE(r.started) << "CreateProcessW failed: " << r.startError;
        EXPECT_EQ(0u, r.exitCode) << r.out << r.err;
        check->second(WithoutCarriageReturns(r.out));
    }
}

}  // namespace
}  // namespace rynapi::test
