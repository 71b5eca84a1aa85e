/*
 * Works out the colours a page is shown with and tells enhancement data pages from the rest. The
 * presentation is resolved first from page, magazine and object-link sources; its defaults then
 * fill whatever colours the enhancement walk left unset. The page test is independent of both, and
 * no state is kept between calls.
 */
#include "brimtal_core/enhance/page.hpp"

namespace brimtal_core::enhance::page {

namespace {

inline constexpr std::uint8_t MOT_PAGE = objects::links::MOT_PAGE;
// Page functions of enhancement data pages: global object page, object page,
// global DRCS page, DRCS page, magazine organisation table.
inline constexpr std::uint8_t FIRST_ENHANCEMENT_FUNCTION = 2;
inline constexpr std::uint8_t LAST_ENHANCEMENT_FUNCTION = 6;

std::optional<packet::page_data::PresentationFields>
fields_of(const std::optional<packet::page_data::PageEnhancement>& enhancement)
{
    if (!enhancement) return std::nullopt;
    return enhancement->fields;
}

} // namespace

colour::presentation::Presentation presentation(const acq::store::StoredPage& page,
                                                const MagazinePresentation& magazine,
                                                const objects::links::ObjectLinks& links, PresentationLevel level)
{
    const colour::presentation::Sources sources {
        .page_28_0 = fields_of(page.page_enhancement[0]),
        .page_28_4 = fields_of(page.page_enhancement[1]),
        .magazine_29_0 = magazine[0],
        .magazine_29_4 = magazine[1],
        .side_panels = links.side_panels,
    };
    return colour::presentation::resolve(sources, level, colour::presentation::DEFAULT_COLOUR_MAP);
}

PageColours page_colours(const WalkColours& walk, const colour::presentation::Presentation& presentation)
{
    PageColours out;
    out.screen_colour = walk.screen_colour.value_or(presentation.default_screen_colour);
    // A screen colour set by the walk also replaces the default for rows without their own: with
    // screen colour 5 and default row colour 0, such rows get 5.
    const std::uint8_t row_default = walk.screen_colour.value_or(presentation.default_row_colour);
    for (std::size_t r = 0; r < PAGE_ROWS; ++r)
        out.row_colours[r] = walk.row_colours[r].value_or(row_default);
    return out;
}

bool is_enhancement_page(const acq::store::StoredPage& page, const acq::enhancement::EnhancementStore& store)
{
    // Matched by page number alone, so no store entry is needed.
    if (page.page_byte == MOT_PAGE) return true;
    // Only the subcode's low four bits enter the key: 0x0012 and 0x0002 both look up 2.
    const auto view = store.get(
        acq::enhancement::entry_key(page.magazine, page.page_byte, static_cast<std::uint8_t>(page.subcode & 0x0F)));
    // A page without an entry, or whose function is not yet known, counts as an ordinary page.
    if (!view || !view->entry->page_function_known) return false;
    const std::uint8_t function = view->entry->page_function;
    return function >= FIRST_ENHANCEMENT_FUNCTION && function <= LAST_ENHANCEMENT_FUNCTION;
}

} // namespace brimtal_core::enhance::page
