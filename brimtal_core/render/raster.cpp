#include "brimtal_core/render/raster.hpp"

#include <array>
#include <cstddef>

namespace brimtal_core::render::raster {

namespace {

constexpr std::uint16_t LEFT_HALF_PIXELS = 0xFC0;
constexpr std::uint16_t RIGHT_HALF_PIXELS = 0x03F;
// Separated mosaics lose the two leftmost pixels of each half ...
constexpr std::uint16_t SEPARATED_PIXELS = 0x3CF;
// ... and the last two lines of each band.
constexpr unsigned SEPARATED_GAP_LINES = 2;

// Every bit of `bits` (of `width` bits) doubled into two neighbouring bits.
constexpr std::uint16_t doubled(unsigned bits, unsigned width)
{
    std::uint16_t out = 0;
    for (unsigned b = 0; b < width; ++b)
        if ((bits >> b) & 1)
            out |= static_cast<std::uint16_t>(3u << (2 * b));
    return out;
}

// Dot row (5 columns) to line mask: dot column bit b covers mask bits 2b+1 and
// 2b, so the two leftmost pixels (bits 11 and 10) stay clear.
constexpr std::array<std::uint16_t, 32> DOT_EXPANSION = [] {
    std::array<std::uint16_t, 32> table {};
    for (unsigned row = 0; row < table.size(); ++row)
        table[row] = doubled(row, 5);
    return table;
}();

// Six pixels to twelve.
constexpr std::array<std::uint16_t, 64> HALF_WIDENING = [] {
    std::array<std::uint16_t, 64> table {};
    for (unsigned bits = 0; bits < table.size(); ++bits)
        table[bits] = doubled(bits, 6);
    return table;
}();

static_assert(DOT_EXPANSION[0x10] == 0x300 && DOT_EXPANSION[0x01] == 0x003 && DOT_EXPANSION[0x1F] == 0x3FF);
static_assert(HALF_WIDENING[0x20] == 0xC00 && HALF_WIDENING[0x3F] == 0xFFF);

// Lines 0 and 1 of a text character are empty; each dot row covers two lines.
constexpr unsigned TEXT_TOP_LINES = 2;

} // namespace

std::uint16_t mosaic_line(std::uint8_t sextants, MosaicStyle style, unsigned line, unsigned lines_per_cell)
{
    // Bands of 3, 4 and 3 tenths of the cell: lines 0-5, 6-13 and 14-19 of 20.
    const unsigned top_end = 3 * lines_per_cell / 10;
    const unsigned middle_end = top_end + 4 * lines_per_cell / 10;
    const unsigned bottom_end = middle_end + 3 * lines_per_cell / 10;

    unsigned band = 0;
    unsigned band_end = top_end;
    if (line >= bottom_end)
        return 0;
    if (line >= middle_end) {
        band = 2;
        band_end = bottom_end;
    } else if (line >= top_end) {
        band = 1;
        band_end = middle_end;
    }

    std::uint16_t mask = 0;
    if ((sextants >> (2 * band)) & 1)
        mask |= LEFT_HALF_PIXELS;
    if ((sextants >> (2 * band + 1)) & 1)
        mask |= RIGHT_HALF_PIXELS;

    if (style == MosaicStyle::Contiguous)
        return mask;
    if (line + SEPARATED_GAP_LINES >= band_end)
        return 0;
    return mask & SEPARATED_PIXELS;
}

std::uint16_t g3_line(const glyphs::GlyphSet& glyph_set, std::uint8_t code, unsigned line)
{
    if (code < glyphs::g3::FIRST_CODE || code >= glyphs::g3::FIRST_CODE + glyphs::g3::CODES)
        return 0;
    if (line >= glyphs::g3::CELL_LINES || glyph_set.g3 == nullptr)
        return 0;
    return (*glyph_set.g3)[code - glyphs::g3::FIRST_CODE].words[line] & FULL_LINE;
}

std::uint16_t text_line(const glyphs::GlyphRows& rows, unsigned line, Rounding rounding)
{
    if (line < TEXT_TOP_LINES || line >= CELL_LINES)
        return 0;
    const unsigned row = line / 2 - 1;
    const std::uint16_t current = DOT_EXPANSION[rows[row] & glyphs::DOT_COLUMNS_MASK];
    if (rounding == Rounding::Off)
        return current;

    // The line of each row that faces its neighbour row takes the rounding:
    // the lower line looks at the row below, the upper line at the row above.
    const bool lower_line = (line & 1) != 0;
    if (lower_line ? row + 1 >= glyphs::DOT_ROWS : row == 0)
        return current;
    const unsigned neighbour_row = lower_line ? row + 1 : row - 1;
    const std::uint16_t neighbour = DOT_EXPANSION[rows[neighbour_row] & glyphs::DOT_COLUMNS_MASK];

    const auto edge = static_cast<std::uint16_t>(current & ~neighbour);
    const auto beside = static_cast<std::uint16_t>((edge << 1) | (edge >> 1));
    return static_cast<std::uint16_t>((current | (beside & neighbour)) & FULL_LINE);
}

std::uint16_t widen_mask(std::uint16_t mask, std::uint8_t half)
{
    if (half == LEFT_HALF)
        return HALF_WIDENING[(mask >> 6) & 0x3F];
    if (half == RIGHT_HALF)
        return HALF_WIDENING[mask & 0x3F];
    return mask;
}

} // namespace brimtal_core::render::raster
