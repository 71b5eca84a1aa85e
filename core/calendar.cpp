/*
 * Converts between seconds, day numbers, dates and their texts. A time first gets its offset
 * added, then is split by flooring division into a day number and a second of the day, so times
 * before 1970 work like later ones. Day numbers become dates through the base library, and the
 * text functions build on that; reading goes the other way and ends in the same date check as
 * days_from_civil.
 */
#include "core/calendar.hpp"

#include <array>
#include <ctime>
#include <fmt/format.h>
#include <limits>

namespace brimtal::calendar {

namespace {

constexpr std::array<std::string_view, 7> WEEKDAYS { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
    "Saturday", "Sunday" };
constexpr std::array<std::string_view, 12> MONTHS { "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December" };

// Division and remainder rounding towards minus infinity.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    // C++ division rounds towards zero, so an inexact result with unlike signs is one too high: -1
    // / 86400 gives 0 and becomes -1. floor_mod then gives 86399, the last second of the day
    // before.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b)
{
    return a - floor_div(a, b) * b;
}

std::int64_t add_saturating(std::int64_t time, std::int32_t offset)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(time, std::int64_t { offset }, &sum)) return sum;
    // A sum can only overflow when both numbers have the same sign, so the offset's sign tells
    // which end was passed.
    return offset < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::int64_t utc_now()
{
    timespec now {};
    // A failed clock reading gives 0 as well, so 0 need not mean a real time.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(now.tv_sec);
}

std::int64_t local_day(std::int64_t time, std::int32_t offset)
{
    return floor_div(add_saturating(time, offset), SECONDS_PER_DAY);
}

std::optional<std::int64_t> days_from_civil(int year, int month, int day)
{
    if (year < FIRST_YEAR || year > LAST_YEAR || month < 1 || month > 12) return std::nullopt;
    const auto month_number = static_cast<unsigned>(month);
    // The test for day < 1 must come before the cast, which would turn a negative day into a large
    // unsigned number.
    if (day < 1 || static_cast<unsigned>(day) > brimtal_base::calendar::month_length(year, month_number))
        return std::nullopt;
    return brimtal_base::calendar::day_of_date(year, month_number, static_cast<unsigned>(day));
}

std::optional<Civil> civil_from_days(std::int64_t day)
{
    return brimtal_base::calendar::date_of_day(day);
}

std::string day_text(std::int64_t day)
{
    const auto date = civil_from_days(day);
    if (!date) return {};
    return fmt::format("{:04}-{:02}-{:02}", date->year, date->month, date->day);
}

std::optional<std::int64_t> read_day(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (!is_digit(text[i])) return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    // The shape alone is not enough: "2023-02-30" passes the digit checks and is refused here, as
    // is any year before 1970.
    return days_from_civil(number(0, 4), number(5, 2), number(8, 2));
}

std::string day_words(std::int64_t day)
{
    const auto date = civil_from_days(day);
    if (!date) return {};
    // Day 0 was a Thursday.
    const auto weekday = static_cast<std::size_t>(floor_mod(floor_mod(day, 7) + 3, 7));
    // WEEKDAYS starts at Monday, so day 0 has index 3, and day -1 has (6 + 3) mod 7 = 2,
    // Wednesday. Taking the remainder before adding 3 keeps the sum from overflowing.
    return fmt::format("{} {} {} {}", WEEKDAYS[weekday], date->day, MONTHS[date->month - 1], date->year);
}

std::string time_words(std::int64_t time, std::int32_t offset)
{
    // With offset 0, time -1 is second 86399 and reads "23:59"; seconds are cut off, not rounded.
    const std::int64_t second_of_day = floor_mod(add_saturating(time, offset), SECONDS_PER_DAY);
    return fmt::format("{:02}:{:02}", second_of_day / 3600, second_of_day % 3600 / 60);
}

} // namespace brimtal::calendar
