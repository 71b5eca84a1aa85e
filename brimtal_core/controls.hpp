// Page controls: rectangles of a page's grid that the user can click
// (controls) or press (pointer areas), or the whole page as one pressable
// area. A page marks them in its own packets 26 with column triplets of the
// reserved modes 0x05 and 0x0A, which level 2.5 leaves without effect.
#pragma once

#include "brimtal_core/acq/store.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_core::controls {

inline constexpr std::size_t MAX_CONTROLS = 32;
inline constexpr std::size_t MAX_POINTER_AREAS = 8;

// Column triplet modes of the marks.
inline constexpr std::uint8_t CONTROL_MODE = 0x05;
inline constexpr std::uint8_t POINTER_AREA_MODE = 0x0A;

// Rows that may carry a control or pointer area: not the header, not row 24.
inline constexpr std::uint8_t FIRST_MARK_ROW = 1;
inline constexpr std::uint8_t LAST_MARK_ROW = 23;

struct Rectangle {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t width = 0;   // columns
    std::uint8_t height = 0;  // rows

    friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;
};

struct Controls {
    std::array<Rectangle, MAX_CONTROLS> control_list {};
    std::uint8_t control_count = 0;
    std::array<Rectangle, MAX_POINTER_AREAS> pointer_area_list {};
    std::uint8_t pointer_area_count = 0;
    std::uint16_t refused = 0;  // marks refused; saturates
    bool whole_page = false;    // the page is one pressable area

    [[nodiscard]] std::span<const Rectangle> controls() const { return std::span(control_list).first(control_count); }
    [[nodiscard]] std::span<const Rectangle> pointer_areas() const
    {
        return std::span(pointer_area_list).first(pointer_area_count);
    }

    friend constexpr bool operator==(const Controls&, const Controls&) = default;
};

// The controls, pointer areas and whole-page flag that the page's own packets
// 26 mark. Never fails: damaged and missing triplets are skipped, marks that
// do not fit are counted as refused.
[[nodiscard]] Controls controls(const acq::store::StoredPage& page);

} // namespace brimtal_core::controls
