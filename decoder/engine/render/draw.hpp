// Drawing a composed page over the raster of its previous rendering: only the
// rows that changed since then are drawn again. The page's render cache and
// the raster it describes are kept in step: whenever drawing fails the cache
// is made invalid, so the next rendering draws every row.
#pragma once

#include "brimtal_core/glyphs.hpp"
#include "decoder/engine/render/changes.hpp"
#include "decoder/engine/render/composed_page.hpp"
#include "decoder/engine/render/raster.hpp"
#include "decoder/engine/render/render_cache.hpp"
#include "decoder/engine/render/render_options.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace decoder::engine::render {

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
