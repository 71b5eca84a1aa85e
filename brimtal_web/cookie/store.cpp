/*
 * Takes a Set-Cookie text apart and judges what it finds. The split yields name, value and an
 * attribute tail; the tail is parsed into an Attributes record, which the expiry and prefix checks
 * then read, while its path goes to the path rule. Apart from the clock passed in as `now`,
 * nothing is remembered between calls. The names, values and paths handed out are views, so the
 * header, request path and base must outlive them.
 */
#include "brimtal_web/cookie/store.hpp"

#include "brimtal_web/bytes.hpp"
#include "brimtal_web/cookie/date.hpp"

#include <limits>
#include <utility>

namespace brimtal_web::cookie::store {

using bytes::equals_ignore_case;
using bytes::starts_with_ignore_case;

const char* display(Refusal refusal)
{
    switch (refusal) {
    case Refusal::ControlCharacter:
        return "ControlCharacter";
    case Refusal::Empty:
        return "Empty";
    case Refusal::TooLarge:
        return "TooLarge";
    case Refusal::SecureOverPlain:
        return "SecureOverPlain";
    case Refusal::WouldReplaceSecure:
        return "WouldReplaceSecure";
    case Refusal::Prefix:
        return "Prefix";
    case Refusal::SameSiteNoneNotSecure:
        return "SameSiteNoneNotSecure";
    case Refusal::Expired:
        return "Expired";
    case Refusal::NoRoom:
        return "NoRoom";
    }
    std::unreachable();
}

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// An optional "-" and one or more digits; 19 digits or more read as the
// largest signed 64-bit number.
std::optional<std::int64_t> parse_max_age(std::string_view text)
{
    // A lone "-" is left empty once its sign is removed, so it is refused like an empty text.
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (!bytes::is_ascii_digit(c)) return std::nullopt;
    }
    // 18 digits always fit in a signed 64-bit number.
    constexpr std::size_t MAX_EXACT_DIGITS = 18;
    const std::int64_t magnitude = text.size() > MAX_EXACT_DIGITS
        ? std::numeric_limits<std::int64_t>::max()
        : std::int64_t(*bytes::parse_decimal(text, MAX_EXACT_DIGITS));
    // Negating cannot overflow, since the magnitude is at most the largest signed number, whose
    // negative still fits.
    return negative ? -magnitude : magnitude;
}

Time saturating_add(Time a, Time b)
{
    // Compares against the room left above b, because a + b itself could already have wrapped.
    return a > std::numeric_limits<Time>::max() - b ? std::numeric_limits<Time>::max() : a + b;
}

void apply_attribute(Attributes& out, std::string_view name, std::string_view value, Expires expires)
{
    if (equals_ignore_case(name, "path")) {
        // A value that does not begin with "/" also wipes an earlier path: "; Path=/a; Path=b"
        // ends with none, and the default path applies.
        if (value.starts_with('/'))
            out.path = value;
        else
            out.path.reset();
    } else if (equals_ignore_case(name, "secure")) {
        // Presence alone counts for the flag attributes; "Secure=false" still sets the flag.
        out.secure = true;
    } else if (equals_ignore_case(name, "httponly")) {
        out.http_only = true;
    } else if (equals_ignore_case(name, "partitioned")) {
        out.partitioned = true;
    } else if (equals_ignore_case(name, "domain")) {
        out.domain = true;
    } else if (equals_ignore_case(name, "max-age")) {
        // An unreadable number leaves an earlier Max-Age standing, unlike Path and SameSite, where
        // a bad value resets the field.
        if (const auto max_age = parse_max_age(value)) out.max_age = max_age;
    } else if (equals_ignore_case(name, "expires")) {
        if (expires == Expires::Counts) {
            if (const auto time = date::parse_cookie_date(value)) out.expires = time;
        }
    } else if (equals_ignore_case(name, "samesite")) {
        if (equals_ignore_case(value, "strict"))
            out.same_site = SameSite::Strict;
        else if (equals_ignore_case(value, "lax"))
            out.same_site = SameSite::Lax;
        else if (equals_ignore_case(value, "none"))
            out.same_site = SameSite::None;
        else
            out.same_site = SameSite::Unset;
    }
}

constexpr std::string_view PREFIXES[] = { "__Secure-", "__Host-", "__Http-", "__Host-Http-" };

} // namespace

std::expected<SplitHeader, Refusal> split_header(std::string_view header)
{
    const std::size_t semicolon = header.find(';');
    const std::string_view pair = header.substr(0, semicolon);
    SplitHeader split;
    // The tail keeps its leading ";" because parse_attributes starts reading only after the first
    // one it finds.
    split.attributes = semicolon == std::string_view::npos ? std::string_view {} : header.substr(semicolon);
    const std::size_t equals = pair.find('=');
    // Without "=" the whole pair is the value of a nameless cookie. Otherwise the first "="
    // divides, so "a=b=c" gives name "a" and value "b=c".
    if (equals == std::string_view::npos) {
        split.value = trim(pair);
    } else {
        split.name = trim(pair.substr(0, equals));
        split.value = trim(pair.substr(equals + 1));
    }
    if (split.name.empty() && split.value.empty()) return std::unexpected(Refusal::Empty);
    // Measured after trimming, so surrounding blanks do not count towards the limit; exactly 4096
    // bytes still pass.
    if (split.name.size() + split.value.size() > MAX_NAME_VALUE_BYTES)
        return std::unexpected(Refusal::TooLarge);
    return split;
}

