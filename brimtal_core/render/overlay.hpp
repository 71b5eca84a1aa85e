// What the composition driver hands to the composition passes besides the
// stored page: the header label, the clock, a replacement row 24 with its
// link markers, and the view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brimtal_core::render {

inline constexpr std::size_t LABEL_BYTES = 7;   // header columns 0-6
inline constexpr std::size_t CLOCK_BYTES = 8;   // header columns 32-39
inline constexpr std::size_t ROW_BYTES = 40;
inline constexpr std::size_t MAX_ROW24_MARKERS = 4;  // link markers of a page file's row 24

// How a page is shown.
enum class ViewMode : std::uint8_t {
    NORMAL = 0,
    TRANSPARENT_BACKGROUNDS = 1,  // every background transparent
    NOT_RENDERED = 2,             // composed, but no raster
};

struct PageOverlay {
    // The page label shown in header columns 0 to 6.
    std::array<std::uint8_t, LABEL_BYTES> label { ' ', ' ', ' ', ' ', ' ', ' ', ' ' };
    // Header positions 32 to 39 of the latest header, parity bits kept.
    bool clock_shown = false;
    std::array<std::uint8_t, CLOCK_BYTES> clock { ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ' };
    // A row 24 built from a page file's labelled links, and the columns
    // where its link markers stand.
    bool row24_supplied = false;
    std::array<std::uint8_t, ROW_BYTES> row24 {};
    std::array<std::uint8_t, MAX_ROW24_MARKERS> row24_markers {};
    std::uint8_t row24_marker_count = 0;
    // With control bit C7, keep the eight label cells instead of blanking the
    // whole header.
    bool keep_label = false;
    // Show only boxed cells, as on a newsflash or subtitle page.
    bool boxed = false;
    ViewMode view_mode = ViewMode::NORMAL;
};

} // namespace brimtal_core::render
