// The rules that turn one Set-Cookie text into a cookie: splitting it,
// reading its attributes, its expiry, the name prefixes, and the path of a
// cookie with the test of which request paths it is sent to.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

namespace brimtal_web::cookie::store {

// Seconds since 1970-01-01 00:00:00 UTC.
using Time = std::uint64_t;

// Name and value together may take at most this many bytes.
inline constexpr std::size_t MAX_NAME_VALUE_BYTES = 4096;
// An attribute whose value is longer than this is ignored whole.
inline constexpr std::size_t MAX_ATTRIBUTE_VALUE_BYTES = 1024;
// No cookie lives longer than 400 days from when it was last set.
inline constexpr Time MAX_LIFETIME_SECONDS = 34'560'000;

// Why a cookie is not stored; the numbers are the refusals' codes.
enum class Refusal : std::uint8_t {
    ControlCharacter = 0,
    Empty = 1,
    TooLarge = 2,
    SecureOverPlain = 3,
    WouldReplaceSecure = 4,
    Prefix = 5,
    SameSiteNoneNotSecure = 6,
    Expired = 7,
    NoRoom = 8,
};

// The refusal's variant name, as the console shows it.
[[nodiscard]] const char* display(Refusal refusal);

enum class SameSite : std::uint8_t {
    Strict = 0,
    Lax = 1,
    None = 2,
    Unset = 3,
};

// Whether a request travels over https.
enum class Security : std::uint8_t { Plain, Secure };

// Whether an Expires attribute may set the expiry.
enum class Expires : std::uint8_t { Ignored, Counts };

// The parts of one Set-Cookie text, borrowed from it.
struct SplitHeader {
    std::string_view name;       // possibly empty
    std::string_view value;      // possibly empty, not both
    std::string_view attributes; // from the first ";" (included); empty without one
};

struct Attributes {
    std::optional<std::int64_t> max_age;
    std::optional<Time> expires;
    std::optional<std::string_view> path; // always begins with "/"
    bool domain = false;                  // noted only: a cookie stays with the channel that set it
    bool secure = false;
    bool http_only = false;
    bool partitioned = false;
    SameSite same_site = SameSite::Unset;
};

// Where a cookie's path comes from.
struct PathRule {
    // A path used unchanged (cookies read back from the kept text).
    struct Fixed {
        std::string_view path;
    };
    // The path of the request that set the cookie, and the base path that
    // every cookie of the request must stay inside.
    struct Request {
        std::string_view path;
        std::optional<std::string_view> base;
    };

    std::variant<Fixed, Request> rule;

    // The cookie's path given its Path attribute; borrows from the rule or the attribute.
    [[nodiscard]] std::string_view path(std::optional<std::string_view> attribute) const;
};

[[nodiscard]] std::expected<SplitHeader, Refusal> split_header(std::string_view header);

// Reads the `attributes` text of split_header; later attributes override earlier ones.
[[nodiscard]] Attributes parse_attributes(std::string_view attributes, Expires expires);

// No expiry for a session cookie; else when the cookie expires (0 is always past).
[[nodiscard]] std::optional<Time> expiry(const Attributes& attributes, Time now);

[[nodiscard]] std::expected<void, Refusal> check_prefixes(
    std::string_view name, std::string_view value, const Attributes& attributes, Security security);

// Whether a request to `request_path` gets a cookie of `cookie_path`.
[[nodiscard]] bool path_matches(std::string_view request_path, std::string_view cookie_path);

// Bytes 0x00 to 0x1F other than tab, and 0x7F.
[[nodiscard]] bool has_control_character(std::string_view text);

} // namespace brimtal_web::cookie::store
