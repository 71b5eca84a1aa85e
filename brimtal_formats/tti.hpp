// Fields of TTI page files shared by every command: page numbers, sub-codes,
// hexadecimal and decimal numbers, channel names, and link targets (a page of
// this channel or of a named one, or a web address).
#pragma once

#include "brimtal_formats/fixed.hpp"

#include <cstdint>
#include <expected>
#include <string_view>

namespace brimtal_formats::tti {

// Magazine 1 to 8 (8 kept as 8 here) and page byte 0x00 to 0xFF.
struct PageNumber {
    std::uint8_t magazine = 1;
    std::uint8_t page = 0x00;

    friend bool operator==(const PageNumber&, const PageNumber&) = default;
};

// Sub-codes keep only the bits a page header can carry.
inline constexpr std::uint16_t SUB_CODE_MASK = 0x3F7F;

// Channel names are short handles of `-`, digits and ASCII letters.
inline constexpr std::size_t CHANNEL_NAME_BYTES = 32;
// A web link's address, "web:" included when given.
inline constexpr std::size_t WEB_ADDRESS_BYTES = 256;

enum class LinkKind : std::uint8_t {
    Page = 0,            // a page, newest sub-page
    PageWithSubCode = 1, // a page and one sub-code
    Invalid = 2,
};

struct LinkTarget {
    fixed::Text<CHANNEL_NAME_BYTES> channel_name; // empty: this channel
    fixed::Text<WEB_ADDRESS_BYTES> web_address;   // non-empty only for a web link
    PageNumber page;
    LinkKind kind = LinkKind::Invalid;
    std::uint16_t sub_code = 0; // masked with SUB_CODE_MASK; 0 for LinkKind::Page

    [[nodiscard]] bool is_web() const { return !web_address.empty(); }

    friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

enum class NumberError : std::uint8_t {
    Empty,       // nothing but blanks
    BadCharacter,// a character that is not a digit of the field
    BadLength,   // too few or too many digits
    OutOfRange,  // well formed, but outside the field's range
};

[[nodiscard]] std::string_view describe(NumberError error);

// Space, tab, line feed, form feed and carriage return around a field are
// not part of it.
[[nodiscard]] constexpr bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
[[nodiscard]] std::string_view trim_blanks(std::string_view text);

// Exactly three hexadecimal digits from 100 to 8FF: magazine, then page.
[[nodiscard]] std::expected<PageNumber, NumberError> parse_page_number(std::string_view text);
// Exactly four hexadecimal digits, masked with SUB_CODE_MASK.
[[nodiscard]] std::expected<std::uint16_t, NumberError> parse_sub_code(std::string_view text);
// One to eight hexadecimal digits.
[[nodiscard]] std::expected<std::uint32_t, NumberError> parse_hex(std::string_view text);
// One to eight decimal digits.
[[nodiscard]] std::expected<std::uint32_t, NumberError> parse_decimal(std::string_view text);
// 1 to 32 characters of `-`, digits and ASCII letters; the view is into the text.
[[nodiscard]] std::expected<std::string_view, NumberError> parse_name(std::string_view text);

// A page ("1A0"), a page and sub-code ("100:0001"), a page of a named channel
// ("name:100", "name:100:3f7f"), or a web address ("https://...", also with a
// leading "web:"). Anything else gives kind Invalid.
[[nodiscard]] LinkTarget parse_link_target(std::string_view text);

} // namespace brimtal_formats::tti
