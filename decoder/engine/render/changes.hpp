// Change detection: which rows of a page must be drawn again since its last
// rendering.
#pragma once

#include <cstdint>

#include "brimtal_core/render/raster.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/render_cache.hpp"

namespace decoder::engine::render {

inline constexpr std::uint32_t ALL_ROWS = (1u << PAGE_ROWS) - 1;

// The mask of rows to draw (bit r for row r); updates the cache with the
// page's row hashes, view flags and flash phase and makes it valid. A drawn
// row that holds upper halves of double-height characters draws the row below
// it too.
[[nodiscard]] std::uint32_t changed_rows(RenderCache& cache, const ComposedPage& page, const brimtal_core::render::raster::RenderOptions& options);

} // namespace decoder::engine::render
