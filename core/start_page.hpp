// The built-in start page "brimtal:home": a channel the core makes itself
// as the text of a TTI page file. Page 100 tells the user what to do and
// lists the bookmarks; each of the first 99 bookmarks has a page of its own
// from 201 to 299, which opens it.
#pragma once

#include "core/bookmarks/bookmarks.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brimtal::start_page {

inline constexpr std::uint16_t FRONT_PAGE = 0x100;
inline constexpr std::uint16_t FIRST_BOOKMARK_PAGE = 0x201;
// Pages 201 to 299.
inline constexpr std::size_t MAX_BOOKMARK_PAGES = 99;

// Widths a text is fitted to, in characters.
inline constexpr std::size_t FOLDER_WIDTH = 39;        // folder names on page 100
inline constexpr std::size_t LISTED_NAME_WIDTH = 34;   // bookmark names on page 100
inline constexpr std::size_t BOOKMARK_PAGE_WIDTH = 39; // name and address on a bookmark's page
inline constexpr std::size_t TITLE_WIDTH = 40;         // titles of the contents list

// One entry of the channel's contents list.
struct ContentsEntry {
    struct Heading {
        std::string text;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct Page {
        std::string title;
        std::uint16_t page = 0;
        friend bool operator==(const Page&, const Page&) = default;
    };
    std::variant<Heading, Page> entry;

    friend bool operator==(const ContentsEntry&, const ContentsEntry&) = default;
};

// The whole channel as a page file, lines ended by CR LF.
[[nodiscard]] std::string pages(std::span<const bookmarks::Listed> rows);
[[nodiscard]] std::vector<ContentsEntry> contents(std::span<const bookmarks::Listed> rows);
// The address of the bookmark shown on a page from 201 to 299, or nothing.
[[nodiscard]] std::optional<std::string> bookmark_at(
    std::uint16_t page, std::span<const bookmarks::Listed> rows);

// A name or an address fitted into a row of `width` characters that
// teletext shows as they are: "https://" left off, anything else than
// plain printable ASCII shown as "?", and a cut text ending in ".".
[[nodiscard]] std::string fit(std::string_view text, std::size_t width);

} // namespace brimtal::start_page
