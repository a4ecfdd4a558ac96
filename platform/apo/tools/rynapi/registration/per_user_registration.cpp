// The process-wide switch between machine-wide and per-user registration.
#include "registration/per_user_registration.h"

namespace rynapi {

std::atomic<bool> PerUserRegistration{false};

}  // namespace rynapi
