// What a page keeps between renderings so that the next one draws only the
// rows that changed. The engine keeps one per page number.
#pragma once

#include <array>
#include <cstdint>

#include "brimtal_core/render/flash.hpp"
#include "decoder/engine/render/compose.hpp"

namespace decoder::engine::render {

struct RenderCache {
    std::array<std::uint64_t, PAGE_ROWS> row_hashes {};
    brimtal_core::render::flash::FlashPhase flash_phase {};
    std::uint8_t view_flags = 0;
    bool valid = false;  // false until the first rendering: every row is drawn
};

} // namespace decoder::engine::render
