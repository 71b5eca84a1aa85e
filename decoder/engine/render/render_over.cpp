// Rendering a page of the engine: choose the stored page, compose it, mark
// its pointer area, draw the changed rows over the previous raster, and
// gather what the page offers the user.
#include "decoder/engine.hpp"

#include "brimtal_base/page.hpp"
#include "brimtal_core/controls.hpp"
#include "brimtal_core/nav.hpp"
#include "brimtal_image/palette.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/draw.hpp"

#include <algorithm>
#include <array>

namespace decoder::engine {

namespace {

using brimtal_core::acq::store::StoredPage;
using brimtal_core::render::Cell;
using brimtal_core::render::flash::FlashPhase;
using render::ComposedPage;
using render::Rendered;
using brimtal_core::render::GlyphClass;
namespace cell_attr = brimtal_core::render::cell_attr;

constexpr std::size_t ROW24 = 24;

// Whether a row 24 cell shows something worth a row of its own.
constexpr bool shows_in_row24(const Cell& cell)
{
    if (cell.glyph.glyph_class == GlyphClass::BLANK)
        return false;
    // A mosaic carries its pattern in set, the value the rasteriser draws from, so 0 counts as
    // empty.
    if (cell.glyph.glyph_class == GlyphClass::MOSAIC)
        return cell.glyph.set != 0;
    // A space with a diacritical mark still counts as something to show.
    return cell.glyph.code != SPACE || cell.glyph.mark != 0;
}

// A boxed page never reports row 24, whatever its cells hold.
bool row24_shown(const ComposedPage& page)
{
    if (page.boxed_page != 0)
        return false;
    return std::ranges::any_of(page.cells[ROW24], shows_in_row24);
}

// Bit n: some flashing cell uses flash phase selector n.
std::uint8_t flash_use_mask(const ComposedPage& page)
{
    std::uint8_t mask = 0;
    for (const auto& row : page.cells) {
        for (const Cell& cell : row) {
            if (cell.flashing != 1)
                continue;
            const unsigned selector = (cell.attributes & cell_attr::FLASH_PHASE_MASK) >> cell_attr::FLASH_PHASE_SHIFT;
            // Selector 2 sets bit 2, 0x04. Cells whose flashing value is not 1 add nothing.
            mask = static_cast<std::uint8_t>(mask | 1U << selector);
        }
    }
    return mask;
}

std::array<links::Rgb, render::PALETTE_ENTRIES> palette_of(const ComposedPage& page)
{
    const auto words = brimtal_image::palette::colour_map_palette(page.colour_map, brimtal_image::palette::OPAQUE);
    std::array<links::Rgb, render::PALETTE_ENTRIES> palette {};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // Red is in the lowest byte of each word: 0xFF332211 gives red 0x11, green 0x22 and blue
        // 0x33. The top byte is dropped.
        palette[i] = {
            .red = static_cast<std::uint8_t>(words[i]),
            .green = static_cast<std::uint8_t>(words[i] >> 8),
            .blue = static_cast<std::uint8_t>(words[i] >> 16),
        };
    }
    return palette;
}

void add_controls(Rendered& rendered, const StoredPage& stored)
{
    const brimtal_core::controls::Controls found = brimtal_core::controls::controls(stored);
    rendered.controls.assign(found.controls().begin(), found.controls().end());
    // A whole-page control takes the place of the separate pointer areas.
    if (found.whole_page)
        rendered.pointer_areas.assign(1, render::WHOLE_PAGE_AREA);
    else
        rendered.pointer_areas.assign(found.pointer_areas().begin(), found.pointer_areas().end());
}

// The page's Fastext links that name a page of the index; any sub-page is
// carried as no sub-code.
std::array<std::optional<render::PageLink>, render::PAGE_LINKS> page_links_of(const StoredPage& stored)
{
    const auto links = brimtal_core::nav::PageLinks::from_page(stored);
    // The order here fixes the slot of each link in the result: red, green, yellow, cyan, index.
    const std::array<std::optional<brimtal_core::packet::PageLink>, render::PAGE_LINKS> keys {
        links.red, links.green, links.yellow, links.cyan, links.index,
    };
    std::array<std::optional<render::PageLink>, render::PAGE_LINKS> kept {};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (!keys[k])
            continue;
        // The magazine goes above the two page digits: magazine 3 with page 0x2A gives 0x32A.
        const auto page = static_cast<std::uint16_t>((keys[k]->magazine & 0xF) << 8 | keys[k]->page);
        // A refused link leaves its slot empty, so the others keep their places.
        if (!brimtal_base::page::page_index(page))
            continue;
        const bool any_subpage = keys[k]->subcode == brimtal_core::acq::store::ANY_SUBCODE;
        kept[k] = render::PageLink {
            .page = page,
            .subcode = any_subpage ? std::nullopt : std::optional<std::uint16_t>(keys[k]->subcode),
        };
    }
    return kept;
}

