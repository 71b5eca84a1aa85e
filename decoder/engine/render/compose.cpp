#include "decoder/engine/render/compose.hpp"

#include "decoder/engine.hpp"
#include "decoder/engine/render/enhancements.hpp"
#include "decoder/engine/render/level15.hpp"
#include "decoder/engine/render/level1_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

namespace decoder::engine::render {

namespace {

using brimtal_core::acq::store::ANY_SUBCODE;
using brimtal_core::acq::store::StoredPage;
using brimtal_core::level1::DesignationCodes;
using brimtal_core::level1::PageFunction;

// Sub-codes of one page looked at for a label or a whole-file page.
constexpr std::size_t SUBCODE_ROOM = 64;
// A stored sub-code keeps bits 0-6 and 8-13.
constexpr std::uint16_t SUBCODE_MASK = 0x3F7F;
// The rolling clock: text positions 24 to 31 of the latest header.
constexpr std::size_t CLOCK_START = brimtal_core::acq::ROLLING_TEXT_BYTES;
constexpr std::uint8_t SPACE = 0x20;
constexpr std::size_t ROW24 = 24;

struct PageAddress {
    std::uint8_t magazine;  // page >> 8
    std::uint8_t page_byte; // page & 0xFF
};

constexpr PageAddress address_of(std::uint16_t page)
{
    return {static_cast<std::uint8_t>(page >> 8), static_cast<std::uint8_t>(page & 0xFF)};
}

constexpr bool is_storable_page(std::uint16_t page)
{
    return page >= FIRST_STORED_PAGE && page < PAST_STORED_PAGES;
}

// "P" and the page number, or with position "/" and the position.
PageLabel label_text(std::uint16_t page, std::optional<std::size_t> position)
{
    PageLabel label;
    label.fill(SPACE);
    std::array<char, 32> text {};
    const auto written = position ? fmt::format_to_n(text.data(), text.size(), "P{:X}/{}", page, *position)
                                  : fmt::format_to_n(text.data(), text.size(), "P{:X}", page);
    const std::size_t length = std::min({static_cast<std::size_t>(written.size), text.size(), label.size()});
    std::copy_n(text.begin(), length, label.begin());
    return label;
}

std::optional<DesignationCodes> designation_codes(const brimtal_core::packet::page_data::PresentationFields& fields)
{
    if (!fields.designations)
        return std::nullopt;
    return DesignationCodes {fields.designations->default_g0_g2, fields.designations->second_g0};
}

std::optional<PageFunction> page_function(const std::optional<brimtal_core::packet::page_data::PageFunction>& function)
{
    if (!function)
        return std::nullopt;
    return PageFunction {function->function, function->coding};
}

const LinkRow* link_row_of(const Engine& engine, std::uint16_t page, std::uint16_t subcode)
{
    const auto found = engine.link_rows.find(PageSubcode {page, subcode});
    return found == engine.link_rows.end() ? nullptr : &found->second;
}

} // namespace

const StoredPage* stored_page(const Engine& engine, std::uint16_t page, std::optional<std::uint16_t> subcode)
{
    if (!is_storable_page(page))
        return nullptr;
    const auto [magazine, page_byte] = address_of(page);
    const auto& store = engine.acquisition.pages;

    if (subcode) {
        if (const StoredPage* requested = store.get(magazine, page_byte, *subcode & SUBCODE_MASK))
            return requested;
    } else if (engine.whole_file_pages.contains(page)) {
        // A page file's sub-pages are shown from the first, not the latest read.
        std::array<std::uint16_t, SUBCODE_ROOM> subcodes {};
        if (store.subcodes(magazine, page_byte, subcodes) > 0) {
            if (const StoredPage* lowest = store.get(magazine, page_byte, subcodes[0] & SUBCODE_MASK))
                return lowest;
        }
    }
    return store.get(magazine, page_byte, ANY_SUBCODE);
}

PageLabel page_label(const Engine& engine, std::uint16_t page, bool with_position, std::uint16_t subcode)
{
    if (!with_position)
        return label_text(page, std::nullopt);

    std::size_t position = 0;
    if (is_storable_page(page)) {
        const auto [magazine, page_byte] = address_of(page);
        std::array<std::uint16_t, SUBCODE_ROOM> subcodes;
        subcodes.fill(ANY_SUBCODE);
        const std::size_t held = engine.acquisition.pages.subcodes(magazine, page_byte, subcodes);
        // Only the sub-codes held count: the rest of the room is filler.
        const auto held_codes = std::span(subcodes).first(held);
        const auto found = std::ranges::find(held_codes, subcode);
        if (found != held_codes.end())
            position = static_cast<std::size_t>(found - held_codes.begin()) + 1;
    }
    return label_text(page, position);
}

brimtal_core::level1::PagePackets page_packets(const StoredPage& stored)
{
    brimtal_core::level1::PagePackets packets;
    if (stored.editorial_links)
        packets.link_control = stored.editorial_links->link_control;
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

brimtal_core::level1::MagazineData magazine_data(const brimtal_core::acq::MagazineRecord& magazine)
{
    brimtal_core::level1::MagazineData data;
    if (const auto& p29_0 = magazine.packet29[0])
        data.designations_29_0 = designation_codes(*p29_0);
    if (const auto& p29_4 = magazine.packet29[1])
        data.designations_29_4 = designation_codes(*p29_4);
    return data;
}

ComposedPage compose_page(const Engine& engine, std::uint16_t page, const StoredPage& stored, bool subpage_chosen,
                          std::uint8_t view_mode)
{
    const brimtal_core::acq::Decoder& acquisition = engine.acquisition;
    const CompositionOptions& options = engine.composition;

    const auto magazine = magazine_data(acquisition.magazine(stored.magazine & 0x7));
    const LinkRow* link_row = link_row_of(engine, page, stored.subcode);

    PageOverlay overlay;
    overlay.label = subpage_chosen ? page_label(engine, page, true, stored.subcode) : label_text(page, std::nullopt);
    const auto clock = std::span(acquisition.rolling_header).subspan<CLOCK_START, brimtal_core::render::CLOCK_BYTES>();
    overlay.clock_shown = options.rolling_clock && !std::ranges::all_of(clock, [](std::uint8_t b) { return b == SPACE; });
    std::ranges::copy(clock, overlay.clock.begin());
    if (link_row) {
        overlay.row24_supplied = true;
        overlay.row24 = link_row->codes;
    }
    overlay.keep_label = false;
    overlay.boxed = false;
    overlay.view_mode = view_mode;

    ComposedPage composed;
    const auto packets = page_packets(stored);
    level1_page(composed, &stored, packets, magazine, options, overlay);

    // The enhancement passes, by options.level: 1 the level 1.5 pass over
    // the page's packets 26; 2 and 3 the level 2.5 application.
    if (options.level == brimtal_core::render::level::LEVEL_1_5)
        apply_level15(composed, stored.packet26, stored.packet26_present, options, HeaderPlacements::Allowed);
    if (options.level >= brimtal_core::render::level::LEVEL_2_5) {
        const EnhancementMagazine enhancement_magazine {
            .designations = magazine,
            .presentation = acquisition.magazine(stored.magazine & 0x7).packet29,
        };
        apply_enhancements(composed, stored, packets, enhancement_magazine, acquisition.enhancements, options,
                           overlay);
    }

    if (link_row) {
        for (const std::uint8_t column : link_row->marker_columns()) {
            if (column >= PAGE_COLUMNS)
                continue;
            composed.cells[ROW24][column].glyph = LINK_MARKER_GLYPH;
        }
    }
    return composed;
}

} // namespace decoder::engine::render
