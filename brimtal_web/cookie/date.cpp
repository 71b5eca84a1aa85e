#include "brimtal_web/cookie/date.hpp"

#include "brimtal_base/calendar.hpp"
#include "brimtal_web/bytes.hpp"

#include <array>
#include <limits>

namespace brimtal_web::cookie::date {

namespace {

using bytes::is_ascii_digit;

// The first year a cookie date may name.
constexpr unsigned MIN_YEAR = 1601;

bool is_delimiter(char c)
{
    const auto b = std::uint8_t(c);
    return b == 0x09 || (b >= 0x20 && b <= 0x2F) || (b >= 0x3B && b <= 0x40) || (b >= 0x5B && b <= 0x60)
        || (b >= 0x7B && b <= 0x7E);
}

// 1 to `max` leading digits followed by nothing or a non-digit; their value.
// With `min` digits at least. `rest` is what follows the digits.
std::optional<unsigned> leading_digits(
    std::string_view token, std::size_t min, std::size_t max, std::string_view& rest)
{
    std::size_t count = 0;
    unsigned value = 0;
    while (count < token.size() && is_ascii_digit(token[count])) {
        if (count == max) return std::nullopt;
        value = value * 10 + unsigned(token[count] - '0');
        ++count;
    }
    if (count < min) return std::nullopt;
    rest = token.substr(count);
    return value;
}

struct TimeOfDay {
    unsigned hour;
    unsigned minute;
    unsigned second;
};

std::optional<TimeOfDay> parse_time(std::string_view token)
{
    std::string_view rest;
    const auto hour = leading_digits(token, 1, 2, rest);
    if (!hour || !rest.starts_with(':')) return std::nullopt;
    const auto minute = leading_digits(rest.substr(1), 1, 2, rest);
    if (!minute || !rest.starts_with(':')) return std::nullopt;
    const auto second = leading_digits(rest.substr(1), 1, 2, rest);
    if (!second) return std::nullopt;
    return TimeOfDay { *hour, *minute, *second };
}

constexpr std::array<std::string_view, 12> MONTHS {
    "jan",
    "feb",
    "mar",
    "apr",
    "may",
    "jun",
    "jul",
    "aug",
    "sep",
    "oct",
    "nov",
    "dec",
};

// 1 to 12.
std::optional<unsigned> parse_month(std::string_view token)
{
    if (token.size() < 3) return std::nullopt;
    for (std::size_t i = 0; i < MONTHS.size(); ++i) {
        if (bytes::starts_with_ignore_case(token, MONTHS[i])) return unsigned(i + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> parse_cookie_date(std::string_view text)
{
    std::optional<TimeOfDay> time;
    std::optional<unsigned> day;
    std::optional<unsigned> month;
    std::optional<unsigned> year;

    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_delimiter(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_delimiter(text[i]))
            ++i;
        const std::string_view token = text.substr(start, i - start);
        if (token.empty()) continue;
        std::string_view rest;
        if (!time) {
            if ((time = parse_time(token))) continue;
        }
        if (!day) {
            if ((day = leading_digits(token, 1, 2, rest))) continue;
        }
        if (!month) {
            if ((month = parse_month(token))) continue;
        }
        if (!year) year = leading_digits(token, 2, 4, rest);
    }

    if (!time || !day || !month || !year) return std::nullopt;
    unsigned full_year = *year;
    if (full_year >= 70 && full_year <= 99)
        full_year += 1900;
    else if (full_year <= 69)
        full_year += 2000;
    if (*day == 0 || *day > brimtal_base::calendar::month_length(full_year, *month) || full_year < MIN_YEAR || time->hour > 23
        || time->minute > 59 || time->second > 59)
        return std::nullopt;

    const std::int64_t days = brimtal_base::calendar::day_of_date(full_year, *month, *day);
    const std::uint64_t whole_days = days < 0 ? 0 : std::uint64_t(days);
    // At most 9999-12-31: far below the 64-bit limit.
    return whole_days * 86'400 + std::uint64_t(time->hour) * 3600 + std::uint64_t(time->minute) * 60
        + time->second;
}

} // namespace brimtal_web::cookie::date
