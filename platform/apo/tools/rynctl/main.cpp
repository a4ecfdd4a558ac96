// rynctl: the command-line client of rynapi.dll.
#include <windows.h>

#include "command_line.h"
#include "commands.h"
#include "output.h"
#include "rynctl_version.h"

int wmain(int argc, wchar_t** argv) {
    using namespace rynctl;
    const ParseResult parsed = ParseCommandLine(argc - 1, argv + 1);
    if (!parsed.ok) {
        PrintUsageError(parsed.options.format, parsed.error);
        return kExitUsage;
    }
    switch (parsed.options.command) {
        case Command::kHelp:
            WriteOut(FormatHelp(parsed.options.format));
            return kExitSuccess;
        case Command::kVersion:
            WriteOut(FormatVersion(parsed.options.format, L"" RYNCTL_VERSION_STRING));
            return kExitSuccess;
        default:
            return RunCommand(parsed.options);
    }
}
