// When a window is redrawn: the pacing rule of one window at one loop turn.
#pragma once

#include <cstdint>
#include <optional>

namespace brimtal_interface::pacing {

// The redraw interval while a page takes typed keys, and otherwise.
inline constexpr std::uint64_t TYPING_INTERVAL_MS = 16;
inline constexpr std::uint64_t CHANGE_INTERVAL_MS = 100;

// A side of a window's frame in device pixels is drawable from 1 to this.
inline constexpr std::uint32_t MAX_FRAME_SIDE = 65'535;

struct Window {
    bool dirty = false;
    std::uint64_t last_redraw = 0;
    std::uint64_t cap = CHANGE_INTERVAL_MS;
    std::optional<std::uint64_t> frame_interval; // the model's timed change
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
};

struct Pace {
    bool redraw = false;
    std::optional<std::uint64_t> due; // ms since the App's start

    friend bool operator==(const Pace&, const Pace&) = default;
};

// Whether a frame of this size can be drawn at all.
[[nodiscard]] constexpr bool drawable(std::uint32_t width, std::uint32_t height)
{
    return width >= 1 && height >= 1 && width <= MAX_FRAME_SIDE && height <= MAX_FRAME_SIDE;
}

// A window that cannot be drawn (0 or above 65,535 pixels on a side) counts
// as drawn: it asks for no redraw and sets no deadline until a resize makes
// it drawable; it stays dirty, so its changes are drawn then.
[[nodiscard]] Pace pace(const Window& window, std::uint64_t now);

} // namespace brimtal_interface::pacing
