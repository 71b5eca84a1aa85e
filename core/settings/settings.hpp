// The user's settings, kept in "settings.txt" of the settings folder: one
// keyword and its value a line. A wrong line costs only that line, and the
// reader reports its number.
#pragma once

#include "core/cookies/store.hpp"
#include "core/dropped.hpp"
#include "core/private_file.hpp"
#include "core/settings/local.hpp"
#include "core/settings/proxy.hpp"
#include "interface_types/remote.hpp"
#include "interface_types/settings.hpp"
#include "update/profile.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brimtal::settings {

inline constexpr std::string_view FIRST_LINE = "brimtal-settings 1";
inline constexpr std::string_view FILE_NAME = "settings.txt";
inline constexpr std::string_view TEMPORARY_NAME = "settings.txt.new";
inline constexpr std::size_t MAX_LINE_BYTES = 2061;
inline constexpr std::size_t MAX_ALLOW_LOCAL = 16;
inline constexpr std::size_t MAX_COOKIE_BLOCK = 1000;
inline constexpr std::uint16_t MAX_REMOTE_COORDINATE = interface_types::remote::MAX_COORDINATE;
using interface_types::settings::MAX_VOLUME;

// Where the remote-control panel is shown.
struct RemotePlace {
    struct Hidden {
        friend bool operator==(Hidden, Hidden) = default;
    };
    struct Docked {
        friend bool operator==(Docked, Docked) = default;
    };
    struct Floating {
        std::uint16_t x = 0; // each at most MAX_REMOTE_COORDINATE
        std::uint16_t y = 0;
        friend bool operator==(Floating, Floating) = default;
    };
    std::variant<Hidden, Docked, Floating> place {};

    friend bool operator==(const RemotePlace&, const RemotePlace&) = default;
};

struct Settings {
    std::string home = "brimtal:home";     // a channel address, never with a page fragment
    std::vector<IpAddress> allow_local;    // local addresses channels may reach; at most 16, no duplicates
    std::vector<std::string> cookie_block; // channel keys; at most 1000, no duplicates
    std::optional<proxy::Proxy> proxy;
    RemotePlace remote {};
    bool sound = true;
    bool bar = false;
    bool restore = true;
    bool updates = true;
    cookies::Mode cookies = cookies::Mode::Keep;
    std::uint8_t volume = 100; // percent, 0 to 100

    struct Read;
    struct Loaded;

    // Reads a settings text from the defaults, line by line.
    [[nodiscard]] static Read read(std::string_view text);
    // Reads "settings.txt" of the folder (made from an older format's file when missing).
    [[nodiscard]] static std::expected<Loaded, update::profile::PrepareError> load(
        const std::filesystem::path& folder);
    // The file's text; it reads back equal.
    [[nodiscard]] std::string text() const;
    // Replaces "settings.txt" of the folder atomically.
    [[nodiscard]] std::expected<void, private_file::FileError> save(
        const std::filesystem::path& folder) const;

    friend bool operator==(const Settings&, const Settings&) = default;
};

struct Settings::Read {
    Settings settings;
    dropped::Dropped dropped;
};

struct Settings::Loaded {
    Settings settings;
    dropped::Dropped dropped;
};

// The form in which an address is kept as a home page or a bookmark: the
// channel text of a parsed address (never a page fragment), or "brimtal:home".
[[nodiscard]] std::optional<std::string> checked_address(std::string_view text);

} // namespace brimtal::settings
