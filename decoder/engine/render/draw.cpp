/*
 * Brings a raster up to date with a composed page, drawing as few rows as the previous raster
 * allows. changed_rows picks the rows and renews the cache, then the rasteriser draws them into
 * the buffer.
 */
#include "decoder/engine/render/draw.hpp"

#include "decoder/engine/render/changes.hpp"

namespace decoder::engine::render {

std::expected<std::uint32_t, RasterError> draw_over(RenderCache& cache, const ComposedPage& page,
                                                    const RenderOptions& options,
                                                    std::optional<std::span<const std::uint8_t>> previous,
                                                    std::vector<std::uint8_t>& buffer, std::size_t raster_bytes)
{
    // Needed even when the whole page gets drawn: it records the hashes that the next call
    // compares with.
    const std::uint32_t changed = changed_rows(cache, page, options);

    // The previous raster must not be a view of this buffer, which is emptied before the copy.
    buffer.clear();
    std::uint32_t rows = ALL_ROWS;
    if (previous && previous->size() == RASTER_BYTES) {
        buffer.assign(previous->begin(), previous->end());
        rows = changed;
    } else {
        buffer.assign(raster_bytes, 0);
    }

    const auto drawn = rasterise(page, rows, brimtal_core::glyphs::GLYPH_SET, options, RasterTarget {.bytes = buffer});
    if (!drawn) {
        // The cache already holds the new row hashes; the raster does not
        // show them.
        cache.valid = false;
        buffer.clear();
        buffer.shrink_to_fit();
        return std::unexpected(drawn.error());
    }
    return rows;
}

} // namespace decoder::engine::render
