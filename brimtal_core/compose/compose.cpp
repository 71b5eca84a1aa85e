/*
 * Runs a stored page through the composition passes in a fixed order. The page's and magazine's
 * packets are first reduced to the function and designation values that the level 1 decoder reads.
 * The level 1 rows are then written into a fresh grid, and at most one enhancement pass, chosen by
 * the level, works on that grid. Link markers go in last, on top of whatever the passes left in
 * row 24.
 */
#include "brimtal_core/compose/compose.hpp"

#include "brimtal_core/compose/enhancements.hpp"
#include "brimtal_core/compose/level1_page.hpp"
#include "brimtal_core/level15.hpp"

#include <algorithm>
#include <optional>
#include <span>

namespace brimtal_core::compose {

namespace {

using acq::store::StoredPage;
using level1::DesignationCodes;
using level1::PageFunction;

std::optional<DesignationCodes> designation_codes(const packet::page_data::PresentationFields& fields)
{
    // Absent designations stay absent instead of turning into zeros, which would read as a real
    // designation.
    if (!fields.designations)
        return std::nullopt;
    return DesignationCodes {fields.designations->default_g0_g2, fields.designations->second_g0};
}

std::optional<PageFunction> page_function(const std::optional<packet::page_data::PageFunction>& function)
{
    if (!function)
        return std::nullopt;
    return PageFunction {function->function, function->coding};
}

} // namespace

level1::PagePackets page_packets(const StoredPage& stored)
{
    level1::PagePackets packets;
    if (stored.editorial_links)
        packets.link_control = stored.editorial_links->link_control;
    // Slot 0 holds packet 28/0 and slot 1 packet 28/4; the page function of 28/3 is stored apart
    // from both.
    if (const auto& p28_0 = stored.page_enhancement[0]) {
        packets.function_28_0 = page_function(p28_0->page_function);
        packets.designations_28_0 = designation_codes(p28_0->fields);
    }
    packets.function_28_3 = page_function(stored.page_function_28_3);
    if (const auto& p28_4 = stored.page_enhancement[1]) {
        packets.function_28_4 = page_function(p28_4->page_function);
        packets.designations_28_4 = designation_codes(p28_4->fields);
    }
    return packets;
}

level1::MagazineData magazine_data(const acq::MagazineRecord& magazine)
{
    level1::MagazineData data;
    // The slots follow the same order as the page's: 0 is packet 29/0, 1 is packet 29/4.
    if (const auto& p29_0 = magazine.packet29[0])
        data.designations_29_0 = designation_codes(*p29_0);
    if (const auto& p29_4 = magazine.packet29[1])
        data.designations_29_4 = designation_codes(*p29_4);
    return data;
}

ComposedPage compose_page(const Sources& sources, const CompositionOptions& options, const PageOverlay& overlay)
{
    const StoredPage& stored = sources.page;
    const auto magazine = magazine_data(sources.magazine);
    const auto packets = page_packets(stored);

    // At levels 2.5 and 3.5 the enhancement pass decodes the rows again, so
    // only the rows it keeps are decoded at level 1.
    const std::uint32_t level1_rows = options.level >= render::level::LEVEL_2_5
        ? level1_rows_kept(stored, packets, options, overlay)
        : ALL_PAGE_ROWS;
    ComposedPage composed;  // made blank
    // The rows are written without a reset first, so the grid must still be blank here.
    level1_page_on_blank(composed, &stored, packets, magazine, options, overlay, level1_rows);

    // The enhancement passes, by the level: the level 1.5 pass over the
    // page's packets 26, or the level 2.5 and 3.5 application.
    if (options.level == render::level::LEVEL_1_5)
        level15::apply_level15(composed, stored.packet26, stored.packet26_present, options,
                               level15::HeaderPlacements::Allowed);
    if (options.level >= render::level::LEVEL_2_5) {
        const EnhancementMagazine enhancement_magazine {
            .designations = magazine,
            .presentation = sources.magazine.packet29,
        };
        // The pass relies on the header and row 24 decoded above, and may compose at a lower level
        // than requested when the object links say so.
        apply_enhancements(composed, stored, packets, enhancement_magazine, sources.enhancements, options, overlay);
    }

    if (overlay.row24_supplied) {
        // The count is clamped to the array's size, so a count that is too large cannot read past
        // the markers.
        const auto markers = std::span(overlay.row24_markers).first(
            std::min<std::size_t>(overlay.row24_marker_count, overlay.row24_markers.size()));
        for (const std::uint8_t column : markers) {
            if (column >= PAGE_COLUMNS)
                continue;
            // Only the glyph is replaced; the cell keeps its colours and flags.
            composed.cells[ROW24][column].glyph = LINK_MARKER_GLYPH;
        }
    }
    return composed;
}

} // namespace brimtal_core::compose
