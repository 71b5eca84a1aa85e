// The about box: the program's name, its version and the copyright line.
#pragma once

#include "brimtal_base/copyright.hpp"

#include <string>
#include <string_view>

namespace dock_menu {

inline constexpr std::string_view PROGRAM_NAME = "Brimtal";
inline constexpr std::string_view ABOUT_TITLE = "About Brimtal";
// Shown in the about box and the settings panel.
inline constexpr std::string_view COPYRIGHT_LINE = brimtal_base::COPYRIGHT_LINE;

// The about box's lines: the name, then the version and the copyright line
// each only when not empty.
[[nodiscard]] std::string about_text(std::string_view version, std::string_view copyright);

} // namespace dock_menu
