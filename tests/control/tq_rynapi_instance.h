// Creates a plain CTqRynAPI instance with the library's own creator, in this process.
#pragma once

#include "common/com_ptr.h"
#include "control/tq_rynapi.h"

namespace rynapi::test {

inline ComPtr<IRynAPI> CreateTqRynAPI() {
    ComPtr<IRynAPI> object;
    CTqRynAPI::CreateObject(nullptr, IID_PPV_ARGS(object.put()));
    return object;
}

}  // namespace rynapi::test
