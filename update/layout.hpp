// Where a user's update files live (the update layout), shared with the
// updater and the installer's launcher: the folder of the user's update
// files, with the state file "state" and the staging folder "staging" in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace update::layout {

// The platform whose conventions place the layout.
enum class Platform : std::uint8_t {
    MacOs = 0,   // $HOME/Library/Application Support/Brimtal Updates
    Windows = 1, // %LOCALAPPDATA%/Programs/Brimtal
    Other = 2,   // $XDG_DATA_HOME/brimtal, else $HOME/.local/share/brimtal
};

// This build's platform: the launcher passes it wherever it asks for a layout.
inline constexpr Platform THIS_PLATFORM = Platform::Other;

struct Layout {
    std::filesystem::path root;                   // the folder of this user's update files
    std::optional<std::filesystem::path> program; // the installed program's folder, when known
    Platform platform = THIS_PLATFORM;

    // The user's layout from the environment: none when the variables the
    // platform needs are unset or (HOME, XDG_DATA_HOME) not absolute.
    [[nodiscard]] static std::optional<Layout> for_user(
        Platform platform, std::optional<std::filesystem::path> program);

    // The layout an installed executable lies in. Its program folder is the
    // executable's third ancestor (on macOS the application bundle); none
    // when the path has fewer. On macOS the user's layout with that program
    // folder; elsewhere that folder itself is the root, with no program.
    [[nodiscard]] static std::optional<Layout> of_program(
        Platform platform, const std::filesystem::path& executable);

    [[nodiscard]] std::filesystem::path state() const { return root / "state"; }
    [[nodiscard]] std::filesystem::path staging() const { return root / "staging"; }

    friend bool operator==(const Layout&, const Layout&) = default;
};

} // namespace update::layout
