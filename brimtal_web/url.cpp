/*
 * Turns an address into a Url that holds its canonical text together with offsets to host, path
 * and query. Url::parse splits and tests the input as views into the caller's text and returns the
 * first error it meets. Only when the parts have passed does write_canonical() write the text and
 * record the offsets; running out of room there is the last way to fail. The accessors then cut
 * views out of that text. Url::parse_host_only shares the byte and host checks but writes nothing.
 */
#include "brimtal_web/url.hpp"

#include "brimtal_base/try.hpp"
#include "brimtal_web/bytes.hpp"
#include "brimtal_web/ip.hpp"

namespace brimtal_web::url {

using bytes::ascii_lower;
using bytes::is_ascii_alpha;
using bytes::is_ascii_digit;
using bytes::is_hex_digit;

// The texts are literals, so the pointer stays valid for the whole run. The 2048 is written out
// and must follow MAX_URL_BYTES if that changes. A value outside the enum reaches
// std::unreachable(), which is undefined behaviour.
const char* display(UrlError error)
{
    switch (error) {
    case UrlError::TooLong:
        return "the address is longer than 2048 bytes";
    case UrlError::NotPrintable:
        return "the address holds a space, a control character or a non-ASCII character";
    case UrlError::Backslash:
        return "the address holds a backslash";
    case UrlError::Fragment:
        return "the address holds a fragment (#)";
    case UrlError::Scheme:
        return "the address does not begin with http://, https://, ws:// or wss://";
    case UrlError::UserInfo:
        return "the address holds a user name (@)";
    case UrlError::Host:
        return "the address has an empty or malformed host name";
    case UrlError::Ipv4:
        return "the address has a malformed IPv4 host";
    case UrlError::Ipv6:
        return "the address has a malformed IPv6 host";
    case UrlError::Port:
        return "the address has a malformed port";
    case UrlError::Character:
        return "the address holds a character not allowed in a path or query";
    }
    std::unreachable();
}

namespace {

// A host name has at most 253 bytes in labels of 1 to 63 bytes.
constexpr std::size_t MAX_HOST_NAME_BYTES = 253;
constexpr std::size_t MAX_LABEL_BYTES = 63;

// The first byte that is "#", "\" or outside 0x21..0x7E decides.
std::expected<void, UrlError> check_bytes(std::string_view text)
{
    for (const char c : text) {
        // "#" and "\" are printable, so the range test below would let them through; they need
        // tests of their own.
        if (c == '#') return std::unexpected(UrlError::Fragment);
        if (c == '\\') return std::unexpected(UrlError::Backslash);
        const auto b = std::uint8_t(c);
        if (b < 0x21 || b > 0x7E) return std::unexpected(UrlError::NotPrintable);
    }
    return {};
}

std::optional<Scheme> scheme_of(std::string_view text)
{
    if (bytes::equals_ignore_case(text, "http")) return Scheme::Http;
    if (bytes::equals_ignore_case(text, "https")) return Scheme::Https;
    if (bytes::equals_ignore_case(text, "ws")) return Scheme::Ws;
    if (bytes::equals_ignore_case(text, "wss")) return Scheme::Wss;
    return std::nullopt;
}

std::string_view scheme_text(Scheme scheme)
{
    switch (scheme) {
    case Scheme::Http:
        return "http";
    case Scheme::Https:
        return "https";
    case Scheme::Ws:
        return "ws";
    case Scheme::Wss:
        return "wss";
    }
    std::unreachable();
}

bool is_scheme_byte(char c)
{
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// 1 to 5 digits, no leading zero, 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text)
{
    // Five digits at most keep the value at 99999 or below, so the range test still has to refuse
    // 65536. "0443" and "0" fall to the leading-zero test.
    if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
    const auto value = bytes::parse_decimal(text, 5);
    if (!value || *value == 0 || *value > 65535) return std::nullopt;
    return std::uint16_t(*value);
}

// Digits only, or "0x" / "0X" and hexadecimal digits: a host ending in
// such a label must be a dotted quad, so that no other numeric form of
// an address passes as a name.
bool looks_numeric(std::string_view label)
{
    // An empty last label, as in "h.", is not numeric, so the caller goes on to the name rules and
    // reports Host.
    if (label.empty()) return false;
    if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
        for (const char c : label.substr(2)) {
            if (!is_hex_digit(c)) return false;
        }
        return true;
    }
    for (const char c : label) {
        if (!is_ascii_digit(c)) return false;
    }
    return true;
}

bool is_label_byte(char c)
{
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-';
}

// Each turn takes one label and moves start past its dot. After a closing dot start equals the
// size, which substr still accepts, and the empty label is refused. That test must stand before
// front() and back(), which need at least one byte.
bool is_host_name(std::string_view text)
{
    if (text.empty() || text.size() > MAX_HOST_NAME_BYTES) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view label
            = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (label.empty() || label.size() > MAX_LABEL_BYTES || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label) {
            if (!is_label_byte(c)) return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// The host rules for a host without brackets.
std::expected<Host, UrlError> parse_name_or_ipv4(std::string_view text)
{
    if (text.empty()) return std::unexpected(UrlError::Host);
    const std::size_t last_dot = text.rfind('.');
    const std::string_view last_label = last_dot == std::string_view::npos ? text : text.substr(last_dot + 1);
    // Only the last label decides: "1.2.3.4.example" is a name, while "example.0X1F" must be a
    // dotted quad and fails as Ipv4.
    if (looks_numeric(last_label)) {
        const auto octets = ip::parse_dotted_quad(text);
        if (!octets) return std::unexpected(UrlError::Ipv4);
        return Host { Host::Ipv4 { *octets } };
    }
    if (!is_host_name(text)) return std::unexpected(UrlError::Host);
    return Host { Host::Name {} };
}

std::expected<Host, UrlError> parse_bracketed(std::string_view text)
{
    const auto groups = ip::parse_ipv6(text);
    if (!groups) return std::unexpected(UrlError::Ipv6);
    return Host { Host::Ipv6 { *groups } };
}

// Letters, digits and the sub-delimiters and marks a path may hold as they are.
bool is_path_byte(char c)
{
    // "%" and "?" are absent because is_path_text() handles both: one needs two hexadecimal digits
    // after it, the other is allowed only in a query.
    constexpr std::string_view MARKS = "!$&'()*+,-./:;=@_~";
    return is_ascii_alpha(c) || is_ascii_digit(c) || MARKS.find(c) != std::string_view::npos;
}

bool is_path_text(std::string_view text, bool query)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // The length test comes first so that both digits exist before they are read: in "/%4"
            // i is 1, and 3 >= 3 refuses. Escapes are only checked, not decoded, so "%2e" is not
            // taken for a dot later.
            if (i + 2 >= text.size() || !is_hex_digit(text[i + 1]) || !is_hex_digit(text[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (!(is_path_byte(c) || (query && c == '?'))) return false;
    }
    return true;
}

// The path with its "." and ".." segments removed, as RFC 3986 section
// 5.2.4 does for a path that begins with "/"; "/" when nothing remains.
std::expected<void, bytes::WriteError> write_path(bytes::Writer& out, std::string_view input)
{
    // out already holds scheme and host, so lengths are measured from here and no ".." can cut
    // into them.
    const std::size_t start = out.len;
    auto drop_last_segment = [&] {
        const std::string_view written = out.text().substr(start);
        const std::size_t slash = written.rfind('/');
        out.truncate(slash == std::string_view::npos ? start : start + slash);
    };
    // For "/a/b/.." the loop writes "/a" and "/b"; then input becomes "/" and "/b" is dropped, and
    // the last turn writes "/", giving "/a/". Each turn makes input shorter, so the loop ends.
    while (!input.empty()) {
        if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            drop_last_segment();
        } else if (input == "/..") {
            input = "/";
            drop_last_segment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // Searching from 1 skips the slash that opens the segment. For "//b" the segment is
            // just "/", so empty segments survive.
            const std::size_t next = input.find('/', 1);
            const std::string_view segment = input.substr(0, next);
            TRY(out.put(segment));
            input.remove_prefix(segment.size());
        }
    }
    if (out.len == start) TRY(out.byte('/'));
    return {};
}

std::expected<void, bytes::WriteError> write_lower(bytes::Writer& out, std::string_view text)
{
    // The room is tested once for the whole text, which is why the MUST below cannot fail and
    // nothing is written halfway.
    if (text.size() > out.remaining()) return std::unexpected(bytes::WriteError::Full);
    for (const char c : text)
        MUST(out.byte(ascii_lower(c)));
    return {};
}

// Carries the tested parts to write_canonical(). The views point into the caller's text, so a
// Parts must not outlive the call to parse. query is std::nullopt without a "?" and an empty view
// when nothing follows it.
struct Parts {
    Scheme scheme;
    std::string_view host_text;
    bool bracketed;
    Host host;
    std::optional<std::uint16_t> port;
    std::string_view path;
    std::optional<std::string_view> query;
};

std::expected<void, bytes::WriteError> write_canonical(Url& url, const Parts& parts)
{
    bytes::Writer out(url.serialization_bytes);
    TRY(out.put(scheme_text(parts.scheme)));
    TRY(out.put("://"));
    // An IPv6 host is written anew from its groups; a name or IPv4 host is copied from the input
    // in lower case.
    if (const auto* v6 = std::get_if<Host::Ipv6>(&parts.host.value)) {
        TRY(out.byte('['));
        url.host_start = std::uint16_t(out.len);
        TRY(ip::write_ipv6(out, v6->groups));
        url.host_end = std::uint16_t(out.len);
        TRY(out.byte(']'));
    } else {
        url.host_start = std::uint16_t(out.len);
        TRY(write_lower(out, parts.host_text));
        url.host_end = std::uint16_t(out.len);
    }
    if (parts.port) {
        TRY(out.byte(':'));
        TRY(out.decimal(*parts.port));
    }
    url.path_start = std::uint16_t(out.len);
    TRY(write_path(out, parts.path));
    if (parts.query) {
        TRY(out.byte('?'));
        url.query_start = std::uint16_t(out.len);
        TRY(out.put(*parts.query));
    }
    url.serialization_length = std::uint16_t(out.len);
    return {};
}

} // namespace

std::expected<Url, UrlError> Url::parse(std::string_view text)
{
    if (text.size() > MAX_URL_BYTES) return std::unexpected(UrlError::TooLong);
    TRY(check_bytes(text));

    // Scheme: a letter, then letters, digits, "+", "-" and "." up to the first ":".
    if (text.empty() || !is_ascii_alpha(text[0])) return std::unexpected(UrlError::Scheme);
    std::size_t colon = 1;
    while (colon < text.size() && text[colon] != ':') {
        if (!is_scheme_byte(text[colon])) return std::unexpected(UrlError::Scheme);
        ++colon;
    }
    if (colon == text.size()) return std::unexpected(UrlError::Scheme);
    const auto scheme = scheme_of(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (!scheme || !rest.starts_with("//")) return std::unexpected(UrlError::Scheme);
    rest.remove_prefix(2);

    // Authority: up to the first "/" or "?".
    const std::size_t authority_end = std::min(rest.find_first_of("/?"), rest.size());
    const std::string_view authority = rest.substr(0, authority_end);
    const std::string_view after = rest.substr(authority_end);
    // Must come before the split at ":"; otherwise "user:pw@h" would be refused for its port.
    if (authority.find('@') != std::string_view::npos) return std::unexpected(UrlError::UserInfo);

    std::string_view host_text;
    std::optional<std::string_view> port_text;
    // Brackets are handled apart because an IPv6 host holds colons itself, and a split at the
    // first ":" would cut it.
    const bool bracketed = authority.starts_with('[');
    if (bracketed) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::unexpected(UrlError::Ipv6);
        host_text = authority.substr(1, close - 1);
        const std::string_view tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail[0] != ':') return std::unexpected(UrlError::Host);
            port_text = tail.substr(1);
        }
    } else {
        const std::size_t split = authority.find(':');
        host_text = authority.substr(0, split);
        // "h:" sets port_text to an empty view, which parse_port() refuses; "h" leaves it unset,
        // and no port is needed.
        if (split != std::string_view::npos) port_text = authority.substr(split + 1);
    }
    std::optional<std::uint16_t> port;
    if (port_text) {
        port = parse_port(*port_text);
        if (!port) return std::unexpected(UrlError::Port);
    }

