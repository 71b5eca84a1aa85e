// The environment a confined child gets: its role's allow-list, filled
// from the launcher's own environment.
#pragma once

#include "confine/role.hpp"

#include <string>
#include <utility>
#include <vector>

namespace confine::environment {

// (name, value) pairs sorted by name, each name once; names the launcher
// lacks are left out, values are passed on unchanged.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> environment(role::Role role);

} // namespace confine::environment
