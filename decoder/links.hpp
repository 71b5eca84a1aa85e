// Links declared by a page file for one page and sub-code, and the check of
// each declared span against what the rendered page shows.
#pragma once

#include "brimtal_core/compose/composed_page.hpp"
#include "protocol/links/found.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace decoder::links {

// A span of cells on one row that leads to a target.
struct Span {
    std::uint8_t row = 0;
    std::uint8_t column = 0;  // first column
    std::uint8_t length = 0;  // cells
    std::string target;

    friend bool operator==(const Span&, const Span&) = default;
};

// A target passed on unchanged, with its value.
struct Entry {
    std::string target;
    std::uint16_t value = 0;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// The link lines of one page and sub-code, in declaration order.
struct Lines {
    std::vector<Span> spans;
    std::vector<Entry> entries;

    friend bool operator==(const Lines&, const Lines&) = default;
};

// A Fastext link a page file gives: none, a page of this channel, or a
// target text.
struct NoLink {
    friend bool operator==(const NoLink&, const NoLink&) = default;
};
struct PageLinkSlot {
    std::uint16_t page = 0x100;  // magazine 8 as 8
    std::uint16_t subcode = 0;
    bool with_subcode = false;
    friend bool operator==(const PageLinkSlot&, const PageLinkSlot&) = default;
};
struct TextLinkSlot {
    std::string target;
    friend bool operator==(const TextLinkSlot&, const TextLinkSlot&) = default;
};
using FastextSlot = std::variant<NoLink, PageLinkSlot, TextLinkSlot>;
inline constexpr std::size_t FASTEXT_SLOTS = 5;

// What `find` gives: the spans that show something, and the entries as
// declared.
struct Found {
    std::vector<protocol::links::found::Candidate> candidates;
    std::vector<Entry> entries;

    friend bool operator==(const Found&, const Found&) = default;
};

// A palette colour as red, green and blue bytes.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// Whether a cell shows anything: a mosaic with some sextant, or a character
// that is not white space; never a blank or concealed cell.
[[nodiscard]] bool is_visible(const brimtal_core::render::Cell& cell);

// Whether a colour is light: its luminance (Rec. 709 weights) above half.
[[nodiscard]] bool is_light(Rgb colour);

// Trims each span of `lines` to its first and last visible cells on `page`;
// spans that show nothing are dropped. A background index at or beyond the
// palette is not light. No lines: both lists empty.
[[nodiscard]] Found find(const brimtal_core::compose::ComposedPage& page, std::span<const Rgb> palette, const Lines* lines);

} // namespace decoder::links
