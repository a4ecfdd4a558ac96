// The version of rynctl, shared by its code and its version resource: the project's.
#pragma once

#include "rynapi_version.h"

#define RYNCTL_VERSION_STRING RYNAPI_VERSION_STRING
#define RYNCTL_VERSION_NUMBERS RYNAPI_VERSION_NUMBERS
