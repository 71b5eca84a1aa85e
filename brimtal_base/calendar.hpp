// Dates of the proleptic Gregorian calendar as day numbers, days since
// 1970-01-01 (negative before it), and back.
#pragma once

#include <cstdint>
#include <optional>

namespace brimtal_base::calendar {

struct Date {
    std::int64_t year = 0;
    unsigned month = 0; // 1 to 12
    unsigned day = 0;   // 1 to 31
    friend bool operator==(const Date&, const Date&) = default;
};

[[nodiscard]] constexpr bool is_leap(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The days of a month (1 to 12) of a year.
[[nodiscard]] constexpr unsigned month_length(std::int64_t year, unsigned month)
{
    constexpr unsigned LENGTHS[12] { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && is_leap(year) ? 29 : LENGTHS[month - 1];
}

// The day number of a date whose month and day exist, of a year between
// minus and plus a thousand million.
[[nodiscard]] std::int64_t day_of_date(std::int64_t year, unsigned month, unsigned day);

// The date of a day number; nothing where the day number is so large that
// it has no year in 64 bits.
[[nodiscard]] std::optional<Date> date_of_day(std::int64_t day);

} // namespace brimtal_base::calendar
