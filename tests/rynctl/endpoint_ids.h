// The identifiers of a list of endpoints, in its order, for comparing lists in tests.
#pragma once

#include <string>
#include <vector>

#include "endpoint_list.h"

namespace rynctl {

inline std::vector<std::wstring> IdsOf(const std::vector<AudioEndpoint>& endpoints) {
    std::vector<std::wstring> ids;
    for (const AudioEndpoint& endpoint : endpoints) ids.push_back(endpoint.id);
    return ids;
}

}  // namespace rynctl