    // Path up to the first "?"; the query is everything after it.
    const std::size_t question = after.find('?');
    const std::string_view path = after.substr(0, question);
    std::optional<std::string_view> query;
    if (question != std::string_view::npos) query = after.substr(question + 1);

    const Host host = TRY(bracketed ? parse_bracketed(host_text) : parse_name_or_ipv4(host_text));

    if (!is_path_text(path, false) || (query && !is_path_text(*query, true)))
        return std::unexpected(UrlError::Character);

    Url url;
    url.scheme = *scheme;
    url.host = host;
    url.port = port;
    const Parts parts { *scheme, host_text, bracketed, host, port, path, query };
    // The input was within the limit, but the canonical text can be longer, for example by the "/"
    // added for a missing path.
    if (!write_canonical(url, parts)) return std::unexpected(UrlError::TooLong);
    // The parts are kept as offsets, not pointers, so they remain right when the Url is returned
    // or copied.
    return url;
}

std::expected<Host, UrlError> Url::parse_host_only(std::string_view text)
{
    // No text is written here, so upper case is refused instead of lowered, even before the length
    // is tested.
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') return std::unexpected(UrlError::Host);
    }
    if (text.size() > MAX_URL_BYTES) return std::unexpected(UrlError::TooLong);
    TRY(check_bytes(text));
    // No name or IPv4 host holds a colon, so one is enough to pick the IPv6 rules.
    if (text.find(':') != std::string_view::npos) return parse_bracketed(text);
    return parse_name_or_ipv4(text);
}

// query_start is one past the "?", so the path ends one byte before it. The views returned here
// and below point into this Url and are valid only while it lives.
std::string_view Url::path() const
{
    const std::size_t end = query_start ? *query_start - 1 : serialization_length;
    return serialization().substr(path_start, end - path_start);
}

std::string_view Url::host_text() const
{
    return serialization().substr(host_start, host_end - host_start);
}

std::optional<std::string_view> Url::query() const
{
    if (!query_start) return std::nullopt;
    return serialization().substr(*query_start);
}

} // namespace brimtal_web::url
