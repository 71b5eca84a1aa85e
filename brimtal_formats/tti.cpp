/*
 * Turns the text fields of a page file into checked values, giving back either the value or one
 * NumberError. Each public parser trims its own blanks, so callers pass raw text, and characters
 * are checked before length, so a field wrong in both ways reports BadCharacter. parse_link_target
 * sits on top: it tells the link forms apart by their colons and runs the page, sub-code and name
 * parsers on the pieces. Nothing is kept between calls, and a parsed name is a view into the
 * caller's text.
 */
#include "brimtal_formats/tti.hpp"

#include "brimtal_base/try.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace brimtal_formats::tti {

namespace {

constexpr std::optional<std::uint8_t> hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

constexpr bool is_name_character(char c)
{
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::ranges::equal(text.substr(0, prefix.size()), prefix,
                              [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

// Hexadecimal digits of an already trimmed field, with its length checked.
std::expected<std::uint32_t, NumberError> hex_value(std::string_view digits, std::size_t min_digits,
                                                    std::size_t max_digits)
{
    if (digits.empty())
        return std::unexpected(NumberError::Empty);
    std::uint32_t value = 0;
    for (char c : digits) {
        auto digit = hex_digit(c);
        if (!digit)
            return std::unexpected(NumberError::BadCharacter);
        // For "1A0" the value goes 0x1, 0x1A, 0x1A0.
        value = (value << 4) | *digit; // wraps only past 8 digits, refused below
    }
    // Checked after the loop so that a stray character is reported first. The callers here allow
    // 3, 4 or 8 digits at most, so a wrapped value is never returned.
    if (digits.size() < min_digits || digits.size() > max_digits)
        return std::unexpected(NumberError::BadLength);
    return value;
}

// Maximum digits of a hexadecimal or decimal field: eight keep every value
// within 32 bits (99,999,999 for decimals).
constexpr std::size_t MAX_NUMBER_DIGITS = 8;

// A web link: an http or https address of printable ASCII without a comma,
// kept whole (its "web:" too).
LinkTarget web_target(std::string_view text)
{
    LinkTarget target;
    std::string_view address = text;
    if (address.starts_with("web:"))
        address.remove_prefix(4);
    // The scheme may be in either case, but "web:" is only recognised in lower case: "WEB:" stays
    // in front of the address and the scheme test then fails.
    bool http = starts_with_ignoring_case(address, "https://") || starts_with_ignoring_case(address, "http://");
    bool printable = std::ranges::all_of(text, [](char c) { return c >= 0x21 && c <= 0x7E && c != ','; });
    // An address of 257 characters is refused here, not cut, and the untouched target still has
    // kind Invalid.
    if (!http || !printable || text.empty() || text.size() > WEB_ADDRESS_BYTES)
        return target;
    target.web_address.assign(text);
    // A web link shares LinkKind::Page and the default page with ordinary links, so callers must
    // ask is_web() before using the page.
    target.page = PageNumber {};
    target.kind = LinkKind::Page;
    return target;
}

LinkTarget page_target(std::string_view name, PageNumber page, std::optional<std::uint16_t> sub_code)
{
    LinkTarget target;
    target.channel_name.assign(name);
    target.page = page;
    // The kind is what separates "100:0000" from "100": both end up with sub_code 0.
    target.kind = sub_code ? LinkKind::PageWithSubCode : LinkKind::Page;
    target.sub_code = sub_code.value_or(0);
    return target;
}

} // namespace

std::string_view describe(NumberError error)
{
    switch (error) {
    case NumberError::Empty: return "no number given";
    case NumberError::BadCharacter: return "not a digit";
    case NumberError::BadLength: return "wrong number of digits";
    case NumberError::OutOfRange: return "number out of range";
    }
    std::unreachable();
}

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::expected<PageNumber, NumberError> parse_page_number(std::string_view text)
{
    std::uint32_t value = TRY(hex_value(trim_blanks(text), 3, 3));
    // "0FF" and "900" are well-formed hexadecimal but out of range; "8FF" splits into magazine 8
    // and page 0xFF.
    if (value < 0x100 || value > 0x8FF)
        return std::unexpected(NumberError::OutOfRange);
    return PageNumber { static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF) };
}

std::expected<std::uint16_t, NumberError> parse_sub_code(std::string_view text)
{
    std::uint32_t value = TRY(hex_value(trim_blanks(text), 4, 4));
    // Bits outside the mask are dropped without an error, so "FFFF" gives 0x3F7F.
    return static_cast<std::uint16_t>(value & SUB_CODE_MASK);
}

std::expected<std::uint32_t, NumberError> parse_hex(std::string_view text)
{
    return hex_value(trim_blanks(text), 1, MAX_NUMBER_DIGITS);
}

std::expected<std::uint32_t, NumberError> parse_decimal(std::string_view text)
{
    std::string_view digits = trim_blanks(text);
    if (digits.empty())
        return std::unexpected(NumberError::Empty);
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::unexpected(NumberError::BadCharacter);
        value = value * 10 + static_cast<std::uint32_t>(c - '0'); // wraps only past 9 digits, refused below
    }
    // Leading zeros count as digits: "00000001" is 1, while "000000001" is refused.
    if (digits.size() > MAX_NUMBER_DIGITS)
        return std::unexpected(NumberError::BadLength);
    return value;
}

std::expected<std::string_view, NumberError> parse_name(std::string_view text)
{
    std::string_view name = trim_blanks(text);
    if (name.empty())
        return std::unexpected(NumberError::Empty);
    if (!std::ranges::all_of(name, is_name_character))
        return std::unexpected(NumberError::BadCharacter);
    if (name.size() > CHANNEL_NAME_BYTES)
        return std::unexpected(NumberError::BadLength);
    return name;
}

LinkTarget parse_link_target(std::string_view text)
{
    text = trim_blanks(text);
    // Web addresses are taken out first because their scheme and port bring colons that would
    // upset the count below.
    if (text.starts_with("web:") || text.find("://") != std::string_view::npos)
        return web_target(text);

    std::size_t colons = static_cast<std::size_t>(std::ranges::count(text, ':'));
    std::size_t first = text.find(':');
    switch (colons) {
    case 0: {
        auto page = parse_page_number(text);
        return page ? page_target({}, *page, std::nullopt) : LinkTarget {};
    }
    case 1: {
        std::string_view left = text.substr(0, first);
        std::string_view right = text.substr(first + 1);
        // One colon can mean page and sub-code or name and page, and digits are legal in names, so
        // the page reading goes first. "100:0001" is a sub-code; in "100:200" the right side is
        // too short for one, so it becomes page 200 of the channel named "100".
        auto page = parse_page_number(left);
        auto sub_code = parse_sub_code(right);
        if (page && sub_code)
            return page_target({}, *page, *sub_code);
        auto name = parse_name(left);
        auto named_page = parse_page_number(right);
        if (name && named_page)
            return page_target(*name, *named_page, std::nullopt);
        return LinkTarget {};
    }
    case 2: {
        // In "ab:100:0001" the colons are at 2 and 6, so the middle piece has 6 - 2 - 1 = 3
        // characters.
        std::size_t second = text.find(':', first + 1);
        auto name = parse_name(text.substr(0, first));
        auto page = parse_page_number(text.substr(first + 1, second - first - 1));
        auto sub_code = parse_sub_code(text.substr(second + 1));
        if (name && page && sub_code)
            return page_target(*name, *page, *sub_code);
        return LinkTarget {};
    }
    default:
        return LinkTarget {}; // three or more colons
    }
}

} // namespace brimtal_formats::tti
