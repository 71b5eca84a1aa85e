// Unicode white space, and texts trimmed of it: every text a panel sends
// leaves without white space at either end.
#pragma once

#include <string_view>

namespace interface_core::white_space {

// The characters with the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// The text without white space at its start and end; a view into it.
[[nodiscard]] std::string_view trim(std::string_view text);

} // namespace interface_core::white_space
