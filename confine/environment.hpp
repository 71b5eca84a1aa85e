// The environment a confined child gets: its role's allow-list, filled
// from the launcher's own environment.
//
// The window's X authority is the one exception: the role is never given
// the user's X authority file (it may hold every cookie of the user's
// displays, and under sudo it is another user's file, which root's roles
// cannot read). The launcher reads it once (take_display_authority), keeps
// of it only the MIT-MAGIC-COOKIE-1 entries for DISPLAY, and writes them
// as a 0600 file into a folder of its run's own in its private temporary
// folder, made and locked as run_folder makes folders. The role's
// XAUTHORITY names that copy, which the runner lets the role read and
// shows in its view; X_AUTHORITY_SOURCE names the file it came from, and
// X_AUTHORITY_PROBLEM why no entry could be taken from it, for the
// window's message when the display refuses it.
#pragma once

#include "confine/role.hpp"

#include <string>
#include <utility>
#include <vector>

namespace confine::environment {

// (name, value) pairs sorted by name, each name once; names the launcher
// lacks are left out, values are passed on unchanged. The interface's
// XAUTHORITY is the copy described above, made at its first use.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> environment(role::Role role);

inline constexpr const char* X_AUTHORITY_SOURCE = "BRIMTAL_X_AUTHORITY_SOURCE";
inline constexpr const char* X_AUTHORITY_PROBLEM = "BRIMTAL_X_AUTHORITY_PROBLEM";

// The prefix of the run's folder that holds the copy, in the private
// temporary folder, and the copy's name in it.
inline constexpr std::string_view X_AUTHORITY_FOLDER_PREFIX = "display-";
inline constexpr std::string_view X_AUTHORITY_COPY = "Xauthority";

// Reads the entries for DISPLAY from the X authority file Xlib would use
// (XAUTHORITY, else HOME/.Xauthority), once per process; later calls do
// nothing. A launcher started as root calls it before it gives up root's
// powers, so that the desktop user's file can be read: under sudo (SUDO_UID
// set) it is read with the rights of the user who ran sudo, never with
// more. Without the call, the first interface start reads it with the
// rights the launcher has then.
void take_display_authority();

// Removes the copy and its folder, and forgets what was taken (a later
// interface start would take it again); call once the interface has ended.
void remove_display_authority();

} // namespace confine::environment
