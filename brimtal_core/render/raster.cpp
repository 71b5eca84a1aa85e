#include "brimtal_core/render/raster.hpp"

#include "brimtal_core/charset/charset.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>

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
        if ((bits >> b) & 1) out |= static_cast<std::uint16_t>(3u << (2 * b));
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

namespace {

constexpr std::uint16_t mosaic_line_of(std::uint8_t sextants, MosaicStyle style, unsigned line, unsigned lines_per_cell)
{
    // Bands of 3, 4 and 3 tenths of the cell: lines 0-5, 6-13 and 14-19 of 20.
    const unsigned top_end = 3 * lines_per_cell / 10;
    const unsigned middle_end = top_end + 4 * lines_per_cell / 10;
    const unsigned bottom_end = middle_end + 3 * lines_per_cell / 10;

    unsigned band = 0;
    unsigned band_end = top_end;
    if (line >= bottom_end) return 0;
    if (line >= middle_end) {
        band = 2;
        band_end = bottom_end;
    } else if (line >= top_end) {
        band = 1;
        band_end = middle_end;
    }

    std::uint16_t mask = 0;
    if ((sextants >> (2 * band)) & 1) mask |= LEFT_HALF_PIXELS;
    if ((sextants >> (2 * band + 1)) & 1) mask |= RIGHT_HALF_PIXELS;

    if (style == MosaicStyle::Contiguous) return mask;
    if (line + SEPARATED_GAP_LINES >= band_end) return 0;
    return static_cast<std::uint16_t>(mask & SEPARATED_PIXELS);
}

using CellMasks = std::array<std::uint16_t, CELL_LINES>;

// Bit t (1 to 19): line t differs from line t - 1.
constexpr std::uint32_t line_changes(const CellMasks& masks)
{
    std::uint32_t changes = 0;
    for (unsigned t = 1; t < CELL_LINES; ++t)
        if (masks[t] != masks[t - 1]) changes |= 1U << t;
    return changes;
}

// A character's 20 line masks, and which of them differ from the line above.
struct GlyphLines {
    CellMasks lines {};
    std::uint32_t changes = 0;
};

// The lines of every mosaic character, per style (contiguous, separated) and
// sextant bits.
constexpr std::array<std::array<GlyphLines, 64>, 2> MOSAIC_LINES = [] {
    std::array<std::array<GlyphLines, 64>, 2> table {};
    for (unsigned style = 0; style < 2; ++style)
        for (unsigned sextants = 0; sextants < 64; ++sextants) {
            GlyphLines& glyph = table[style][sextants];
            for (unsigned line = 0; line < CELL_LINES; ++line)
                glyph.lines[line] = mosaic_line_of(static_cast<std::uint8_t>(sextants),
                    style == 0 ? MosaicStyle::Contiguous : MosaicStyle::Separated, line, CELL_LINES);
            glyph.changes = line_changes(glyph.lines);
        }
    return table;
}();

static_assert(MOSAIC_LINES[0][0x3F].changes == 0 && MOSAIC_LINES[0][0x03].changes == 1U << 6);

} // namespace

std::uint16_t mosaic_line(std::uint8_t sextants, MosaicStyle style, unsigned line, unsigned lines_per_cell)
{
    return mosaic_line_of(sextants, style, line, lines_per_cell);
}

std::uint16_t g3_line(const glyphs::GlyphSet& glyph_set, std::uint8_t code, unsigned line)
{
    if (code < glyphs::g3::FIRST_CODE || code >= glyphs::g3::FIRST_CODE + glyphs::g3::CODES) return 0;
    if (line >= glyphs::g3::CELL_LINES || glyph_set.g3 == nullptr) return 0;
    return (*glyph_set.g3)[code - glyphs::g3::FIRST_CODE].words[line] & FULL_LINE;
}

