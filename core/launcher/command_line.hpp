// The user's command line, looked at by the launcher before the core
// starts. A recording named by its path (relative to where brimtal was
// started, or absolute) becomes an absolute path the core can open; a path
// that cannot be a channel is reported to the user in plain words and not
// given to the core, which would only learn "not a channel this browser
// can open" from the broker. Options and web or start-page addresses pass
// through unchanged and in order.
#pragma once

#include "core/launcher/source_rules.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal::launcher::command_line {

// Why a path named on the command line cannot be opened.
enum class PathProblem : std::uint8_t {
    Missing,     // nothing at that path
    Unreadable,  // the system refuses to let the user read it
    NotAFile,    // a device, a socket or a named pipe
    Private,     // hidden below the home folder, the browser's own folders, the system's folders
    TooLarge,    // more than the most one channel may be
    NotARecording,
    EmptyFolder, // a folder without one recording or page file in it
};

[[nodiscard]] std::string_view display(PathProblem problem);

// Whether a command-line argument names a file rather than an address: it
// begins with "/", "." or "~", it exists where brimtal was started, or it
// ends as recordings and page files do. Addresses with a scheme
// ("https://...", "file://...", "brimtal:home") never do.
[[nodiscard]] bool names_a_path(std::string_view argument, const std::filesystem::path& working_folder);

// The argument as an absolute, lexically normal path (not following links,
// so a tab shows the name the user gave).
[[nodiscard]] std::filesystem::path absolute_path(
    std::string_view argument, const std::filesystem::path& working_folder);

// Whether the launcher will read the path for the core, and why not. Reads
// at most the first bytes format detection needs from a file; a folder is
// read as the broker would read it.
[[nodiscard]] std::expected<void, PathProblem> check_path(
    const std::filesystem::path& path, const SourceRules& rules);

// One user argument that was dropped, with the words to show.
struct Refused {
    std::string argument;
    PathProblem problem;
    std::size_t place = 0; // the number of checked arguments before it
};

struct Checked {
    std::vector<std::string> arguments; // the program's name first, then what the core is given
    std::vector<Refused> refused;       // in command-line order
};

// The launcher's arguments with every path made absolute and every path
// that cannot be opened taken out. The value after "--allow-local" is an
// address, never a path.
[[nodiscard]] Checked check(std::span<const char* const> arguments,
    const std::filesystem::path& working_folder, const SourceRules& rules);

} // namespace brimtal::launcher::command_line
