// Tooltips: the drawing code lists the tooltip of every region it drew; the
// one under the pointer shows once the pointer rested on it for a while.
#pragma once

#include "interface_core/geometry.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace interface_core::browser::tips {

using geometry::Rect;

struct Tip {
    Rect rect;
    std::string text;

    friend bool operator==(const Tip&, const Tip&) = default;
};

// A tooltip shows after the pointer rested on it this long.
inline constexpr std::uint64_t DELAY_MS = 500;

struct TipsUi {
    std::optional<Tip> hovered;
    std::uint64_t hovered_since = 0;
    bool shown = false;
    bool dismissed = false;

    // The tooltips of this frame in the order they were added. The list is
    // rebuilt every frame: its entries and their texts keep their storage.
    [[nodiscard]] std::size_t size() const { return count; }
    [[nodiscard]] const Tip& operator[](std::size_t index) const { return list[index]; }
    void add(const Rect& rect, std::string_view text) { add(rect, { text }); }
    // A text joined from parts, written into the kept storage.
    void add(const Rect& rect, std::initializer_list<std::string_view> parts);
    // Empties the list (keeping its storage) without touching the hover.
    void clear() { count = 0; }

    // The last added tooltip whose rectangle holds the point.
    [[nodiscard]] const Tip* at(double x, double y) const;
    // A hover waits for its delay: a tooltip is hovered, neither shown nor dismissed.
    [[nodiscard]] bool waiting() const { return hovered && !shown && !dismissed; }

private:
    std::vector<Tip> list;
    std::size_t count = 0;
};

} // namespace interface_core::browser::tips
