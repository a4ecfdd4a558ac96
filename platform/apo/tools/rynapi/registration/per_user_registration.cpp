#include "registration/per_user_registration.h"

namespace rynapi {

std::atomic<bool> PerUserRegistration{false};

}  // namespace rynapi
