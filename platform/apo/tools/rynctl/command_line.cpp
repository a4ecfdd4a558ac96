#include "command_line.h"

#include <windows.h>

#include <vector>

namespace rynctl {

const wchar_t kUsageLine[] =
    L"usage: rynctl [--late] [--json] [--interactive] enable|disable|status <endpoint-id>"
    L" | rynctl [--json] id <endpoint-id>"
    L" | rynctl [--json] list | rynctl --help | rynctl --version"
    L" (for <endpoint-id>: default [--role ROLE], or --name TEXT)";

const wchar_t kHelpText[] =
    L"rynctl: switch the inbound noise reduction of an audio endpoint through rynapi.dll.\n"
    L"\n"
    L"  rynctl enable <endpoint>    switch it on, read it back, print the state\n"
    L"  rynctl disable <endpoint>   switch it off, read it back, print the state\n"
    L"  rynctl status <endpoint>    print on or off\n"
    L"  rynctl id <endpoint>        print the endpoint's identifier\n"
    L"  rynctl list                 list the audio endpoints of this machine, marking the\n"
    L"                              default endpoint of each data flow and role\n"
    L"\n"
    L"  <endpoint> is one of\n"
    L"    <endpoint-id>             the endpoint identifier, as list shows it\n"
    L"    default [--role ROLE]     the default capture endpoint of ROLE: console (the\n"
    L"                              default), multimedia or communications\n"
    L"    --name TEXT               the one active endpoint whose friendly name contains\n"
    L"                              TEXT, in any case\n"
    L"\n"
    L"  --late         call rynapi by name through IDispatch instead of its interface\n"
    L"  --json         print one JSON object on standard output, errors included\n"
    L"  --interactive  leave rynapi's message boxes to the user; without it rynctl\n"
    L"                 closes them at once and reports their text in its error\n"
    L"  --help, /?     print this text\n"
    L"  --version      print the version\n"
    L"\n"
    L"Exit codes: 0 success, 1 failure (HRESULT and its text on standard error),\n"
    L"2 a wrong command line, or a --name that matches no active endpoint or several\n"
    L"(the candidates are listed).\n";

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
    {L"enable", Command::kEnable, true}, {L"disable", Command::kDisable, true},
    {L"status", Command::kStatus, true}, {L"id", Command::kId, true},
    {L"list", Command::kList, false},
};

constexpr Role kRoles[] = {Role::kConsole, Role::kMultimedia, Role::kCommunications};

ParseResult Failure(std::wstring message) {
    ParseResult result;
    result.error = std::move(message);
    return result;
}

}  // namespace

const wchar_t* RoleName(Role role) {
    switch (role) {
        case Role::kMultimedia:
            return L"multimedia";
        case Role::kCommunications:
            return L"communications";
        default:
            return L"console";
    }
}

ParseResult ParseCommandLine(int argc, const wchar_t* const* argv) {
    ParseResult result;
    std::vector<const wchar_t*> words;
    size_t firstLiteralWord = SIZE_MAX;  // words from here on came after "--"
    std::wstring firstError;             // the first wrong option, reported after --help and --version
    const wchar_t* name = nullptr;
    const wchar_t* role = nullptr;
    bool help = false;

    for (int i = 0; i < argc; ++i) {
        const wchar_t* arg = argv[i];
        if (firstLiteralWord != SIZE_MAX || (arg[0] != L'-' && !Is(arg, L"/?"))) {
            words.push_back(arg);
        } else if (Is(arg, L"--")) {
            firstLiteralWord = words.size();
        } else if (Is(arg, L"--help") || Is(arg, L"-h") || Is(arg, L"/?")) {
            help = true;
        } else if (Is(arg, L"--version")) {
            result.options.command = Command::kVersion;
        } else if (Is(arg, L"--interactive")) {
            result.options.interactive = true;
        } else if (Is(arg, L"--late")) {
            result.options.binding = Binding::kLate;
        } else if (Is(arg, L"--json")) {
            result.options.format = Format::kJson;
        } else if (Is(arg, L"--name") || Is(arg, L"--role")) {
            const bool isName = Is(arg, L"--name");
            if (i + 1 < argc) {
                (isName ? name : role) = argv[++i];
            } else if (firstError.empty()) {
                firstError = isName ? L"--name needs a part of an endpoint's friendly name"
                                    : L"--role needs console, multimedia or communications";
            }
        } else if (firstError.empty()) {
            firstError = L"unknown option '" + std::wstring(arg) + L"'";
        }
    }

    if (help) result.options.command = Command::kHelp;
    if (result.options.command == Command::kHelp || result.options.command == Command::kVersion) {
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

    if (!firstError.empty()) return failure(firstError);
    if (words.empty()) return failure(L"no command given");

    const CommandName* command = nullptr;
    for (const CommandName& candidate : kCommands) {
        if (Is(words[0], candidate.name)) command = &candidate;
    }
    if (!command) return failure(L"unknown command '" + std::wstring(words[0]) + L"'");
    if (!command->takesEndpoint && (name || role)) {
        return failure(std::wstring(name ? L"--name" : L"--role") + L" does not go with " + command->name);
    }
    if (name && *name == L'\0') return failure(L"--name needs a part of an endpoint's friendly name");

    // --name stands for the endpoint word.
    const size_t expected = command->takesEndpoint && !name ? 2 : 1;
    if (words.size() < expected) {
        return failure(std::wstring(command->name) + L" needs an endpoint identifier");
    }
    if (words.size() > expected) {
        if (name) return failure(L"give the endpoint once: an identifier, default or --name TEXT");
        return failure(L"unexpected argument '" + std::wstring(words[expected]) + L"'");
    }

    Options& options = result.options;
    options.command = command->command;
    if (name) {
        options.selection = Selection::kName;
        options.name = name;
    } else if (command->takesEndpoint && firstLiteralWord > 1 && Is(words[1], L"default")) {
        options.selection = Selection::kDefault;
    } else if (command->takesEndpoint) {
        options.endpointId = words[1];
    }
    if (role) {
        if (options.selection != Selection::kDefault) return failure(L"--role goes with default only");
        const Role* match = nullptr;
        for (const Role& candidate : kRoles) {
            if (Is(role, RoleName(candidate))) match = &candidate;
        }
        if (!match) {
            return failure(L"unknown role '" + std::wstring(role) +
                           L"' (console, multimedia or communications)");
        }
        options.role = *match;
    }
    result.ok = true;
    return result;
}

}  // namespace rynctl
