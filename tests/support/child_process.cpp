// Runs a program of the test run as a child process and captures what it prints.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/unique_resource.h"

namespace rynapi::test {
namespace {

// A pipe whose write end the child inherits.
bool MakePipe(UniqueHandle* read, UniqueHandle* write) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(read->put(), write->put(), &inherit, 0)) return false;
    return SetHandleInformation(read->get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

void Drain(HANDLE pipe, std::string* text) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text->append(buffer, got);
}

}  // namespace

std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

ChildResult RunChild(const std::wstring& commandLine, DWORD timeoutMs) {
    ChildResult result;
    UniqueHandle outRead, outWrite, errRead, errWrite, inRead, inWrite;
    if (!MakePipe(&outRead, &outWrite) || !MakePipe(&errRead, &errWrite)) {
        result.startError = GetLastError();
        return result;
    }
    // The child's standard input: a pipe whose other end is closed at once, so that a
    // child that reads it sees the end of the input instead of waiting.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(inRead.put(), inWrite.put(), &inherit, 0)) {
        result.startError = GetLastError();
        return result;
    }
    inWrite.reset();

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    // Under a heavily loaded Wine a process start now and then fails on its own (seen with
    // cscript while a build ran beside the tests); a program that cannot be started at all
    // still fails every attempt.
    constexpr int kStartAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &startup, &process))
            break;
        result.startError = GetLastError();
        if (attempt == kStartAttempts) return result;
        Sleep(250);
    }
    result.startError = 0;
    result.started = true;
    const UniqueHandle processHandle(process.hProcess);
    const UniqueHandle threadHandle(process.hThread);
    // Only the child may hold the write ends now, so that the reads end when it exits.
    outWrite.reset();
    errWrite.reset();
    inRead.reset();

    std::thread outReader([&] { Drain(outRead.get(), &result.out); });
    std::thread errReader([&] { Drain(errRead.get(), &result.err); });
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_TIMEOUT) {
        result.timedOut = true;
        TerminateProcess(process.hProcess, 0xDEAD);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    outReader.join();
    errReader.join();
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    return result;
}

std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Backslashes before the closing quote are doubled.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::string RequiredEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        ADD_FAILURE() << "environment variable " << name << " is not set (the test's CMake rule sets it)";
        return {};
    }
    return value;
}

}  // namespace rynapi::test
