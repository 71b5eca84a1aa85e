// Full screen: the page alone on the screen, the chrome revealed by resting
// the pointer at the top edge or by a shortcut, the pointer hidden when idle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace interface_core::browser::full_screen {

// What a full-screen frame shows.
struct Shows {
    bool hint = false;           // how to leave full screen
    bool pointer_hidden = false;
    bool chrome = false;

    friend bool operator==(const Shows&, const Shows&) = default;
};

// The window on entering full screen; a change brings the window back.
struct Snapshot {
    std::size_t active_tab = 0;
    std::size_t tab_count = 0;
    std::uint32_t channel = 0;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The previous press on the page, for double presses.
struct Press {
    double x = 0;
    double y = 0;
    std::uint64_t time_ms = 0;

    friend bool operator==(const Press&, const Press&) = default;
};

// `full_screen` values: 0 or 1 in full screen (whether the bookmarks bar was
// shown on entry), 2 windowed.
inline constexpr std::uint8_t WINDOWED = 2;

// A window's full-screen state: when it entered, the pointer's last move,
// the top edge's rest and the chrome it revealed, what the last frame showed
// and the window as it was on entering.
struct FullScreen {
    std::uint8_t full_screen = WINDOWED;
    std::uint64_t entered_at = 0;
    std::uint64_t last_move_at = 0;
    bool edge_armed = false;
    std::uint64_t edge_since = 0;
    bool revealed = false;
    bool shortcut_reveal = false;
    std::uint64_t shortcut_until = 0;
    Shows shown_flags;
    Snapshot snapshot;
    std::optional<Press> last_press;
};

// The hint shows this long after entering.
inline constexpr std::uint64_t HINT_MS = 3000;
// The pointer hides after this long without a move.
inline constexpr std::uint64_t POINTER_IDLE_MS = 2000;
// Resting at the top edge this long reveals the chrome.
inline constexpr std::uint64_t EDGE_REST_MS = 500;
// A shortcut reveals the chrome this long.
inline constexpr std::uint64_t SHORTCUT_REVEAL_MS = 3000;
// Two presses this close in time and place make a double press.
inline constexpr std::uint64_t DOUBLE_PRESS_MS = 500;
inline constexpr double DOUBLE_PRESS_PIXELS = 4;

} // namespace interface_core::browser::full_screen