// Splits the page number for the lookup, so 0x123 becomes magazine 1 and page 0x23. At most
// MAX_SUBCODES sub-codes fit in room, and the first held entries are copied out.
std::vector<std::uint16_t> subcodes_of(const Engine& engine, std::uint16_t page)
{
    std::array<std::uint16_t, render::MAX_SUBCODES> room {};
    const std::size_t held = engine.acquisition.pages.subcodes(static_cast<std::uint8_t>(page >> 8),
                                                               static_cast<std::uint8_t>(page & 0xFF), room);
    return {room.begin(), room.begin() + static_cast<std::ptrdiff_t>(held)};
}

} // namespace

// Returns nothing if the page number is not valid, no stored page is found, the view mode is not
// rendered or drawing fails. Once the page number is accepted, each of those exits goes through
// nothing(), which also marks the cache as stale. The composed page must be complete, pointer area
// included, before draw_over, and buffer may be moved into the result just after that.
std::optional<render::Rendered> Engine::render_over(std::uint16_t page, std::uint64_t time_us,
                                                    std::optional<std::span<const std::uint8_t>> previous,
                                                    std::vector<std::uint8_t> buffer)
{
    if (!brimtal_base::page::page_index(page))
        return std::nullopt;

    // Giving nothing leaves the caller's raster for the page as it was, while
    // the page may change before the next rendering: draw it whole then.
    const auto nothing = [&] {
        // Looks up without creating, so a page that was never drawn gets no cache entry here.
        if (const auto cache = render_caches.find(page); cache != render_caches.end())
            cache->second.valid = false;
        return std::nullopt;
    };

    const auto view_found = views.find(page);
    // A page without a view record is shown with the default view.
    const ViewRecord view = view_found == views.end() ? ViewRecord {} : view_found->second;

    // A pinned page wins over the stored ones, even when the view names a sub-code.
    const auto pinned = pinned_pages.find(page);
    const StoredPage* stored = pinned != pinned_pages.end() ? &pinned->second
                                                            : render::stored_page(*this, page, view.subcode);
    if (stored == nullptr)
        return nothing();

    ComposedPage composed = render::compose_page(*this, page, *stored, view.subcode.has_value(), view.mode);
    if (composed.view_mode == ViewMode::NOT_RENDERED)
        return nothing();

    // Done before drawing, so that the pressed look is part of the rows compared with the last
    // rendering.
    if (const auto area = pointer_areas.find(page); area != pointer_areas.end())
        render::press_area(composed, area->second.area, area->second.pressed);

    // The flash phase is taken once from time_us, so the raster and the phase reported in the
    // result agree.
    const render::RenderOptions options {
        .rounding = character_rounding,
        .view_flags = view.flags,
        .flash_phase = FlashPhase::at(time_us),
    };
    // The first rendering creates an entry with valid false, which makes draw_over draw every row.
    render::RenderCache& cache = render_caches.try_emplace(page).first->second;
    if (!render::draw_over(cache, composed, options, previous, buffer))
        return nothing();

    Rendered rendered;
    rendered.raster = std::move(buffer);
    rendered.palette = palette_of(composed);
    // Keyed by the sub-code of the page actually chosen, since the view may name none. Without an
    // entry, links::find gets a null pointer.
    const auto lines = link_lines.find(PageSubcode {page, stored->subcode});
    rendered.links = links::find(composed, rendered.palette, lines == link_lines.end() ? nullptr : &lines->second);
    add_controls(rendered, *stored);
    rendered.page_links = page_links_of(*stored);
    rendered.flash_use_mask = flash_use_mask(composed);
    rendered.has_flashing = rendered.flash_use_mask != 0;
    rendered.flash_phase = options.flash_phase;
    rendered.row24_shown = row24_shown(composed);
    rendered.subcodes = subcodes_of(*this, page);
    rendered.subcode = stored->subcode;
    rendered.screen_colour = composed.screen_colour;
    return rendered;
}

} // namespace decoder::engine
