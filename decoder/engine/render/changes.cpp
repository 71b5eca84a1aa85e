/*
 * Works out, as a bit mask, which rows of a composed page look different from the last rendering.
 * changed_rows hashes each row from a seed that covers the page-wide settings and compares the
 * result with the cache. Rows with an unchanged hash are then searched for concealed cells if the
 * view flags changed, and for flashing cells if the flash phase changed. These two inputs stay out
 * of the hash, so a flash tick alone does not redraw the whole page.
 */
#include "decoder/engine/render/changes.hpp"

#include <bit>
#include <span>
#include <type_traits>

#include "brimtal_core/render/raster.hpp"

namespace decoder::engine::render {

namespace {

using brimtal_core::render::Cell;
using brimtal_core::render::flash::FlashPhase;
using brimtal_core::render::GlyphClass;
namespace cell_attr = brimtal_core::render::cell_attr;

// Cells are hashed through their bytes: every field counts and none is padding.
static_assert(std::has_unique_object_representations_v<Cell>);
// Hasher reads a cell as exactly two words; a Cell of another size would not fit the bit_cast.
static_assert(sizeof(Cell) == 2 * sizeof(std::uint64_t));

// A 64-bit multiply-xorshift hash over words; seeded like FNV-1a.
struct Hasher {
    std::uint64_t state = 0xCBF29CE484222325ULL;

    void add(std::uint64_t word)
    {
        state = (state ^ word) * 0x9E3779B97F4A7C15ULL;
        state ^= state >> 29;
    }

    void add(std::span<const Cell> cells)
    {
        add(cells.size());
        for (const Cell& cell : cells) {
            const auto words = std::bit_cast<std::array<std::uint64_t, 2>>(cell);
            add(words[0]);
            add(words[1]);
        }
    }
};

// Holds what affects the whole page: a new screen colour, for example, alters the seed and with it
// the hash of each row, so the full page is drawn again.
Hasher page_seed(const ComposedPage& page)
{
    Hasher hasher;
    hasher.add(page.boxed_page);
    hasher.add(static_cast<std::uint8_t>(page.view_mode));
    hasher.add(page.left_panel_columns);
    hasher.add(page.right_panel_columns);
    hasher.add(page.colour_map.size());
    for (const std::uint16_t entry : page.colour_map)
        hasher.add(entry);
    hasher.add(page.screen_colour);
    return hasher;
}

// The hasher is taken by value, so each row continues from its own copy of the seed and no row's
// hash depends on another row. Panels have no row 0: page row 1 takes panel_cells[0].
std::uint64_t row_hash(Hasher hasher, const ComposedPage& page, unsigned row)
{
    hasher.add(page.cells[row]);
    hasher.add(page.row_colours[row]);
    if (row >= 1)
        hasher.add(page.panel_cells[row - 1]);
    return hasher.state;
}

// Whether a cell's foreground shows anything at all.
bool foreground_visible(const Cell& cell)
{
    const auto& glyph = cell.glyph;
    if (glyph.glyph_class == GlyphClass::BLANK)
        return false;
    if (glyph.glyph_class == GlyphClass::MOSAIC)
        return glyph.set != 0;
    // A plain space (0x20) without a mark shows only background, so its flashing cannot be seen.
    return brimtal_core::render::raster::is_g3(glyph) || glyph.mark != 0 || glyph.code != 0x20;
}

struct FlashChange {
    FlashPhase before;
    FlashPhase after;
    brimtal_core::render::colours::PageColours colours;
    brimtal_core::render::colours::Reveal reveal;
};

// Tells whether the step from one flash phase to the other alters this cell on screen. The cheap
// tests come first; colours are resolved only for a visible flashing cell whose on/off state
// really turns.
bool changes_colour(const Cell& cell, unsigned row, unsigned column, const FlashChange& change)
{
    if (cell.flashing != 1 || !foreground_visible(cell))
        return false;
    const unsigned selector = (cell.attributes & cell_attr::FLASH_PHASE_MASK) >> cell_attr::FLASH_PHASE_SHIFT;
    if (change.before.on(selector) == change.after.on(selector))
        return false;
    using brimtal_core::render::colours::resolved_colours;
    // The state may turn and the colours still come out equal, which needs no drawing. Both sides
    // use the new reveal state: if that changed too, rows with concealed cells have already been
    // picked by the view check.
    return resolved_colours(cell, change.colours, row, column, change.before, change.reveal)
        != resolved_colours(cell, change.colours, row, column, change.after, change.reveal);
}

template <typename Predicate>
bool any_cell_of_row(const ComposedPage& page, unsigned row, Predicate predicate)
{
    for (unsigned column = 0; column < PAGE_COLUMNS; ++column)
        if (predicate(page.cells[row][column], column))
            return true;
    if (row == 0)
        return false;
    // Panel cells are passed with columns that continue after the page's own, so the predicate
    // sees one unbroken column range per row.
    for (unsigned column = 0; column < PANEL_COLUMNS; ++column)
        if (predicate(page.panel_cells[row - 1][column], PAGE_COLUMNS + column))
            return true;
    return false;
}

} // namespace

std::uint32_t changed_rows(RenderCache& cache, const ComposedPage& page,
                           const brimtal_core::render::raster::RenderOptions& options)
{
    const Hasher seed = page_seed(page);
    const bool view_changed = options.view_flags != cache.view_flags;
    const bool phase_changed = options.flash_phase != cache.flash_phase;
    // Takes the old phase from the cache, so it must be built before the cache is overwritten
    // below.
    const FlashChange change {cache.flash_phase, options.flash_phase, brimtal_core::compose::page_colours(page),
                             brimtal_core::render::raster::reveal_of(options.view_flags)};

    std::uint32_t mask = 0;
    for (unsigned row = 0; row < PAGE_ROWS; ++row) {
        const std::uint64_t hash = row_hash(seed, page, row);
        bool draw = !cache.valid || hash != cache.row_hashes[row];
        if (!draw && view_changed)
            draw = any_cell_of_row(page, row, [](const Cell& cell, unsigned) { return cell.concealed != 0; });
        if (!draw && phase_changed)
            draw = any_cell_of_row(page, row, [&](const Cell& cell, unsigned column) {
                return changes_colour(cell, row, column, change);
            });
        if (draw)
            mask |= 1u << row;
        cache.row_hashes[row] = hash;
    }
    cache.view_flags = options.view_flags;
    cache.flash_phase = options.flash_phase;
    cache.valid = true;

    // With rows 2 and 5 in the mask and only row 2 double height, 0b100100 gains bit 3 and becomes
    // 0b101100. The shift is applied once, so row 3 does not pull in row 4, and ALL_ROWS cuts the
    // bit that the last row would push past the page.
    return (mask | ((mask & page.double_height_rows) << 1)) & ALL_ROWS;
}

} // namespace decoder::engine::render
