// Where the trusted core keeps its files.
#pragma once

#include <filesystem>
#include <optional>

namespace brimtal::settings {

// $XDG_CONFIG_HOME/brimtal, or $HOME/.config/brimtal when XDG_CONFIG_HOME
// is unset or not absolute; none when HOME is unset or not absolute too (a
// relative HOME would put private files wherever the program was started).
[[nodiscard]] std::optional<std::filesystem::path> folder();

} // namespace brimtal::settings
