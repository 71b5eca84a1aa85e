// The painter's pictures of teletext pages: one 480 x 500 picture per page
// key, and the part of it that changed since the picture it replaced.
#pragma once

#include "draw_cpu/damage.hpp"
#include "interface_core/theme.hpp"

#include <cairo.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace draw_cpu::pages {

inline constexpr int PAGE_WIDTH = 480;  // 40 columns of 12 pixels
inline constexpr int PAGE_HEIGHT = 500; // 25 rows of 20 pixels
inline constexpr std::size_t PAGE_PIXELS = std::size_t { PAGE_WIDTH } * PAGE_HEIGHT;
// The whole page, in page pixels.
inline constexpr damage::DeviceBox PAGE_BOX { 0, 0, PAGE_WIDTH, PAGE_HEIGHT };

// Why a picture was refused; the names are also the words shown for them.
enum class PageError : std::uint8_t {
    Size,  // the frame does not hold 240,000 indices
    Index, // the screen-colour index or a pixel's index is not below the palette's length
};

[[nodiscard]] constexpr std::string_view name(PageError error)
{
    switch (error) {
    case PageError::Size:
        return "Size";
    case PageError::Index:
        return "Index";
    }
    return "";
}

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct PatternRelease {
    void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using Pattern = std::unique_ptr<cairo_pattern_t, PatternRelease>;

// One held picture. The pixels are a Cairo RGB24 surface (0x00RRGGBB words,
// 480 a row) shared with the paint, which samples them in place: nearest
// neighbour, edges padded.
struct PageImage {
    Pattern paint;
    Surface pixels;
    std::uint64_t id = 0; // unique within the painter; page operations refer to it
    interface_core::theme::Colour screen;
};

// A 480 x 500 RGB24 surface, or null when Cairo cannot make one.
[[nodiscard]] Surface make_surface();
// The pixel words of a page surface (flushed for reading and writing).
[[nodiscard]] std::span<std::uint32_t> words_of(cairo_surface_t* surface);

// The smallest box of page pixels holding every pixel whose red, green or
// blue differs, over the pixels both hold; empty when none does.
[[nodiscard]] damage::DeviceBox changed_box(
    std::span<const std::uint32_t> held, std::span<const std::uint32_t> fresh);

} // namespace draw_cpu::pages
