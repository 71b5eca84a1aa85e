/*
 * Builds a page's colours from up to four optional packets laid over a default colour map. The two
 * halves of the map and the display settings are chosen separately. For each half, a page packet
 * with colour entries wins over the magazine's, and the whole set is taken from one packet.
 * Display settings come as a block from the first packet that has them.
 */
#include "brimtal_core/colour/presentation.hpp"

#include "brimtal_core/render/options.hpp"

#include <algorithm>

namespace brimtal_core::colour::presentation {

namespace {

using packet::page_data::PresentationFields;
namespace level = render::level;

// Packets 28/0 and 29/0 define colour tables 2 and 3, packets 28/4 and 29/4
// tables 0 and 1.
inline constexpr std::size_t UPPER_TABLES_FIRST_ENTRY = 16;
inline constexpr std::size_t LOWER_TABLES_FIRST_ENTRY = 0;

const std::array<std::uint16_t, packet::page_data::COLOUR_ENTRIES>*
colours_of(const std::optional<PresentationFields>& first, const std::optional<PresentationFields>& second)
{
    // The result points into the caller's optionals, so it is valid only while they live.
    if (first && first->colour_entries) return &*first->colour_entries;
    if (second && second->colour_entries) return &*second->colour_entries;
    return nullptr;
}

void copy_entries(ColourMap& map, std::size_t first_entry, const std::array<std::uint16_t, packet::page_data::COLOUR_ENTRIES>& entries)
{
    std::copy(entries.begin(), entries.end(), map.begin() + static_cast<std::ptrdiff_t>(first_entry));
}

} // namespace

Presentation resolve(const Sources& sources, PresentationLevel at_level, const ColourMap& defaults)
{
    Presentation out;
    out.colour_map = defaults;
    if (at_level < level::LEVEL_2_5) return out;
    const bool level35 = at_level >= level::LEVEL_3_5;

    if (const auto* upper = colours_of(sources.page_28_0, sources.magazine_29_0))
        copy_entries(out.colour_map, UPPER_TABLES_FIRST_ENTRY, *upper);
    if (level35)
        if (const auto* lower = colours_of(sources.page_28_4, sources.magazine_29_4)) {
            copy_entries(out.colour_map, LOWER_TABLES_FIRST_ENTRY, *lower);
            // The copy above also overwrote the transparent entry, which no packet may redefine.
            out.colour_map[TRANSPARENT] = defaults[TRANSPARENT];
        }

    // Below level 3.5 this empty value fills the slots of the 28/4 and 29/4 packets, and the loop
    // skips it.
    const std::optional<PresentationFields> none;
    const std::array<const std::optional<PresentationFields>*, 4> display_order {
        &sources.page_28_0, level35 ? &sources.page_28_4 : &none,
        &sources.magazine_29_0, level35 ? &sources.magazine_29_4 : &none,
    };
    for (const auto* source : display_order) {
        if (!*source || !(*source)->display) continue;
        const auto& display = *(*source)->display;
        // A remapping value of 4 gives foreground table 1 and background table 2.
        const ColourTables tables = remap(display.colour_table_remapping);
        out.foreground_table = tables.foreground;
        out.background_table = tables.background;
        out.default_screen_colour = display.default_screen_colour & COLOUR_INDEX_MASK;
        out.default_row_colour = display.default_row_colour & COLOUR_INDEX_MASK;
        out.black_background_substitution = display.black_background_substitution;
        return out;
    }
    // Reached only when no usable packet has display settings; tables and default colours then
    // stay 0.
    out.black_background_substitution =
        sources.side_panels && sources.side_panels->black_background_substitution != 0;
    return out;
}

} // namespace brimtal_core::colour::presentation
