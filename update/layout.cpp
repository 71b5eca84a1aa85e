/*
 * Places a layout in one of two ways: for_user builds the root from environment variables, while
 * of_program climbs from the executable's path. On macOS of_program does both, since the climb
 * gives only the program folder and the root still comes from HOME. The paths are worked out as
 * text, without looking at the disk, and the environment is read afresh on each call.
 */
#include "update/layout.hpp"

#include <cstdlib>
#include <utility>

namespace update::layout {

namespace {

// A variable that is set but empty comes back as an empty path, not as none.
std::optional<std::filesystem::path> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

// An empty path is not absolute, so an empty variable counts as unset here.
std::optional<std::filesystem::path> absolute_variable(const char* name)
{
    auto value = variable(name);
    if (!value || !value->is_absolute()) return std::nullopt;
    return value;
}

std::optional<std::filesystem::path> user_root(Platform platform)
{
    switch (platform) {
    case Platform::MacOs: {
        auto home = absolute_variable("HOME");
        if (!home) return std::nullopt;
        return *home / "Library/Application Support" / "Brimtal Updates";
    }
    case Platform::Windows: {
        // Not checked for being absolute: under POSIX path rules "C:/Users/ann" is relative and
        // would be turned down.
        auto local = variable("LOCALAPPDATA");
        if (!local) return std::nullopt;
        return *local / "Programs" / "Brimtal";
    }
    case Platform::Other: {
        // A relative or empty XDG_DATA_HOME falls through to HOME instead of failing.
        if (auto data = absolute_variable("XDG_DATA_HOME")) return *data / "brimtal";
        auto home = absolute_variable("HOME");
        if (!home) return std::nullopt;
        return *home / ".local/share" / "brimtal";
    }
    }
    // Each enumerator returns above; a new one needs its own case, or reaching this line is
    // undefined behaviour.
    std::unreachable();
}

// The folder holding `path`; none for a root or a lone relative name.
std::optional<std::filesystem::path> parent(const std::filesystem::path& path)
{
    // The parent_path of "/" is "/" again, so without this test a climb would stay at the root
    // instead of running out.
    if (!path.has_relative_path()) return std::nullopt;
    std::filesystem::path up = path.parent_path();
    if (up.empty()) return std::nullopt;
    return up;
}

} // namespace

std::optional<Layout> Layout::for_user(Platform platform, std::optional<std::filesystem::path> program)
{
    auto root = user_root(platform);
    if (!root) return std::nullopt;
    return Layout { std::move(*root), std::move(program), platform };
}

std::optional<Layout> Layout::of_program(Platform platform, const std::filesystem::path& executable)
{
    // "/opt/brimtal/versions/0.1.0/brimtal" climbs to ".../0.1.0", ".../versions", then
    // "/opt/brimtal". The loop stops early once a parent is missing.
    std::optional<std::filesystem::path> folder = executable;
    for (int i = 0; i < 3 && folder; ++i)
        folder = parent(*folder);
    if (!folder) return std::nullopt;
    switch (platform) {
    case Platform::MacOs:
        return for_user(platform, std::move(folder));
    case Platform::Windows:
    case Platform::Other:
        return Layout { std::move(*folder), std::nullopt, platform };
    }
    std::unreachable();
}

} // namespace update::layout
