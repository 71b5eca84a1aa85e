// Drawing a composed page over the raster of its previous rendering: only the
// rows that changed since then are drawn again. The page's render cache and
// the raster it describes are kept in step: whenever drawing fails the cache
// is made invalid, so the next rendering draws every row.
#pragma once

#include "brimtal_core/glyphs.hpp"
#include "brimtal_core/render/raster.hpp"
#include "decoder/engine/render/changes.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/render_cache.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace decoder::engine::render {

// The rasteriser, by its engine names.
using brimtal_core::render::raster::MISSING_GLYPH;
using brimtal_core::render::raster::RASTER_BYTES;
using brimtal_core::render::raster::RASTER_LINES;
using brimtal_core::render::raster::RASTER_WIDTH;
using brimtal_core::render::raster::RasterError;
using brimtal_core::render::raster::rasterise;
using brimtal_core::render::raster::RasterTarget;
using brimtal_core::render::raster::RenderOptions;
using brimtal_core::render::raster::text_glyph;
using brimtal_core::render::raster::VIEW_REVEAL;

// Empties `buffer`, then: with a `previous` raster of exactly RASTER_BYTES,
// copies it and draws the rows that changed since `cache` was taken;
// otherwise fills `raster_bytes` zero bytes and draws every row. Gives the
// mask of rows drawn. On an error the cache becomes invalid and the buffer is
// released. `raster_bytes` is the size of a fresh raster; only a raster
// shorter than a page's makes drawing fail.
[[nodiscard]] std::expected<std::uint32_t, RasterError> draw_over(RenderCache& cache, const ComposedPage& page,
                                                                  const RenderOptions& options,
                                                                  std::optional<std::span<const std::uint8_t>> previous,
                                                                  std::vector<std::uint8_t>& buffer,
                                                                  std::size_t raster_bytes = RASTER_BYTES);

} // namespace decoder::engine::render
