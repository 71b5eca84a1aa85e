// Giving up every capability: a browser started as root keeps root's
// files but not its powers, and nothing it runs can gain them back.
#pragma once

#include "confine/error.hpp"

#include <expected>

namespace confine::capabilities {

// Empties the bounding set (where this process may), clears the ambient
// set, and sets the permitted, effective and inheritable sets to nothing.
// Without capabilities to begin with it changes nothing and succeeds.
[[nodiscard]] std::expected<void, error::Error> drop();

// Whether this process holds any capability in its permitted set.
[[nodiscard]] bool any_held();

} // namespace confine::capabilities
