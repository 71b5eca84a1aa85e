/*
 * Turns composed cells into palette indexes, one byte a pixel. For each chosen row it first plans
 * all 40 cells, working out 20 line masks and two resolved colours for each, and then writes the
 * row one pixel line at a time across the cells. In a mask, bit 11 is the leftmost pixel, and a
 * set bit takes the foreground colour. Lookup tables widen the mask bits to bytes, so that a cell
 * line is written in two stores.
 */
#include "decoder/engine/render/raster.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "brimtal_core/charset.hpp"
#include "brimtal_core/render/colours.hpp"
#include "brimtal_core/render/raster.hpp"
#include "decoder/engine/render/page_colours.hpp"

namespace decoder::engine::render {

namespace {

using brimtal_core::render::Cell;
using brimtal_core::render::raster::CELL_LINES;
using brimtal_core::render::raster::CELL_PIXELS;
namespace glyph_class = brimtal_core::render::glyph_class;
namespace glyph_table = brimtal_core::render::glyph_table;
namespace height_part = brimtal_core::render::height_part;
namespace cell_attr = brimtal_core::render::cell_attr;
namespace raster = brimtal_core::render::raster;

// A 12-pixel line is written as 8 + 4 bytes. Each table entry holds 0xFF in
// the bytes of the pixels whose mask bit is set, in memory order (pixel 0
// first) whatever the machine's byte order.
template <typename Word, unsigned Pixels>
constexpr auto byte_masks()
{
    std::array<Word, 1u << Pixels> table {};
    for (unsigned bits = 0; bits < table.size(); ++bits) {
        std::array<std::uint8_t, sizeof(Word)> bytes {};
        // The highest mask bit belongs to byte 0. For four pixels, bits 0b1000 gives the bytes FF
        // 00 00 00.
        for (unsigned k = 0; k < Pixels; ++k)
            bytes[k] = ((bits >> (Pixels - 1 - k)) & 1) != 0 ? 0xFF : 0x00;
        // The cast keeps the bytes in memory order, which is what the memcpy in write_line puts
        // into the raster.
        table[bits] = std::bit_cast<Word>(bytes);
    }
    return table;
}

constexpr auto LEFT_EIGHT = byte_masks<std::uint64_t, 8>();  // pixels 0-7: mask bits 11-4
constexpr auto RIGHT_FOUR = byte_masks<std::uint32_t, 4>();  // pixels 8-11: mask bits 3-0

// Repeats the value in all eight bytes: 0x07 gives 0x0707070707070707.
constexpr std::uint64_t splat8(std::uint8_t value) { return 0x0101010101010101ULL * value; }
constexpr std::uint32_t splat4(std::uint8_t value) { return 0x01010101U * value; }

// Chooses a colour for each byte without branching: where the table byte is 0xFF the two XORs
// leave the foreground, where it is 0 the background. With background 0x04 and foreground 0x07 the
// difference is 0x03, and 0x04 ^ 0x03 gives 0x07. Writes exactly 12 bytes at out, which the caller
// must have room for.
void write_line(std::uint8_t* out, std::uint16_t mask, std::uint8_t foreground, std::uint8_t background)
{
    const std::uint64_t back8 = splat8(background);
    const std::uint32_t back4 = splat4(background);
    const std::uint64_t left = back8 ^ ((back8 ^ splat8(foreground)) & LEFT_EIGHT[(mask >> 4) & 0xFF]);
    const std::uint32_t right = back4 ^ ((back4 ^ splat4(foreground)) & RIGHT_FOUR[mask & 0xF]);
    std::memcpy(out, &left, sizeof left);
    std::memcpy(out + sizeof left, &right, sizeof right);
}

// How one cell of the row being drawn gets its line masks.
enum class Shape : std::uint8_t { Blank, Mosaic, G3, Text };

// One cell of the row being drawn: its 20 line masks and its two colours.
struct CellLines {
    std::array<std::uint16_t, CELL_LINES> masks {};
    std::uint8_t foreground = 0;
    std::uint8_t background = 0;
};

// The glyph line that pixel line `t` of a cell shows: double height stretches
// the upper or lower 10 lines of the character over the row.
constexpr unsigned glyph_line(std::uint8_t height, unsigned t)
{
    if (height == height_part::UPPER)
        return t / 2;
    if (height == height_part::LOWER)
        return t / 2 + CELL_LINES / 2;
    return t;
}

// Fills every mask and both colours of out, so one CellLines can be used again for the next row
// without clearing.
void plan_cell(CellLines& out, const Cell& cell, unsigned row, unsigned column,
               const brimtal_core::glyphs::GlyphSet& glyph_set,
               const brimtal_core::render::colours::PageColours& colours, const RenderOptions& options)
{
    const auto& glyph = cell.glyph;
    Shape shape = Shape::Blank;
    if (glyph.glyph_class == glyph_class::MOSAIC)
        shape = Shape::Mosaic;
    else if (glyph.glyph_class != glyph_class::BLANK)
        shape = raster::is_g3(glyph) ? Shape::G3 : Shape::Text;

    const auto style = glyph.table == glyph_table::SEPARATED_MOSAIC ? raster::MosaicStyle::Separated
                                                                    : raster::MosaicStyle::Contiguous;
    // Looked up once for the cell rather than once a line; the other shapes do not use it.
    const auto rows = shape == Shape::Text ? text_glyph(glyph, glyph_set) : brimtal_core::glyphs::GlyphRows {};
    // Cells with no attributes at all skip the widening step. A cell with some other attribute
    // still goes through it, with the double-width bits in half at 0.
    const bool widen = cell.attributes != 0;
    const auto half = static_cast<std::uint8_t>(cell.attributes & cell_attr::DOUBLE_WIDTH_MASK);

    for (unsigned t = 0; t < CELL_LINES; ++t) {
        const unsigned line = glyph_line(cell.height_part, t);
        std::uint16_t mask = 0;
        switch (shape) {
        case Shape::Blank: mask = 0; break;
        case Shape::Mosaic: mask = raster::mosaic_line(glyph.set, style, line, CELL_LINES); break;
        case Shape::G3: mask = raster::g3_line(glyph_set, glyph.code, line); break;
        case Shape::Text: mask = raster::text_line(rows, line, options.rounding); break;
        }
        out.masks[t] = widen ? raster::widen_mask(mask, half) : mask;
    }

    const auto resolved = brimtal_core::render::colours::resolved_colours(cell, colours, row, column,
                                                                         options.flash_phase,
                                                                         reveal_of(options.view_flags));
    out.foreground = resolved.foreground;
    out.background = resolved.background;
}

bool line_fits(const RasterTarget& target, std::size_t pixel_line)
{
    if (target.line_bytes < RASTER_WIDTH)
        return false;  // lines would overlap
    const std::size_t start = pixel_line * target.line_bytes;
    return start <= target.bytes.size() && target.bytes.size() - start >= RASTER_WIDTH;
}

} // namespace

brimtal_core::glyphs::GlyphRows text_glyph(const brimtal_core::render::Glyph& glyph,
                                          const brimtal_core::glyphs::GlyphSet& glyph_set)
{
    const auto key = brimtal_core::render::glyph_key_of(glyph);
    const auto unicode = brimtal_core::charset::to_unicode(key);
    const char32_t drawn = brimtal_core::charset::glyph_key(static_cast<std::uint32_t>(key));

    // The cell's own key goes first, so a glyph made for that key wins over the general one for
    // its code point.
    auto rows = glyph_set.lookup(drawn);
    if (!rows)
        rows = glyph_set.lookup(unicode.code_point);
    if (!rows)
        return MISSING_GLYPH;

    // The missing-glyph box has been returned by now, so a mark is never laid over it.
    if (!unicode.mark || glyph.mark == 0)
        return *rows;
    // If the composed letter has no glyph in the set, control falls through to overlaying the
    // mark.
    if (const auto composed = brimtal_core::charset::compose(unicode.code_point, *unicode.mark)) {
        if (const auto composed_rows = glyph_set.lookup(*composed))
            return *composed_rows;
    }
    const auto spacing = brimtal_core::glyphs::spacing_mark(*unicode.mark);
    const auto mark_rows = spacing ? glyph_set.lookup(*spacing) : std::nullopt;
    // Without a spacing form, or without a glyph for it, the letter is drawn without its mark.
    if (mark_rows) {
        for (std::size_t i = 0; i < rows->size(); ++i)
            (*rows)[i] |= (*mark_rows)[i];
    }
    return *rows;
}

std::expected<void, RasterError> rasterise(const ComposedPage& page, std::uint32_t row_mask,
                                           const brimtal_core::glyphs::GlyphSet& glyph_set,
                                           const RenderOptions& options, RasterTarget target)
{
    const auto colours = page_colours(page);
    // Kept outside the row loop and reused, as plan_cell overwrites each entry in full.
    std::array<CellLines, PAGE_COLUMNS> cells;

    for (unsigned row = 0; row < PAGE_ROWS; ++row) {
        if (((row_mask >> row) & 1) == 0)
            continue;
        for (unsigned column = 0; column < PAGE_COLUMNS; ++column)
            plan_cell(cells[column], page.cells[row][column], row, column, glyph_set, colours, options);

        for (unsigned t = 0; t < CELL_LINES; ++t) {
            const std::size_t pixel_line = row * CELL_LINES + t;
            // Checked before any byte of the line is written. The 40 cells of 12 pixels fill
            // exactly the RASTER_WIDTH bytes that line_fits has confirmed.
            if (!line_fits(target, pixel_line))
                return std::unexpected(RasterError::OutOfRange);
            std::uint8_t* out = target.bytes.data() + pixel_line * target.line_bytes;
            for (const CellLines& cell : cells) {
                write_line(out, cell.masks[t], cell.foreground, cell.background);
                out += CELL_PIXELS;
            }
        }
    }
    return {};
}

} // namespace decoder::engine::render
