/*
 * Chooses the stored sub-page that a page number shows and gathers what brimtal_core needs to
 * compose it. stored_page does the choosing; its result is handed to compose_page, which joins the
 * engine's magazine record and enhancements with the overlay from page_overlay. The overlay in
 * turn takes its label from page_label or label_text, its clock from the rolling header and its
 * link row from the engine's table. The engine is only read here.
 */
#include "decoder/engine/render/compose.hpp"

#include "decoder/engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

namespace decoder::engine::render {

namespace {

using brimtal_core::acq::store::ANY_SUBCODE;
using brimtal_core::acq::store::StoredPage;

// Sub-codes of one page looked at for a label or a whole-file page.
constexpr std::size_t SUBCODE_ROOM = 64;
// A stored sub-code keeps bits 0-6 and 8-13.
constexpr std::uint16_t SUBCODE_MASK = 0x3F7F;
// The rolling clock: text positions 24 to 31 of the latest header.
constexpr std::size_t CLOCK_START = brimtal_core::acq::ROLLING_TEXT_BYTES;

struct PageAddress {
    std::uint8_t magazine;  // page >> 8
    std::uint8_t page_byte; // page & 0xFF
};

// Page 0x1A3 splits into magazine 1 and page byte 0xA3; page 0x8FF gives magazine 8, not 0.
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
    // format_to_n reports the length the full text would have had, which may exceed what was
    // written, so it is limited by both the buffer and the label. "P100" leaves three spaces after
    // it; "P100/12" fills the label exactly.
    const std::size_t length = std::min({static_cast<std::size_t>(written.size), text.size(), label.size()});
    std::copy_n(text.begin(), length, label.begin());
    return label;
}

// Gives a pointer into the engine's own table, or null when this sub-page has no link row.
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
        // The mask clears bits 7, 14 and 15, so a request for 0x0081 looks up 0x0001. If the store
        // lacks the sub-code, control goes straight to the newest sub-page below, even for a page
        // from a whole file.
        if (const StoredPage* requested = store.get(magazine, page_byte, *subcode & SUBCODE_MASK))
            return requested;
    } else if (engine.whole_file_pages.contains(page)) {
        // A page file's sub-pages are shown from the first, not the latest read.
        std::array<std::uint16_t, SUBCODE_ROOM> subcodes {};
        // Only the first listed sub-code is used, which relies on the store listing the lowest one
        // first.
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

    // Stays 0 when the page number is out of range or the sub-code is not held, giving for example
    // "P100/0". Found positions count from 1: the second held sub-code gives "P100/2".
    std::size_t position = 0;
    if (is_storable_page(page)) {
        const auto [magazine, page_byte] = address_of(page);
        std::array<std::uint16_t, SUBCODE_ROOM> subcodes;
        subcodes.fill(ANY_SUBCODE);
        const std::size_t held = engine.acquisition.pages.subcodes(magazine, page_byte, subcodes);
        // Only the sub-codes held count: the rest of the room is filler.
        const auto held_codes = std::span(subcodes).first(held);
        // The sub-code is compared as given, without SUBCODE_MASK, so callers should pass it in
        // its stored form, as page_overlay does with stored.subcode.
        const auto found = std::ranges::find(held_codes, subcode);
        if (found != held_codes.end())
            position = static_cast<std::size_t>(found - held_codes.begin()) + 1;
    }
    return label_text(page, position);
}

PageOverlay page_overlay(const Engine& engine, std::uint16_t page, const StoredPage& stored, bool subpage_chosen,
                         brimtal_core::render::ViewMode view_mode)
{
    PageOverlay overlay;
    overlay.label = subpage_chosen ? page_label(engine, page, true, stored.subcode) : label_text(page, std::nullopt);
    const auto clock
        = std::span(engine.acquisition.rolling_header).subspan<CLOCK_START, brimtal_core::render::CLOCK_BYTES>();
    // A clock text of nothing but spaces counts as no clock, even with the option on. The bytes
    // are copied below in either case, so clock_shown is what tells whether they are meant to be
    // seen.
    overlay.clock_shown
        = engine.composition.rolling_clock && !std::ranges::all_of(clock, [](std::uint8_t b) { return b == SPACE; });
    std::ranges::copy(clock, overlay.clock.begin());
    // Looked up by the sub-code of the page really shown, not the one asked for, so the link row
    // matches the text above it when stored_page fell back to another sub-page.
    if (const LinkRow* link_row = link_row_of(engine, page, stored.subcode)) {
        overlay.row24_supplied = true;
        overlay.row24 = link_row->codes;
        overlay.row24_markers = link_row->marker_list;
        overlay.row24_marker_count = link_row->marker_count;
    }
    overlay.keep_label = false;
    overlay.boxed = false;
    overlay.view_mode = view_mode;
    return overlay;
}

ComposedPage compose_page(const Engine& engine, std::uint16_t page, const StoredPage& stored, bool subpage_chosen,
                          brimtal_core::render::ViewMode view_mode)
{
    // The mask turns magazine 8 into 0 for the magazine record, whereas the page store is
    // addressed with 8.
    const brimtal_core::compose::Sources sources {
        .page = stored,
        .magazine = engine.acquisition.magazine(stored.magazine & 0x7),
        .enhancements = engine.acquisition.enhancements,
    };
    return brimtal_core::compose::compose_page(sources, engine.composition,
                                               page_overlay(engine, page, stored, subpage_chosen, view_mode));
}

} // namespace decoder::engine::render
