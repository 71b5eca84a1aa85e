// The settings panel: the settings and update state the core sent last, the
// panel's four text fields, and the places the last frame drew its controls.
// The panel never changes a setting itself: every edit leaves as one change
// for the core, which answers with a new Settings message.
#pragma once

#include "interface_core/editor.hpp"
#include "interface_core/geometry.hpp"
#include "interface_types/settings.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace interface_core::browser::settings_panel {

using geometry::Rect;
using interface_types::settings::CookieMode;

// The panel's text fields, in their Tab order; None has no field.
enum class Field : std::uint8_t { Home = 0, ProxyHost = 1, ProxyPort = 2, LocalAddress = 3, None = 255 };
inline constexpr std::size_t FIELD_COUNT = 4;
// Each field's limit in bytes, by field.
inline constexpr std::array<std::size_t, FIELD_COUNT> FIELD_LIMITS { 2048, 255, 5, 45 };

// The proxy kind chosen in the panel.
using Kind = interface_types::settings::Proxy::Kind;

// The core's Settings message.
using Settings = interface_types::settings::Settings;

// The core's Update message, shown in the Updates row.
using Update = interface_types::settings::Update;

struct FieldHit {
    Field field = Field::None;
    Rect rect;
    friend bool operator==(const FieldHit&, const FieldHit&) = default;
};

struct KindHit {
    Kind kind = Kind::None;
    Rect rect;
    friend bool operator==(const KindHit&, const KindHit&) = default;
};

// The remove mark of one allowed local address.
struct AllowedHit {
    std::size_t index = 0; // into the allowed addresses
    Rect rect;
    friend bool operator==(const AllowedHit&, const AllowedHit&) = default;
};

struct CookieModeHit {
    CookieMode mode = CookieMode::Keep;
    Rect rect;
    friend bool operator==(const CookieModeHit&, const CookieModeHit&) = default;
};

// What the last frame drew of the panel; all zero and empty while it is closed.
struct SettingsRegions {
    std::vector<FieldHit> fields;
    std::vector<KindHit> kinds;
    std::vector<AllowedHit> allowed;
    std::vector<CookieModeHit> cookie_modes;
    Rect close, use_this_page, sound_on, sound_off, quieter, louder, apply_proxy, allow_local, restore,
        home_at_start, manage_cookies, check_updates, no_update_checks, install;

    // Empties the lists (keeping their storage) and zeroes the rectangles.
    void clear();

    friend bool operator==(const SettingsRegions&, const SettingsRegions&) = default;
};

// The panel is centred on the content area, at most this large.
inline constexpr double PANEL_MAX_WIDTH = 600;
inline constexpr double PANEL_MAX_HEIGHT = 732;

// The panel's box in the content rectangle.
[[nodiscard]] Rect panel_box(const Rect& content);

// The volume step of "−" and "+", and the volume before any Settings message.
inline constexpr std::uint8_t VOLUME_STEP = 10;
using interface_types::settings::MAX_VOLUME;

// The panel's state: whether it shows, the last Settings and Update
// messages, the four text fields (indexed by Field), the focused one, the
// proxy kind chosen in the panel and what the last frame drew.
struct SettingsPanel {
    bool settings_open = false;
    std::optional<Settings> settings;
    std::array<editor::Editor, FIELD_COUNT> settings_fields {
        editor::Editor::with_limit(FIELD_LIMITS[0]),
        editor::Editor::with_limit(FIELD_LIMITS[1]),
        editor::Editor::with_limit(FIELD_LIMITS[2]),
        editor::Editor::with_limit(FIELD_LIMITS[3]),
    };
    Field settings_focus = Field::None;
    Kind proxy_kind_shown = Kind::None;
    std::optional<Update> update;
    SettingsRegions settings_regions;
};
// Only this many allowed addresses can be named by their index.
inline constexpr std::size_t MAX_ALLOWED_INDEX = 255;

// A typed port: an optional "+" then decimal digits only, at most 65535,
// trimmed of white space; anything else reads 0.
[[nodiscard]] std::uint16_t read_port(std::string_view text);

} // namespace interface_core::browser::settings_panel
