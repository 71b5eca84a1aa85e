/*
 * Writes the start pages as teletext page text: a front page listing folders and bookmarks, then
 * one page for each bookmark shown. pages, contents and bookmark_at number the bookmarks by
 * position, all through shown_bookmarks and bookmark_page. A page number therefore leads to the
 * right address only while the same rows in the same order are given to each of them. Names and
 * addresses go through fit, which limits their width and characters.
 */
#include "core/start_page.hpp"

#include <fmt/format.h>
#include <iterator>
#include <unicode/utf8.h>

namespace brimtal::start_page {

namespace {

using bookmarks::Listed;

// Teletext control codes, written in a page file as ESC and code + 0x40.
constexpr char GREEN = 0x02;
constexpr char YELLOW = 0x03;
constexpr char CYAN = 0x06;
constexpr char WHITE = 0x07;
constexpr char DOUBLE_HEIGHT = 0x0D;

constexpr std::uint8_t FIRST_LISTING_ROW = 9;
constexpr std::uint8_t LAST_LISTING_ROW = 23;
constexpr std::uint8_t MORE_ROW = 24;

constexpr std::string_view PRODUCT_NAME = "Brimtal";
constexpr std::string_view SECURE_SCHEME = "https://";
// Characters of ASCII that teletext's national sets show as other glyphs.
constexpr std::string_view NATIONAL_CHARACTERS = "#[\\]^_`{|}~";

std::string control(char code)
{
    return { '\x1B', static_cast<char>(code + 0x40) };
}

// Page k (from 0) of the bookmarks: 201 + k as teletext's hexadecimal-coded
// decimal digits.
std::uint16_t bookmark_page(std::size_t k)
{
    const auto decimal = static_cast<unsigned>(201 + k);
    // Each decimal digit gets four bits: k = 12 makes 213, stored as 0x213, so the {:03X} used for
    // page numbers prints "213".
    return static_cast<std::uint16_t>((decimal / 100) << 8 | (decimal / 10 % 10) << 4 | decimal % 10);
}

// The bookmark rows, the first MAX_BOOKMARK_PAGES of them.
std::vector<const Listed::Bookmark*> shown_bookmarks(std::span<const Listed> rows)
{
    std::vector<const Listed::Bookmark*> shown;
    for (const Listed& row : rows) {
        if (shown.size() == MAX_BOOKMARK_PAGES) break;
        if (const auto* bookmark = std::get_if<Listed::Bookmark>(&row.row)) shown.push_back(bookmark);
    }
    return shown;
}

// Appends to a string it does not own and which must outlive it. begin opens a page, and the rows
// written after it belong to that page until the next begin.
struct PageWriter {
    std::string& out;