Attributes parse_attributes(std::string_view attributes, Expires expires)
{
    Attributes out;
    std::size_t semicolon = attributes.find(';');
    while (semicolon != std::string_view::npos) {
        const std::size_t start = semicolon + 1;
        // Moves on to the next ";" before the piece is examined, so the `continue` for an overlong
        // value below cannot loop on the same piece.
        semicolon = attributes.find(';', start);
        const std::string_view piece = attributes.substr(
            start, semicolon == std::string_view::npos ? attributes.npos : semicolon - start);
        const std::size_t equals = piece.find('=');
        const std::string_view name = trim(piece.substr(0, equals));
        const std::string_view value
            = equals == std::string_view::npos ? std::string_view {} : trim(piece.substr(equals + 1));
        if (value.size() > MAX_ATTRIBUTE_VALUE_BYTES) continue;
        apply_attribute(out, name, value, expires);
    }
    return out;
}

std::optional<Time> expiry(const Attributes& attributes, Time now)
{
    // Max-Age wins over Expires wherever each stood in the text. With now = 1000, Max-Age=60 gives
    // 1060; zero or a negative number gives 0, which also keeps negatives from turning huge in the
    // unsigned cast below.
    if (attributes.max_age) {
        if (*attributes.max_age <= 0) return Time { 0 };
        return saturating_add(now, std::min(Time(*attributes.max_age), MAX_LIFETIME_SECONDS));
    }
    if (attributes.expires) return std::min(*attributes.expires, saturating_add(now, MAX_LIFETIME_SECONDS));
    return std::nullopt;
}

std::expected<void, Refusal> check_prefixes(
    std::string_view name, std::string_view value, const Attributes& attributes, Security security)
{
    // A nameless cookie whose value is "__Host-a=1" could be mistaken for a cookie named
    // "__Host-a" once written out without its "=", so such values are refused whatever their
    // attributes.
    if (name.empty()) {
        for (const std::string_view prefix : PREFIXES) {
            if (starts_with_ignore_case(value, prefix)) return std::unexpected(Refusal::Prefix);
        }
    }
    const bool secure_ok = security == Security::Secure && attributes.secure;
    // The path must have been given as exactly "/"; a missing Path attribute fails even where the
    // default path would be "/".
    const bool host_ok
        = secure_ok && attributes.path == std::optional<std::string_view>("/") && !attributes.domain;
    const bool http_ok = secure_ok && attributes.http_only;
    bool ok = true;
    // The longer prefix is tested first: "__Host-Http-" also begins with "__Host-", and would
    // otherwise escape the demand for HttpOnly.
    if (starts_with_ignore_case(name, "__Host-Http-"))
        ok = host_ok && http_ok;
    else if (starts_with_ignore_case(name, "__Host-"))
        ok = host_ok;
    else if (starts_with_ignore_case(name, "__Http-"))
        ok = http_ok;
    else if (starts_with_ignore_case(name, "__Secure-"))
        ok = secure_ok;
    if (!ok) return std::unexpected(Refusal::Prefix);
    return {};
}

std::string_view PathRule::path(std::optional<std::string_view> attribute) const
{
    if (const auto* fixed = std::get_if<Fixed>(&rule)) return fixed->path;
    const auto& request = std::get<Request>(rule);
    std::string_view chosen;
    if (attribute) {
        chosen = *attribute;
    } else {
        // The default path: the request path up to its last "/", or "/".
        const std::size_t last_slash = request.path.rfind('/');
        // The first test also covers a path with no slash at all, so substr never sees npos.
        // "/a/b" gives "/a", while "/a" gives "/".
        if (!request.path.starts_with('/') || last_slash == 0)
            chosen = "/";
        else
            chosen = request.path.substr(0, last_slash);
    }
    // A path that does not begin with the base's text is replaced by the base, not appended to it.
    // This holds for an explicit Path attribute as well as the default.
    if (request.base && !chosen.starts_with(*request.base)) return *request.base;
    return chosen;
}

bool path_matches(std::string_view request_path, std::string_view cookie_path)
{
    if (request_path == cookie_path) return true;
    if (!request_path.starts_with(cookie_path)) return false;
    // Here the request path is strictly longer than the cookie path, as equality was handled
    // above, so the index is in range. The "/" test stops a partial segment from matching: "/doc"
    // covers "/doc/x" but not "/docs".
    return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

bool has_control_character(std::string_view text)
{
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the
        // cast lets UTF-8 text through.
        const auto b = std::uint8_t(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F) return true;
    }
    return false;
}

} // namespace brimtal_web::cookie::store
