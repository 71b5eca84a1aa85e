#include "brimtal_formats/encode/link_row.hpp"

#include <algorithm>

namespace brimtal_formats::encode::link_row {

namespace {

using ::brimtal_formats::page::LinkColour;

// Alphanumeric colour codes of the four quarters.
constexpr std::array<std::uint8_t, 4> COLOUR_CODES {
    0x01, // red
    0x02, // green
    0x03, // yellow
    0x06, // cyan
};
constexpr std::uint8_t WHITE_CODE = 0x07;
constexpr std::uint8_t ARROW = 0x3E; // '>', overlaid on the wire by a G2 double angle quotation mark

// Label bytes as row characters: seven bits, controls and spaces as spaces.
void write_label(std::span<std::uint8_t> cells, const ::brimtal_formats::page::LabelledLink& link)
{
    std::string_view label = link.label.view();
    if (label.empty() || link.label_cut)
        return; // nothing sensible fits: the colour code stays alone
    std::size_t count = std::min(label.size(), cells.size());
    for (std::size_t i = 0; i < count; ++i) {
        auto byte = static_cast<std::uint8_t>(static_cast<std::uint8_t>(label[i]) & 0x7F);
        cells[i] = byte < 0x21 ? 0x20 : byte;
    }
}

} // namespace

bool leads_to_own_page(const tti::LinkTarget& target)
{
    return target.kind != tti::LinkKind::Invalid && target.channel_name.empty() && !target.is_web();
}

LinkRow link_row(const ::brimtal_formats::page::Page& page)
{
    LinkRow result;
    if (page.labelled_links.empty() || !page.labelled_links_usable)
        return result;
    result.present = true;
    result.row.fill(0x20);
    for (const auto& link : page.labelled_links) {
        if (link.colour == LinkColour::Index)
            continue; // reached by number only, never shown in the row
        auto quarter = static_cast<std::size_t>(link.colour);
        std::span<std::uint8_t> cells = std::span(result.row).subspan(QUARTER_COLUMNS * quarter, QUARTER_COLUMNS);
        if (leads_to_own_page(link.target)) {
            cells[0] = COLOUR_CODES[quarter];
            write_label(cells.subspan(1), link);
            continue;
        }
        cells[0] = WHITE_CODE;
        cells[1] = ARROW;
        write_label(cells.subspan(2), link);
        if (result.marker_count < MAX_MARKERS)
            result.marker_columns[result.marker_count++] = static_cast<std::uint8_t>(QUARTER_COLUMNS * quarter + 1);
    }
    return result;
}

} // namespace brimtal_formats::encode::link_row
