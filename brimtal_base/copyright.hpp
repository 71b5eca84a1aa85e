// The program's copyright line, shown in the about box and the settings panel.
#pragma once

#include <string_view>

namespace brimtal_base {

inline constexpr std::string_view COPYRIGHT_LINE = "Copyright \u00A9 the Brimtal authors. Free software without warranty.";
static_assert(COPYRIGHT_LINE.size() == 65);

} // namespace brimtal_base
