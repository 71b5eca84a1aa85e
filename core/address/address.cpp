/*
 * Turns typed text into a normalised Address, or into a ParseError whose display() gives the
 * sentence for the user. parse() trims the text and picks the home, file or web branch by its
 * prefix; that branch checks the parts, rebuilds `text` and hands the result to finish(), which
 * limits its length. Page and sub-page are read from the fragment by fragment_page() and
 * fragment_subpage(); a file address has no fragment, so a '#' there belongs to the path. The
 * Address methods rely on the normalised text: they cut it at the first '#' and compare it byte by
 * byte.
 */
#include "core/address/address.hpp"

#include "brimtal_base/characters.hpp"
#include "brimtal_base/utf8.hpp"
#include "interface_types/channel.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace brimtal::address {

namespace {

using brimtal_base::characters::Range;

// The White_Space property of the Unicode character database.
constexpr std::array<Range, 10> WHITE_SPACE { {
    { 0x0009, 0x000D },
    { 0x0020, 0x0020 },
    { 0x0085, 0x0085 },
    { 0x00A0, 0x00A0 },
    { 0x1680, 0x1680 },
    { 0x2000, 0x200A },
    { 0x2028, 0x2029 },
    { 0x202F, 0x202F },
    { 0x205F, 0x205F },
    { 0x3000, 0x3000 },
} };

// The one spelling kept for the start page: parse_home() accepts any ASCII letter case but stores
// this text, so is_start_page() can compare exactly.
constexpr std::string_view HOME = "brimtal:home";
constexpr std::string_view FILE_SCHEME = "file://";

// One decoded character and the bytes it takes. Loops step by `length`, so they must stop on 0 or
// they would never advance.
struct Decoded {
    char32_t c = 0;
    std::size_t length = 0; // 0: not well-formed UTF-8 here
};

// The character at the front of the text.
Decoded decode_front(std::string_view text)
{
    const auto character = brimtal_base::utf8::decode_first(text);
    if (!character) return {};
    return { character->code_point, character->length_bytes };
}

// The character at the back of the text.
Decoded decode_back(std::string_view text)
{
    // The text must not be empty, or this index wraps. The loop steps back over continuation bytes
    // (10xxxxxx) to a lead byte, looking at no more than the four bytes a UTF-8 character can
    // take.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
        --start;
    const Decoded d = decode_front(text.substr(start));
    // The character must reach exactly to the end. For 'a' followed by a stray 0x80, the walk
    // stops at 'a', which decodes to 1 byte while 2 remain, so nothing is returned.
    if (d.length != text.size() - start) return {};
    return d;
}

bool in_ranges(char32_t c, std::span<const Range> ranges)
{
    return std::ranges::any_of(ranges, [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// The result is a view into the caller's text. Malformed bytes end the trimming on their side and
// are left for the later checks to judge.
std::string_view trim(std::string_view text)
{
    while (!text.empty()) {
        const Decoded d = decode_front(text);
        if (d.length == 0 || !is_white_space(d.c)) break;
        text.remove_prefix(d.length);
    }
    while (!text.empty()) {
        const Decoded d = decode_back(text);
        if (d.length == 0 || !is_white_space(d.c)) break;
        text.remove_suffix(d.length);
    }
    return text;
}

// True when the text holds a hidden character (or a space, when asked).
// Bytes that are not UTF-8 count as hidden: nothing can show them.
bool has_hidden(std::string_view text, bool space_too)
{
    while (!text.empty()) {
        const Decoded d = decode_front(text);
        if (d.length == 0) return true;
        if (is_hidden(d.c) || (space_too && d.c == U' ')) return true;
        text.remove_prefix(d.length);
    }
    return false;
}

// ASCII letters only, whatever the locale; bytes of longer UTF-8 characters pass through
// unchanged.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// There is no overflow check: the callers pass three or four digits, at most 0xFFFF. An empty text
// would give 0.
std::optional<unsigned> hex_value(std::string_view digits)
{
    unsigned value = 0;
    for (const char c : digits) {
        unsigned d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else
            return std::nullopt;
        value = value * 16 + d;
    }
    return value;
}

// A leading '+' is allowed, but at least one digit must follow, so "host:" is refused.
bool port_is_valid(std::string_view port)
{
    if (port.starts_with('+')) port.remove_prefix(1);
    if (port.empty()) return false;
    unsigned value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
        // Capping at 65536 keeps a long run of digits from overflowing while still marking it too
        // large: 99999 becomes 65536, and any further digit leaves it there.
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 65536u);
    }
    return value <= 65535;
}

// Accepts dot-separated labels of ASCII letters, digits and '-'. An empty label is refused, which
// rules out "a..b", ".a" and "a.".
bool host_is_valid(std::string_view host)
{
    if (host.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view label
            = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        if (label.empty()) return false;
        for (const char c : label) {
            const bool ok
                = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok) return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// The last named component of an absolute path, or "/" when it has none.
std::string file_name(std::string_view path)
{
    // Trailing slashes are dropped first, so "/a/b/" gives "b"; the root keeps its single slash
    // and ends up as "/".
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const std::string_view last = path.substr(path.rfind('/') + 1);
    if (last.empty() || last == "." || last == "..") return "/";
    return std::string(last);
}

// Three upper-case digits, zero-padded, so one page has one spelling: 0x1AF gives "#1AF".
std::string page_fragment(std::uint16_t page)
{
    return fmt::format("#{:03X}", page);
}

std::unexpected<ParseError> fail(ParseError::Kind kind)
{
    return std::unexpected(ParseError { kind, {} });
}

std::expected<Address, ParseError> finish(Address address)
{
    if (address.text.size() > MAX_ADDRESS_BYTES) return fail(ParseError::Kind::TooLong);
    return address;
}

// A fragment that names no page is dropped rather than refused. When it names one, the text gets
// the page alone, and a sub-code is kept only in `subpage`.
std::expected<Address, ParseError> parse_home(std::string_view text)
{
    const std::size_t hash = text.find('#');
    const std::string_view channel = text.substr(0, hash);
    if (!equal_ignoring_case(channel, HOME)) return fail(ParseError::Kind::NotHome);
    Address address { .text = std::string(HOME), .name = "Brimtal" };
    if (hash != std::string_view::npos) {
        const std::string_view fragment = text.substr(hash + 1);
        address.page = fragment_page(fragment);
        if (address.page) {
            address.subpage = fragment_subpage(fragment);
            address.text += page_fragment(*address.page);
        }
    }
    return finish(std::move(address));
}

std::expected<Address, ParseError> parse_file(std::string_view path)
{
    if (!path.starts_with('/')) return fail(ParseError::Kind::RelativePath);
    if (has_hidden(path, false)) return fail(ParseError::Kind::HiddenInPath);
    Address address {
        .text = std::string(FILE_SCHEME) + std::string(path),
        .name = file_name(path),
        .path = std::filesystem::path(path),
    };
    return finish(std::move(address));
}

std::expected<Address, ParseError> parse_web(std::string_view text)
{
    // Declared outside the block because `text` is pointed at it below and is read until the end
    // of the function.
    std::string prefixed;
    if (text.find("://") == std::string_view::npos) {
        prefixed = "https://" + std::string(text);
        text = prefixed;
    }
    // Found in every case now, since a text without a separator has just been given one.
    const std::size_t separator = text.find("://");
    const std::string scheme = lowered(text.substr(0, separator));
    // The refusal quotes the scheme, so it must be text that can be shown.
    if (has_hidden(scheme, true)) return fail(ParseError::Kind::SpaceOrHidden);
    if (scheme != "https" && scheme != "http")
        return std::unexpected(ParseError { ParseError::Kind::BadScheme, scheme });
    const std::string_view rest = text.substr(separator + 3);

    // The host and port end at the first '/', '?' or '#'; that character stays at the front of
    // `path`, which is how the parts are told apart below.
    const std::size_t authority_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authority_end);
    std::string_view path
        = authority_end == std::string_view::npos ? std::string_view {} : rest.substr(authority_end);

    // Checked before the colon is looked for: in "user:word@host" the first colon is not the
    // port's, and the refusal would be BadPort.
    if (authority.find('@') != std::string_view::npos) return fail(ParseError::Kind::UserName);

    const std::size_t colon = authority.find(':');
    const std::string host = lowered(authority.substr(0, colon));
    if (colon != std::string_view::npos && !port_is_valid(authority.substr(colon + 1)))
        return fail(ParseError::Kind::BadPort);
    if (!host_is_valid(host)) return fail(ParseError::Kind::BadHost);
    // Only the path needs this check: the host and port checks have already limited what comes
    // before it to a few ASCII characters.
    if (has_hidden(path, true)) return fail(ParseError::Kind::SpaceOrHidden);

    Address address { .name = host, .secure = scheme == "https" };
    address.text = scheme + "://" + host;
    if (colon != std::string_view::npos) address.text += authority.substr(colon);
    if (path.empty() || path.starts_with('?') || path.starts_with('#')) address.text += '/';
    address.text += path;

    // Unlike on the start page, a fragment that names no page stays in the text; `page` is just
    // left empty.
    const std::size_t hash = path.find('#');
    if (hash != std::string_view::npos) {
        const std::string_view fragment = path.substr(hash + 1);
        address.page = fragment_page(fragment);
        address.subpage = fragment_subpage(fragment);
    }
    return finish(std::move(address));
}

} // namespace

bool is_white_space(char32_t c)
{
    return in_ranges(c, WHITE_SPACE);
}

bool is_hidden(char32_t c)
{
    return brimtal_base::characters::is_dropped(c);
}

// `scheme` is read only for BadScheme. A kind outside the enumeration gives an empty text.
std::string ParseError::display() const
{
    switch (kind) {
    case Kind::Empty:
        return "Enter an address";
    case Kind::TooLong:
        return fmt::format("Addresses are limited to {} characters", MAX_ADDRESS_BYTES);
    case Kind::NotHome:
        return "The only brimtal: address is brimtal:home";
    case Kind::RelativePath:
        return "File addresses need a full path";
    case Kind::HiddenInPath:
        return "Addresses cannot contain hidden characters";
    case Kind::BadScheme:
        return fmt::format("{}: addresses cannot be opened; use https or http", scheme);
    case Kind::UserName:
        return "Addresses with a user name cannot be opened";
    case Kind::BadPort:
        return "That port is not a number from 0 to 65535";
    case Kind::BadHost:
        return "That host name cannot be opened";
    case Kind::SpaceOrHidden:
        return "Addresses cannot contain spaces or hidden characters";
    }
    return {};
}

std::optional<std::uint16_t> fragment_page(std::string_view fragment)
{
    // Two shapes are taken, "PPP" and "PPP:SSSS". The size is tested first, so fragment[3] is read
    // only when it exists.
    if (fragment.size() != 3 && !(fragment.size() == 8 && fragment[3] == ':')) return std::nullopt;
    const auto page = hex_value(fragment.substr(0, 3));
    if (!page) return std::nullopt;
    // The sub-code must be hexadecimal, or the page is refused with it; its range is not checked
    // here, so a sub-code that is too large still leaves the page usable.
    if (fragment.size() == 8 && !hex_value(fragment.substr(4))) return std::nullopt;
    const auto number = static_cast<std::uint16_t>(*page);
    if (!interface_types::channel::page_index(number)) return std::nullopt;
    return number;
}

std::optional<std::uint16_t> fragment_subpage(std::string_view fragment)
{
    // A sub-page means nothing without its page, so the whole fragment must first pass
    // fragment_page(). A sub-code of 3F7E is then the largest taken; 3F7F gives nothing.
    if (fragment.size() != 8 || !fragment_page(fragment)) return std::nullopt;
    const auto sub = hex_value(fragment.substr(4));
    if (!sub || *sub >= ANY_SUBPAGE) return std::nullopt;
    return static_cast<std::uint16_t>(*sub);
}

std::expected<Address, ParseError> parse(std::string_view text)
{
    text = trim(text);
    if (text.empty()) return fail(ParseError::Kind::Empty);
    // Measured after trimming, so white space at the ends does not count towards the limit.
    if (text.size() > MAX_ADDRESS_BYTES) return fail(ParseError::Kind::TooLong);
    if (text.size() >= 8 && equal_ignoring_case(text.substr(0, 8), "brimtal:")) return parse_home(text);
    if (text.starts_with(FILE_SCHEME)) return parse_file(text.substr(FILE_SCHEME.size()));
    if (text.starts_with('/')) return parse_file(text);
    return parse_web(text);
}

// The view points into this Address's `text` and must not outlive it or a change to it.
std::string_view Address::channel_text() const
{
    const std::string_view whole = text;
    if (path) return whole;
    return whole.substr(0, whole.find('#'));
}

// Page and sub-page are ignored. A file address never equals a web one, and two file addresses
// must agree in both text and path.
bool Address::same_channel(const Address& other) const
{
    if (path.has_value() != other.path.has_value()) return false;
    if (path) return text == other.text && *path == *other.path;
    return channel_text() == other.channel_text();
}

bool Address::is_start_page() const
{
    return !path && channel_text() == HOME;
}

Address Address::without_page() const
{
    Address out = *this;
    out.page.reset();
    out.subpage.reset();
    if (!path) out.text = std::string(channel_text());
    return out;
}

std::optional<Address> Address::with_page(std::uint16_t number) const
{
    Address out = *this;
    out.page = number;
    out.subpage.reset();
    if (!path) {
        std::string text_with_page = std::string(channel_text()) + page_fragment(number);
        if (text_with_page.size() > MAX_ADDRESS_BYTES) return std::nullopt;
        out.text = std::move(text_with_page);
    }
    return out;
}

} // namespace brimtal::address
