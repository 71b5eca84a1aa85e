// The settings as the settings panel shows them and the core keeps them:
// the values the core sends, one change the panel asks for, how a channel's
// cookies are kept, the proxy, and what the panel shows of updates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace interface_types::settings {

inline constexpr std::uint8_t MAX_VOLUME = 100; // percent

enum class CookieMode : std::uint8_t {
    Keep = 0,    // kept until they expire
    OnClose = 1, // deleted when the browser closes
    Block = 2,   // none kept
};

struct Update {
    std::string version; // the running version, at most 17 bytes
    std::string text;    // the update status
    std::optional<std::string> offered; // a version waiting to be installed
    bool automatic = false; // automatic update checks are on

    friend bool operator==(const Update&, const Update&) = default;
};

// The proxy the user chose on the settings panel.
struct Proxy {
    enum class Kind : std::uint8_t { None = 0, Http = 1, Socks5 = 2 };

    Kind kind = Kind::None;
    std::string host;       // empty with Kind::None
    std::uint16_t port = 0; // 0 with Kind::None

    friend bool operator==(const Proxy&, const Proxy&) = default;
};

// The values of the settings panel.
struct Settings {
    std::string home;
    bool sound = true;
    std::uint8_t volume = MAX_VOLUME;
    Proxy proxy;
    std::vector<std::string> local_addresses; // allowed, at most 16, each at most 45 bytes
    bool restore = true; // tabs at start: the last tabs (else the home page)
    CookieMode cookie_mode = CookieMode::Keep;
    std::optional<std::string> notice; // the refusal of the last change

    friend bool operator==(const Settings&, const Settings&) = default;
};

// One change of a setting: the home page text, the active tab's channel as
// home page, sound on or off, the volume, the proxy, a local address allowed
// or no longer allowed (by its index), tabs at start, the cookie mode, the
// remote's place and automatic update checks. Texts are trimmed.
struct SettingChange {
    struct Home { std::string address; friend bool operator==(const Home&, const Home&) = default; };
    struct HomeFromChannel { friend bool operator==(const HomeFromChannel&, const HomeFromChannel&) = default; };
    struct Sound { bool on = false; friend bool operator==(const Sound&, const Sound&) = default; };
    struct Volume { std::uint8_t percent = 0; friend bool operator==(const Volume&, const Volume&) = default; };
    // Kind None carries port 0 and no host.
    struct Proxy { settings::Proxy proxy; friend bool operator==(const Proxy&, const Proxy&) = default; };
    struct AllowLocal { std::string address; friend bool operator==(const AllowLocal&, const AllowLocal&) = default; };
    struct ForbidLocal { std::uint8_t index = 0; friend bool operator==(const ForbidLocal&, const ForbidLocal&) = default; };
    struct Restore { bool on = false; friend bool operator==(const Restore&, const Restore&) = default; };
    struct Cookies {
        CookieMode mode = CookieMode::Keep;
        friend bool operator==(const Cookies&, const Cookies&) = default;
    };
    struct Remote {
        std::uint8_t mode = 0; // 0 hidden, 1 docked, 2 floating at (x, y)
        std::uint16_t x = 0;
        std::uint16_t y = 0;
        friend bool operator==(const Remote&, const Remote&) = default;
    };
    struct Updates { bool on = false; friend bool operator==(const Updates&, const Updates&) = default; };

    // The selector byte of each change; KINDS in the variant's order.
    enum class Kind : std::uint8_t { Home = 1, HomeFromChannel = 2, Sound = 3, Volume = 4, Proxy = 5, AllowLocal = 6, ForbidLocal = 7, Restore = 9, Cookies = 10, Remote = 11, Updates = 40 };
    static constexpr std::array<Kind, 11> KINDS { Kind::Home, Kind::HomeFromChannel, Kind::Sound, Kind::Volume, Kind::Proxy, Kind::AllowLocal, Kind::ForbidLocal, Kind::Restore, Kind::Cookies, Kind::Remote, Kind::Updates };

    std::variant<Home, HomeFromChannel, Sound, Volume, Proxy, AllowLocal, ForbidLocal, Restore, Cookies, Remote,
        Updates>
        value;
    friend bool operator==(const SettingChange&, const SettingChange&) = default;
};

} // namespace interface_types::settings