std::uint16_t text_line(const glyphs::GlyphRows& rows, unsigned line, Rounding rounding)
{
    if (line < TEXT_TOP_LINES || line >= CELL_LINES) return 0;
    const unsigned row = line / 2 - 1;
    const std::uint16_t current = DOT_EXPANSION[rows[row] & glyphs::DOT_COLUMNS_MASK];
    if (rounding == Rounding::Off) return current;

    // The line of each row that faces its neighbour row takes the rounding:
    // the lower line looks at the row below, the upper line at the row above.
    const bool lower_line = (line & 1) != 0;
    if (lower_line ? row + 1 >= glyphs::DOT_ROWS : row == 0) return current;
    const unsigned neighbour_row = lower_line ? row + 1 : row - 1;
    const std::uint16_t neighbour = DOT_EXPANSION[rows[neighbour_row] & glyphs::DOT_COLUMNS_MASK];

    const auto edge = static_cast<std::uint16_t>(current & ~neighbour);
    const auto beside = static_cast<std::uint16_t>((edge << 1) | (edge >> 1));
    return static_cast<std::uint16_t>((current | (beside & neighbour)) & FULL_LINE);
}

std::uint16_t widen_mask(std::uint16_t mask, std::uint8_t half)
{
    if (half == LEFT_HALF) return HALF_WIDENING[(mask >> 6) & 0x3F];
    if (half == RIGHT_HALF) return HALF_WIDENING[mask & 0x3F];
    return mask;
}

// ---- Drawing rows of a composed page -----------------------------------

