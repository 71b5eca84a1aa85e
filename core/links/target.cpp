/*
 * Reads the text of a link target and sorts it into a page, a service's page, a channel address or
 * a web address. parse_target first checks the length and bytes, then picks one reader by the
 * "web:" prefix, by "://" or, failing both, by the number of colons. Web addresses are also
 * rebuilt in one normal form, and it is that form which is checked last and returned. Text that
 * breaks a rule gives an empty result, with no partial value and no reason.
 */
#include "core/links/target.hpp"

#include "interface_types/channel.hpp"
#include "web_opener/web_opener.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace brimtal::links::target {

namespace {

constexpr std::string_view SCHEME_MARK = "://";
constexpr std::string_view WEB_PREFIX = "web:";
constexpr std::uint32_t MAX_PORT = 65535;
// Characters a web address's path, query and fragment may hold.
constexpr std::string_view PATH_SIGNS = "-._~:/?#[]@!$&'()*+,;=%";

[[nodiscard]] bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
[[nodiscard]] bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the character with is_hex_digit: whatever is neither a digit nor
// "a" to "f" is taken to be "A" to "F".
[[nodiscard]] unsigned hex_value(char c)
{
    if (is_digit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}
[[nodiscard]] char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// Printable ASCII other than ",": the bytes a target text may hold.
[[nodiscard]] bool is_target_byte(char c)
{
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative, so below
    // "!", or above "~".
    return c >= '!' && c <= '~' && c != ',';
}

[[nodiscard]] bool is_label_byte(char c)
{
    return is_letter(c) || is_digit(c) || c == '-';
}

[[nodiscard]] bool is_host(std::string_view host)
{
    if (host.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view label
            = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        if (label.empty() || !std::ranges::all_of(label, is_label_byte)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// A port text: one or more digits, optionally after one "+", at most 65535.
[[nodiscard]] std::optional<std::uint32_t> port_value(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps the sum from overflowing: value is at most 65535 before
        // the next step, which gives 655359 at most. Leading zeros are harmless, so "0080" gives
        // 80.
        if (value > MAX_PORT) return std::nullopt;
    }
    return value;
}

[[nodiscard]] bool is_path_part(std::string_view path)
{
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (!is_letter(c) && !is_digit(c) && PATH_SIGNS.find(c) == std::string_view::npos) return false;
        if (c != '%') continue;
        // Both digits after "%" must exist: "%4" at the end of the text is refused, while in "%41"
        // i + 2 is 2, below the size of 3.
        if (i + 2 >= path.size()) return false;
        if (!is_hex_digit(path[i + 1]) || !is_hex_digit(path[i + 2])) return false;
    }
    return true;
}

[[nodiscard]] std::size_t count_colons(std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count(text, ':'));
}

// Accepts page, page:subcode, service:page and service:page:subcode. A sub-code must be well
// formed, but the resulting Target does not carry it.
[[nodiscard]] std::optional<Target> colon_forms(std::string_view text)
{
    switch (count_colons(text)) {
    case 0: {
        const auto page = page_text(text);
        if (!page) return std::nullopt;
        return Target { Target::Page { *page } };
    }
    case 1: {
        const std::size_t colon = text.find(':');
        const std::string_view a = text.substr(0, colon);
        const std::string_view b = text.substr(colon + 1);
        // The two readings cannot both match, since a sub-code has four digits and a page three.
        // "100:0001" is page 0x100, while "100:200" has no sub-code and so names page 0x200 of a
        // service called "100".
        if (const auto page = page_text(a); page && subcode_text(b)) return Target { Target::Page { *page } };
        if (const auto page = page_text(b); page && service_name(a))
            return Target { Target::Service { std::string(a), *page } };
        return std::nullopt;
    }
    case 2: {
        const std::size_t first = text.find(':');
        const std::size_t second = text.find(':', first + 1);
        const std::string_view a = text.substr(0, first);
        // For "news:100:0001" the colons are at 4 and 8, so the middle part has 8 - 4 - 1 = 3
        // characters.
        const std::string_view b = text.substr(first + 1, second - first - 1);
        const std::string_view c = text.substr(second + 1);
        const auto page = page_text(b);
        if (!subcode_text(c) || !service_name(a) || !page) return std::nullopt;
        return Target { Target::Service { std::string(a), *page } };
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::uint16_t> page_text(std::string_view text)
{
    if (text.size() != 3 || !std::ranges::all_of(text, is_hex_digit)) return std::nullopt;
    // Each character becomes four bits, so "1F0" gives 0x1F0 and "100" gives 0x100, not decimal
    // 100.
    const auto page
        = static_cast<std::uint16_t>(hex_value(text[0]) << 8 | hex_value(text[1]) << 4 | hex_value(text[2]));
    if (!interface_types::channel::is_valid_page(page)) return std::nullopt;
    return page;
}

bool subcode_text(std::string_view text)
{
    return text.size() == 4 && std::ranges::all_of(text, is_hex_digit);
}

// Neither ":" nor "." can occur in a name, which lets colon_forms split at colons without
// ambiguity.
bool service_name(std::string_view text)
{
    return !text.empty() && text.size() <= MAX_SERVICE_NAME_BYTES && std::ranges::all_of(text, is_label_byte);
}

// Matches the scheme without regard to case but returns it in lower case. Any scheme other than
// http and https is refused, as is text without the mark.
std::optional<Scheme> split_scheme(std::string_view text)
{
    const std::size_t mark = text.find(SCHEME_MARK);
    if (mark == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = text.substr(0, mark);
    const std::string_view rest = text.substr(mark + SCHEME_MARK.size());
    if (equals_ignoring_case(scheme, "https")) return Scheme { "https", rest };
    if (equals_ignoring_case(scheme, "http")) return Scheme { "http", rest };
    return std::nullopt;
}

std::optional<address::Address> address_target(std::string_view text)
{
    if (!split_scheme(text)) return std::nullopt;
    auto parsed = address::parse(text);
    // A channel is named by its address alone, so one that parses with a path is refused.
    if (!parsed || parsed->path.has_value()) return std::nullopt;
    return std::move(*parsed);
}

std::optional<std::string> web_address(std::string_view text)
{
    if (text.size() > MAX_WEB_ADDRESS_BYTES) return std::nullopt;
    const auto scheme = split_scheme(text);
    if (!scheme) return std::nullopt;

    const std::size_t authority_end = scheme->rest.find_first_of("/?#");
    const std::string_view authority = scheme->rest.substr(0, authority_end);
    const std::string_view path
        = authority_end == std::string_view::npos ? std::string_view {} : scheme->rest.substr(authority_end);
    if (authority.empty()) return std::nullopt;

    std::string_view host = authority;
    std::optional<std::uint32_t> port;
    // Only the first colon splits the authority. A second one lands in the port text and fails
    // there as a non-digit, and a colon with nothing after it is refused as well.
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = port_value(authority.substr(colon + 1));
        if (!port) return std::nullopt;
    }
    if (!is_host(host)) return std::nullopt;
    if (!path.empty() && !is_path_part(path)) return std::nullopt;

    std::string result;
    // Only the "/" inserted below can make the result longer than the text; the port can only
    // shrink, losing its "+" and leading zeros.
    result.reserve(text.size() + 1);
    result.append(scheme->scheme);
    result.append(SCHEME_MARK);
    for (char c : host)
        result.push_back(lower(c));
    if (port) result.append(fmt::format(":{}", *port));
    // The path always starts with "/" in the result: authority "A.b:+080" followed by "?q" comes
    // out as "a.b:80/?q".
    if (path.empty() || path.front() == '?' || path.front() == '#') result.push_back('/');
    result.append(path);

    // The length is checked again because the added "/" can push a text of exactly the maximum
    // size one byte over.
    if (result.size() > MAX_WEB_ADDRESS_BYTES || !web_opener::acceptable(result)) return std::nullopt;
    return result;
}

std::optional<Target> parse_target(std::string_view text)
{
    if (text.empty() || text.size() > MAX_TARGET_BYTES || !std::ranges::all_of(text, is_target_byte))
        return std::nullopt;
    // This must come before the search for "://", which a web target also contains; otherwise
    // split_scheme would take "web:https" as the scheme and refuse it. The prefix is matched in
    // lower case only, and it claims the text for good: "web:100" is refused rather than read as a
    // page of a service named "web".
    if (text.starts_with(WEB_PREFIX)) {
        auto web = web_address(text.substr(WEB_PREFIX.size()));
        if (!web) return std::nullopt;
        return Target { Target::Web { std::move(*web) } };
    }
    if (text.find(SCHEME_MARK) != std::string_view::npos) {
        auto found = address_target(text);
        if (!found) return std::nullopt;
        return Target { Target::Address { std::move(*found) } };
    }
    return colon_forms(text);
}

} // namespace brimtal::links::target
