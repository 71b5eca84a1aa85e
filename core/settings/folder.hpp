// Where the trusted core keeps its files.
#pragma once

#include <filesystem>
#include <optional>

namespace brimtal::settings {

// $XDG_CONFIG_HOME/brimtal, or $HOME/.config/brimtal when XDG_CONFIG_HOME
// is unset or not absolute; none when HOME is unset or not absolute too (a
// relative HOME would put private files wherever the program was started).
[[nodiscard]] std::optional<std::filesystem::path> folder();

// Keeps the settings folder out of another user's folders. Under `sudo -E`
// root is handed the desktop user's HOME (and XDG_CONFIG_HOME): root's
// browser, holding none of root's powers, can make nothing there, and a
// settings folder root made there would be closed to the user's own runs.
// An XDG_CONFIG_HOME that names an existing folder of another user is
// unset; a HOME that does has XDG_CONFIG_HOME set to the .config folder of
// this user's own home from the system's user database, when that home is
// a folder of this user's (root's /root/.config, as a plain `sudo` gives).
// Places not made yet are kept as they are. Changes the environment the
// launcher and its children read: call it before the first thread starts.
void keep_to_this_users_own();

} // namespace brimtal::settings