namespace {

using compose::ComposedPage;
using compose::PAGE_COLUMNS;
using compose::PAGE_ROWS;

// Pixel lines are written 8 pixels a word. Each table entry holds 0xFF in
// the bytes of the pixels whose bit is set (bit 7 the first pixel), in memory
// order whatever the machine's byte order.
constexpr std::array<std::uint64_t, 256> BYTE_MASKS = [] {
    std::array<std::uint64_t, 256> table {};
    for (unsigned bits = 0; bits < table.size(); ++bits) {
        std::array<std::uint8_t, sizeof(std::uint64_t)> bytes {};
        for (unsigned k = 0; k < bytes.size(); ++k)
            bytes[k] = ((bits >> (7 - k)) & 1) != 0 ? 0xFF : 0x00;
        table[bits] = std::bit_cast<std::uint64_t>(bytes);
    }
    return table;
}();

static_assert(std::bit_cast<std::array<std::uint8_t, 8>>(BYTE_MASKS[0x81])
              == std::array<std::uint8_t, 8> {0xFF, 0, 0, 0, 0, 0, 0, 0xFF});

// One cell of the row being drawn: its 20 line masks, which of its lines
// differ from the line above, and its two colours.
struct CellLines {
    CellMasks masks {};
    std::uint32_t changes = 0;  // bit t (1 to 19): line t differs from line t - 1
    std::uint8_t foreground = 0;
    std::uint8_t background = 0;
};

// Sixteen pixels of a line, built and written at once.
using Pixels16 = std::uint64_t __attribute__((vector_size(16)));

// Four cells make 48 pixels: three times sixteen.
inline constexpr unsigned GROUP_CELLS = 4;
static_assert(compose::PAGE_COLUMNS % GROUP_CELLS == 0 && GROUP_CELLS * CELL_PIXELS == 3 * 16);

// The colours of the row being drawn as the bytes its lines are built from:
// every pixel's background, and its background XOR its foreground.
struct RowColours {
    std::array<std::uint8_t, RASTER_WIDTH> back {};
    std::array<std::uint8_t, RASTER_WIDTH> flip {};
};

// Sets the 12 bytes of a cell's pixels to `value`, as 8 + 4 bytes (a memset
// of a varying value is a call).
void fill_cell(std::array<std::uint8_t, RASTER_WIDTH>& pixels, unsigned column, std::uint8_t value)
{
    const std::uint64_t eight = 0x0101010101010101ULL * value;
    const auto four = static_cast<std::uint32_t>(eight);
    std::uint8_t* out = pixels.data() + std::size_t { column } * CELL_PIXELS;
    std::memcpy(out, &eight, sizeof eight);
    std::memcpy(out + sizeof eight, &four, sizeof four);
}

Pixels16 pixels16(const RowColours& colours, std::size_t first_pixel, std::uint64_t left, std::uint64_t right)
{
    Pixels16 back;
    Pixels16 flip;
    std::memcpy(&back, colours.back.data() + first_pixel, sizeof back);
    std::memcpy(&flip, colours.flip.data() + first_pixel, sizeof flip);
    return back ^ (flip & Pixels16 { left, right });
}

// Pixel line `t` of the row: each pixel its background, or its foreground
// where its cell's mask bit is set; four cells, 48 pixels, at a time.
void write_line(std::uint8_t* out, const std::array<CellLines, PAGE_COLUMNS>& cells, unsigned t,
                const RowColours& colours)
{
    for (unsigned c = 0; c < PAGE_COLUMNS; c += GROUP_CELLS) {
        // The group's 48 mask bits, the first pixel in bit 47.
        const std::uint64_t bits = std::uint64_t { cells[c].masks[t] } << 36
            | std::uint64_t { cells[c + 1].masks[t] } << 24 | std::uint64_t { cells[c + 2].masks[t] } << 12
            | cells[c + 3].masks[t];
        const auto byte = [&](unsigned k) { return BYTE_MASKS[(bits >> (40 - 8 * k)) & 0xFF]; };
        const std::size_t first = std::size_t { c } * CELL_PIXELS;
        const Pixels16 a = pixels16(colours, first, byte(0), byte(1));
        const Pixels16 b = pixels16(colours, first + 16, byte(2), byte(3));
        const Pixels16 d = pixels16(colours, first + 32, byte(4), byte(5));
        std::memcpy(out + first, &a, sizeof a);
        std::memcpy(out + first + 16, &b, sizeof b);
        std::memcpy(out + first + 32, &d, sizeof d);
    }
}

// A copy of the pixel line above, sixteen pixels at a time (a plain memcpy
// of the line becomes a slow string move).
void copy_line_above(std::uint8_t* out, std::size_t line_bytes)
{
    const std::uint8_t* above = out - line_bytes;
    for (std::size_t b = 0; b < RASTER_WIDTH; b += sizeof(Pixels16)) {
        Pixels16 pixels;
        std::memcpy(&pixels, above + b, sizeof pixels);
        std::memcpy(out + b, &pixels, sizeof pixels);
    }
}

// How one cell of the row being drawn gets its line masks.
enum class Shape : std::uint8_t { Blank, Mosaic, G3, Text };

// The glyph line that pixel line `t` of a cell shows: double height stretches
// the upper or lower 10 lines of the character over the row.
constexpr unsigned glyph_line(HeightPart height, unsigned t)
{
    switch (height) {
    case HeightPart::UPPER: return t / 2;
    case HeightPart::LOWER: return t / 2 + CELL_LINES / 2;
    case HeightPart::NORMAL: return t;
    }
    return t;
}

// The line masks of the text glyphs met while drawing, so that a character
// repeated is looked up and drawn once. Direct-mapped by key.
class GlyphCache {
public:
    GlyphCache(const glyphs::GlyphSet& glyph_set, Rounding rounding)
        : m_glyph_set(glyph_set)
        , m_rounding(rounding)
    {
    }

