// The scope of one registration: machine-wide, or for the current user. A registration
// is given its scope when it starts and keeps it to the end, whatever another registration
// of the process does meanwhile.
#pragma once

namespace rynapi {

enum class RegistrationScope { kMachine, kUser };

}  // namespace rynapi