    void line(std::string_view text)
    {
        out.append(text);
        out.append("\r\n");
    }
    void begin(std::string_view description, std::uint16_t page)
    {
        line(fmt::format("DE,{}", description));
        // The two zeros are the subpage: page 0x213 gives "PN,21300".
        line(fmt::format("PN,{:03X}00", page));
        line("SC,0000");
        line("PS,8000");
        // The eight blanks at the start of row 0 are the columns a teletext decoder fills itself.
        line(fmt::format("OL,0,        {}{} {:03X}", control(CYAN), PRODUCT_NAME, page));
    }
    void row(std::uint8_t number, std::string_view text) { line(fmt::format("OL,{},{}", number, text)); }
};

void front_page(PageWriter& writer, std::span<const Listed> rows, std::size_t shown)
{
    writer.begin(PRODUCT_NAME, FRONT_PAGE);
    // Double height spreads over the row below, so row 2 stays unused.
    writer.row(1, control(YELLOW) + control(DOUBLE_HEIGHT) + std::string(PRODUCT_NAME));
    writer.row(3, control(WHITE) + "Type a channel's address above.");
    writer.row(5, control(WHITE) + "Type a page's number to open it.");
    writer.row(6, control(WHITE) + "Keys: Up and Down pages, Escape back.");
    // Returns before the listing, so folders without a single bookmark are not shown either.
    if (shown == 0) {
        writer.row(8, control(GREEN) + "No bookmarks yet: the star keeps one.");
        return;
    }
    writer.row(8, control(GREEN) + "Bookmarks");

    std::uint8_t row = FIRST_LISTING_ROW;
    std::size_t listed = 0;
    for (const Listed& item : rows) {
        // Stops when the rows run out or the last bookmark with a page is listed; folders after
        // that one are left out. Folders take up rows but no page numbers, so listed counts
        // bookmarks only and stays in step with bookmark_page.
        if (row > LAST_LISTING_ROW || listed == shown) break;
        if (const auto* folder = std::get_if<Listed::Folder>(&item.row)) {
            writer.row(row++, control(GREEN) + fit(folder->name, FOLDER_WIDTH));
            continue;
        }
        const auto& bookmark = std::get<Listed::Bookmark>(item.row);
        writer.row(row++,
            fmt::format("{}{:03X} {}{}", control(YELLOW), bookmark_page(listed), control(WHITE),
                fit(bookmark.name, LISTED_NAME_WIDTH)));
        ++listed;
    }
    // With 20 bookmarks shown and two folders ahead of them, the 15 rows hold 13 bookmarks, and
    // this names pages 214 to 220.
    if (listed < shown)
        writer.row(MORE_ROW,
            fmt::format("{}More on pages {:03X} to {:03X}", control(CYAN), bookmark_page(listed),
                bookmark_page(shown - 1)));
}

void bookmark_page_of(PageWriter& writer, const Listed::Bookmark& bookmark, std::uint16_t page)
{
    writer.begin("Bookmark", page);
    writer.row(1, fmt::format("{}{}Bookmark {:03X}", control(YELLOW), control(DOUBLE_HEIGHT), page));
    writer.row(3, control(WHITE) + "Opening");
    writer.row(4, control(WHITE) + fit(bookmark.name, BOOKMARK_PAGE_WIDTH));
    writer.row(5, control(CYAN) + fit(bookmark.address, BOOKMARK_PAGE_WIDTH));
}

} // namespace

std::string fit(std::string_view text, std::size_t width)
{
    // The scheme would use up eight characters of the width. A text that is nothing but the scheme
    // comes out empty.
    if (text.size() > SECURE_SCHEME.size() - 1 && text.starts_with(SECURE_SCHEME))
        text.remove_prefix(SECURE_SCHEME.size());
    std::string out;
    std::size_t characters = 0;
    const auto size = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < size;) {
        UChar32 c = 0;
        // Moves at past one whole UTF-8 character, and gives a negative c for malformed bytes,
        // which then fail the range test below and become "?".
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, size, c);
        // Reached only when another character follows a full width: at width 5 "abcdef" gives
        // "abcd.", while "abcde" stays whole. The width must be at least 1, as there has to be a
        // last character to replace.
        if (characters == width) {
            // One more than fits: the last kept character becomes ".".
            out.back() = '.';
            return out;
        }
        const bool shown_as_is = c >= 0x20 && c <= 0x7E
            && NATIONAL_CHARACTERS.find(static_cast<char>(c)) == std::string_view::npos;
        out.push_back(shown_as_is ? static_cast<char>(c) : '?');
        ++characters;
    }
    return out;
}

std::string pages(std::span<const Listed> rows)
{
    // The pointers lead into rows, which must stay unchanged while they are used.
    const std::vector<const Listed::Bookmark*> shown = shown_bookmarks(rows);
    std::string out;
    PageWriter writer { out };
    front_page(writer, rows, shown.size());
    for (std::size_t k = 0; k < shown.size(); ++k)
        bookmark_page_of(writer, *shown[k], bookmark_page(k));
    return out;
}

std::vector<ContentsEntry> contents(std::span<const Listed> rows)
{
    std::vector<ContentsEntry> list {
        { ContentsEntry::Heading { std::string(PRODUCT_NAME) } },
        { ContentsEntry::Page { "Start", FRONT_PAGE } },
        { ContentsEntry::Heading { "Bookmarks" } },
    };
    const std::vector<const Listed::Bookmark*> shown = shown_bookmarks(rows);
    // Folders are left out here, and the "Bookmarks" heading stays even with nothing below it.
    for (std::size_t k = 0; k < shown.size(); ++k)
        list.push_back({ ContentsEntry::Page { fit(shown[k]->name, TITLE_WIDTH), bookmark_page(k) } });
    return list;
}

std::optional<std::string> bookmark_at(std::uint16_t page, std::span<const Listed> rows)
{
    const std::vector<const Listed::Bookmark*> shown = shown_bookmarks(rows);
    // Compares with the numbers given out instead of decoding the page, so a page such as 0x20A,
    // which is no decimal number, matches no bookmark.
    for (std::size_t k = 0; k < shown.size(); ++k)
        if (bookmark_page(k) == page) return shown[k]->address;
    return std::nullopt;
}

} // namespace brimtal::start_page