    const GlyphLines& lines(const Glyph& glyph)
    {
        const GlyphKey key = glyph_key_of(glyph);
        Entry& entry = m_entries[(key ^ (key >> 8) ^ (key >> 24)) % m_entries.size()];
        if (!entry.held || entry.key != key) {
            const auto rows = text_glyph(glyph, m_glyph_set);
            for (unsigned line = 0; line < CELL_LINES; ++line)
                entry.glyph.lines[line] = text_line(rows, line, m_rounding);
            entry.glyph.changes = line_changes(entry.glyph.lines);
            entry.key = key;
            entry.held = true;
        }
        return entry.glyph;
    }

private:
    struct Entry {
        GlyphKey key = 0;
        GlyphLines glyph {};
        bool held = false;
    };
    const glyphs::GlyphSet& m_glyph_set;
    Rounding m_rounding;
    std::array<Entry, 256> m_entries {};
};

// The glyph caches of the built-in glyph set, which never changes: kept by
// each thread from page to page, one for each rounding.
GlyphCache& built_in_glyph_cache(Rounding rounding)
{
    thread_local GlyphCache rounded(glyphs::GLYPH_SET, Rounding::On);
    thread_local GlyphCache square(glyphs::GLYPH_SET, Rounding::Off);
    return rounding == Rounding::On ? rounded : square;
}

// The 20 line masks of one cell from the character's own.
void fill_masks(CellMasks& masks, HeightPart height, const CellMasks& lines)
{
    if (height == HeightPart::NORMAL) {
        masks = lines;
        return;
    }
    for (unsigned t = 0; t < CELL_LINES; ++t)
        masks[t] = lines[glyph_line(height, t)];
}

// Which pixel lines of a cell differ from the line above, from the same of
// the character's own lines: at double height each character line covers two
// pixel lines, and only the first of them can differ from the one above.
constexpr std::uint32_t height_changes(std::uint32_t changes, HeightPart height)
{
    if (height == HeightPart::NORMAL) return changes;
    const unsigned first = height == HeightPart::UPPER ? 0 : CELL_LINES / 2;
    std::uint32_t out = 0;
    for (unsigned k = first + 1; k < first + CELL_LINES / 2; ++k)
        if (((changes >> k) & 1) != 0) out |= 1U << (2 * (k - first));
    return out;
}

void plan_cell(CellLines& out, const Cell& cell, unsigned row, unsigned column, GlyphCache& glyph_cache,
    const glyphs::GlyphSet& glyph_set, const colours::PageColours& page_colours, const RenderOptions& options)
{
    const auto& glyph = cell.glyph;
    Shape shape = Shape::Blank;
    if (glyph.glyph_class == GlyphClass::MOSAIC)
        shape = Shape::Mosaic;
    else if (glyph.glyph_class != GlyphClass::BLANK)
        shape = is_g3(glyph) ? Shape::G3 : Shape::Text;

    const HeightPart height = cell.height_part;
    std::optional<GlyphLines> g3;  // made only for a G3 character
    const GlyphLines* lines = nullptr;
    switch (shape) {
    case Shape::Blank:
        out.masks.fill(0);
        out.changes = 0;
        break;
    case Shape::Mosaic:
        lines = &MOSAIC_LINES[glyph.table == glyph_table::SEPARATED_MOSAIC ? 1 : 0][glyph.set & 0x3F];
        break;
    case Shape::G3:
        g3.emplace();
        for (unsigned line = 0; line < CELL_LINES; ++line)
            g3->lines[line] = g3_line(glyph_set, glyph.code, line);
        g3->changes = line_changes(g3->lines);
        lines = &*g3;
        break;
    case Shape::Text:
        lines = &glyph_cache.lines(glyph);
        break;
    }
    if (lines != nullptr) {
        fill_masks(out.masks, height, lines->lines);
        // Widening keeps equal lines equal.
        out.changes = height_changes(lines->changes, height);
        if (cell.attributes != 0) {
            const auto half = static_cast<std::uint8_t>(cell.attributes & cell_attr::DOUBLE_WIDTH_MASK);
            for (auto& mask : out.masks)
                mask = widen_mask(mask, half);
        }
    }

    const auto resolved = colours::resolved_colours(
        cell, page_colours, row, column, options.flash_phase, reveal_of(options.view_flags));
    out.foreground = resolved.foreground;
    out.background = resolved.background;
}

bool line_fits(const RasterTarget& target, std::size_t pixel_line)
{
    if (target.line_bytes < RASTER_WIDTH) return false; // lines would overlap
    const std::size_t start = pixel_line * target.line_bytes;
    return start <= target.bytes.size() && target.bytes.size() - start >= RASTER_WIDTH;
}

} // namespace

