// What rendering hands to the change detection and the rasteriser.
#pragma once

#include <cstdint>

#include "brimtal_core/render/flash.hpp"
#include "brimtal_core/render/raster.hpp"

namespace decoder::engine::render {

// Bit 0 of the view-flags byte: show concealed cells.
inline constexpr std::uint8_t VIEW_REVEAL = 0x01;

struct RenderOptions {
    brimtal_core::render::raster::Rounding rounding = brimtal_core::render::raster::Rounding::On;
    std::uint8_t view_flags = 0;
    brimtal_core::render::flash::FlashPhase flash_phase {};
};

} // namespace decoder::engine::render
