#include "command_line.h"

#include <windows.h>

#include <vector>

namespace rynctl {

const wchar_t kUsageLine[] =
    L"usage: rynctl [--late] [--json] enable|disable|status <endpoint-id> | rynctl [--json] list"
    L" | rynctl --help | rynctl --version";

const wchar_t kHelpText[] =
    L"rynctl: switch the inbound noise reduction of an audio endpoint through rynapi.dll.\n"
    L"\n"
    L"  rynctl enable <endpoint-id>    switch it on, read it back, print the state\n"
    L"  rynctl disable <endpoint-id>   switch it off, read it back, print the state\n"
    L"  rynctl status <endpoint-id>    print on or off\n"
    L"  rynctl list                    list the audio endpoints of this machine\n"
    L"\n"
    L"  --late      call rynapi by name through IDispatch instead of its interface\n"
    L"  --json      print one JSON object on standard output, errors included\n"
    L"  --help, /?  print this text\n"
    L"  --version   print the version\n"
    L"\n"
    L"Exit codes: 0 success, 1 failure (HRESULT and its text on standard error),\n"
    L"2 a wrong command line.\n";

namespace {

bool Is(const wchar_t* arg, const wchar_t* name) {
    return CompareStringOrdinal(arg, -1, name, -1, TRUE) == CSTR_EQUAL;
}

struct CommandName {
    const wchar_t* name;
    Command command;
    bool takesEndpoint;
};

constexpr CommandName kCommands[] = {
    {L"enable", Command::kEnable, true},
    {L"disable", Command::kDisable, true},
    {L"status", Command::kStatus, true},
    {L"list", Command::kList, false},
};

ParseResult Failure(std::wstring message) {
    ParseResult result;
    result.error = std::move(message);
    return result;
}

}  // namespace

ParseResult ParseCommandLine(int argc, const wchar_t* const* argv) {
    ParseResult result;
    std::vector<const wchar_t*> words;
    bool optionsEnded = false;
    std::wstring unknownOption;

    for (int i = 0; i < argc; ++i) {
        const wchar_t* arg = argv[i];
        if (optionsEnded || (arg[0] != L'-' && !Is(arg, L"/?"))) {
            words.push_back(arg);
        } else if (Is(arg, L"--")) {
            optionsEnded = true;
        } else if (Is(arg, L"--help") || Is(arg, L"-h") || Is(arg, L"/?")) {
            result.ok = true;
            result.options.command = Command::kHelp;
            return result;
        } else if (Is(arg, L"--version")) {
            result.options.command = Command::kVersion;
        } else if (Is(arg, L"--late")) {
            result.options.binding = Binding::kLate;
        } else if (Is(arg, L"--json")) {
            result.options.format = Format::kJson;
        } else if (unknownOption.empty()) {
            unknownOption = arg;
        }
    }

    if (result.options.command == Command::kVersion) {
        result.ok = true;
        return result;
    }
    // The format is known from here on, so that a usage error can be printed in it.
    const Format format = result.options.format;
    auto failure = [format](std::wstring message) {
        ParseResult r = Failure(std::move(message));
        r.options.format = format;
        return r;
    };

    if (!unknownOption.empty()) return failure(L"unknown option '" + unknownOption + L"'");
    if (words.empty()) return failure(L"no command given");

    const CommandName* command = nullptr;
    for (const CommandName& candidate : kCommands) {
        if (Is(words[0], candidate.name)) command = &candidate;
    }
    if (!command) return failure(L"unknown command '" + std::wstring(words[0]) + L"'");

    const size_t expected = command->takesEndpoint ? 2 : 1;
    if (words.size() < expected) {
        return failure(std::wstring(command->name) + L" needs an endpoint identifier");
    }
    if (words.size() > expected) {
        return failure(L"unexpected argument '" + std::wstring(words[expected]) + L"'");
    }

    result.ok = true;
    result.options.command = command->command;
    if (command->takesEndpoint) result.options.endpointId = words[1];
    return result;
}

}  // namespace rynctl
