// The commands of rynctl, run on a parsed command line.
#pragma once

#include "command_line.h"

namespace rynctl {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// status of an endpoint whose setting was never stored (or was cleared): a state, not a
// failure, that scripts tell apart by the code alone.
inline constexpr int kExitUnset = 3;

// Runs enable, disable, status, clear, id or list in a single-threaded apartment of its own, prints
// the result or the failure, and returns the process exit code.
int RunCommand(const Options& options) noexcept;

}  // namespace rynctl
