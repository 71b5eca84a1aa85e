// The date grammar of Set-Cookie's Expires attribute (RFC 6265 section 5.1.1).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brimtal_web::cookie::date {

// Seconds since 1970-01-01 00:00:00 UTC of a cookie date, always read as
// UTC; a date before 1970 counts from day 0. Nothing when a part is missing
// or out of range, or the year is before 1601.
[[nodiscard]] std::optional<std::uint64_t> parse_cookie_date(std::string_view text);

} // namespace brimtal_web::cookie::date
