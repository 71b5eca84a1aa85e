#include "confine/environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>
#include <utility>

namespace confine::environment {

namespace {

constexpr std::string_view INTERFACE_NAMES[] = {
    "HOME",
    "USERPROFILE",
    "APPDATA",
    "LOCALAPPDATA",
    "TMPDIR",
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "XDG_RUNTIME_DIR",
    "XDG_SESSION_TYPE",
    "XAUTHORITY",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_DATA_DIRS",
    "LANG",
    "LC_ALL",
    "LC_CTYPE",
    "BRIMTAL_FRAME_TRACE",
};
constexpr std::string_view CORE_NAMES[]
    = { "HOME", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME" };
// The sound helper reaches no server: its trace switch alone. (The
// launcher's player reads the audio libraries' settings from the
// launcher's own environment.)
constexpr std::string_view SOUND_NAMES[] = { "BRIMTAL_AUDIO_TRACE" };
constexpr std::string_view UPDATER_NAMES[] = { "HOME" };

std::span<const std::string_view> names_of(role::Kind kind)
{
    switch (kind) {
    case role::Kind::Decoder:
    case role::Kind::Network:
        return {};
    case role::Kind::Interface:
        return INTERFACE_NAMES;
    case role::Kind::TrustedCore:
        return CORE_NAMES;
    case role::Kind::SoundHelper:
        return SOUND_NAMES;
    case role::Kind::Updater:
        return UPDATER_NAMES;
    }
    std::unreachable();
}

} // namespace

std::vector<std::pair<std::string, std::string>> environment(role::Role role)
{
    const auto list = names_of(role.kind);
    std::vector<std::string_view> names(list.begin(), list.end());
    std::ranges::sort(names);
    const auto [first, last] = std::ranges::unique(names);
    names.erase(first, last);

    std::vector<std::pair<std::string, std::string>> out;
    for (const auto name : names) {
        const std::string key(name);
        if (const char* value = std::getenv(key.c_str())) out.emplace_back(key, value);
    }
    return out;
}

} // namespace confine::environment
