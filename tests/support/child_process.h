// Runs another program of the test run (rynctl.exe, rynstore.exe, regsvr32, cscript...)
// as a child process, its standard output and standard error captured, and waits for it.
//     ChildResult r = RunChild(L"rynctl.exe status X");
//     EXPECT_EQ(1u, r.exitCode);
//     EXPECT_THAT(r.err, HasSubstr("0x80070490"));
#pragma once

#include <windows.h>

#include <string>

namespace rynapi::test {

struct ChildResult {
    bool started = false;  // false: CreateProcessW failed (startError holds GetLastError)
    DWORD startError = 0;
    bool timedOut = false;  // the child was still running after the timeout and was ended
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error, bytes as written
};

// `text` with every carriage return taken out: C runtime and script host output ends its
// lines with CR LF, rynctl's with LF alone.
std::string WithoutCarriageReturns(std::string text);

// Starts `commandLine` (program and arguments, quoted as CreateProcessW wants them) with
// no console window of its own and the caller's environment, feeds it an empty standard
// input, and waits up to timeoutMs.
ChildResult RunChild(const std::wstring& commandLine, DWORD timeoutMs = 60000);

// Quotes one argument for a command line so that the child's argument parser gives it
// back unchanged (the rules of CommandLineToArgvW and the C runtime).
std::wstring QuoteArgument(const std::wstring& argument);

// The value of an environment variable that the test's CMake rule sets; the test fails
// (ADD_FAILURE) and an empty string comes back when it is missing.
std::string RequiredEnvironment(const char* name);

}  // namespace rynapi::test