glyphs::GlyphRows text_glyph(const Glyph& glyph, const glyphs::GlyphSet& glyph_set)
{
    const auto key = glyph_key_of(glyph);
    const auto unicode = charset::to_unicode(key);
    const char32_t drawn = charset::glyph_key(static_cast<std::uint32_t>(key));

    auto rows = glyph_set.lookup(drawn);
    if (!rows) rows = glyph_set.lookup(unicode.code_point);
    if (!rows) return MISSING_GLYPH;

    if (!unicode.mark || glyph.mark == 0) return *rows;
    if (const auto composed = charset::compose(unicode.code_point, *unicode.mark)) {
        if (const auto composed_rows = glyph_set.lookup(*composed)) return *composed_rows;
    }
    const auto spacing = glyphs::spacing_mark(*unicode.mark);
    const auto mark_rows = spacing ? glyph_set.lookup(*spacing) : std::nullopt;
    if (mark_rows) {
        for (std::size_t i = 0; i < rows->size(); ++i)
            (*rows)[i] |= (*mark_rows)[i];
    }
    return *rows;
}

namespace {

std::expected<void, RasterError> draw_rows(const ComposedPage& page, std::uint32_t row_mask,
    const glyphs::GlyphSet& glyph_set, const RenderOptions& options, RasterTarget target, GlyphCache& glyph_cache)
{
    const auto page_colours = compose::page_colours(page);
    std::array<CellLines, PAGE_COLUMNS> cells;
    RowColours row_colours;

    for (unsigned row = 0; row < PAGE_ROWS; ++row) {
        if (((row_mask >> row) & 1) == 0) continue;
        std::uint32_t changes = 0;
        for (unsigned column = 0; column < PAGE_COLUMNS; ++column) {
            // A cell like the one before it is drawn like it, unless it is
            // the first past the page number, where the row colour starts.
            const auto& cell = page.cells[row][column];
            if (column > 0 && cell == page.cells[row][column - 1]
                && !(row == 0 && column == colours::PAGE_NUMBER_COLUMNS)) {
                cells[column] = cells[column - 1];
            } else {
                plan_cell(cells[column], cell, row, column, glyph_cache, glyph_set, page_colours, options);
            }
            const CellLines& planned = cells[column];
            changes |= planned.changes;
            fill_cell(row_colours.back, column, planned.background);
            fill_cell(row_colours.flip, column, static_cast<std::uint8_t>(planned.background ^ planned.foreground));
        }

        for (unsigned t = 0; t < CELL_LINES; ++t) {
            const std::size_t pixel_line = row * CELL_LINES + t;
            if (!line_fits(target, pixel_line)) return std::unexpected(RasterError::OutOfRange);
            std::uint8_t* out = target.bytes.data() + pixel_line * target.line_bytes;
            // A line that no cell changes from the one above is a copy of it.
            if (t > 0 && ((changes >> t) & 1) == 0)
                copy_line_above(out, target.line_bytes);
            else
                write_line(out, cells, t, row_colours);
        }
    }
    return {};
}

} // namespace

std::expected<void, RasterError> rasterise(const ComposedPage& page, std::uint32_t row_mask,
    const glyphs::GlyphSet& glyph_set, const RenderOptions& options, RasterTarget target)
{
    if (&glyph_set == &glyphs::GLYPH_SET)
        return draw_rows(page, row_mask, glyph_set, options, target, built_in_glyph_cache(options.rounding));
    // Another glyph set gets a cache for this page alone.
    GlyphCache glyph_cache(glyph_set, options.rounding);
    return draw_rows(page, row_mask, glyph_set, options, target, glyph_cache);
}

} // namespace brimtal_core::render::raster
