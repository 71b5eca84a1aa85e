// Unicode white space, and texts trimmed of it: every text a panel sends
// leaves without white space at either end.
#pragma once

#include "brimtal_base/characters.hpp"

#include <string_view>

namespace interface_core::white_space {

using brimtal_base::characters::is_white_space;

// The text without white space at its start and end; a view into it.
[[nodiscard]] std::string_view trim(std::string_view text);

} // namespace interface_core::white_space
