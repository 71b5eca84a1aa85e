#include "core/calendar.hpp"

#include <array>
#include <ctime>
#include <fmt/format.h>
#include <limits>

namespace brimtal::calendar {

namespace {

// Days from 0000-03-01 to 1970-01-01 in the era count.
constexpr std::int64_t EPOCH_SHIFT_DAYS = 719'468;
constexpr std::int64_t DAYS_PER_ERA = 146'097;

constexpr std::array<std::string_view, 7> WEEKDAYS { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
    "Saturday", "Sunday" };
constexpr std::array<std::string_view, 12> MONTHS { "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December" };

// Division and remainder rounding towards minus infinity.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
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
    return offset < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

constexpr bool is_leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int month_length(int year, int month)
{
    constexpr std::array<int, 12> lengths { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && is_leap(year) ? 29 : lengths[static_cast<std::size_t>(month - 1)];
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::int64_t utc_now()
{
    timespec now {};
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
    if (day < 1 || day > month_length(year, month)) return std::nullopt;
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t day_of_year = (153 * (month <= 2 ? month + 9 : month - 3) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = 365 * year_of_era + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * DAYS_PER_ERA + day_of_era - EPOCH_SHIFT_DAYS;
}

std::optional<Civil> civil_from_days(std::int64_t day)
{
    std::int64_t z = 0;
    if (__builtin_add_overflow(day, EPOCH_SHIFT_DAYS, &z)) return std::nullopt;
    const std::int64_t era = floor_div(z, DAYS_PER_ERA);
    const std::int64_t day_of_era = z - era * DAYS_PER_ERA;
    const std::int64_t year_of_era
        = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const auto day_of_month = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // era * 400 fits: |era| is at most 2^63 / 146097.
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return Civil { year, month, day_of_month };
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
    return days_from_civil(number(0, 4), number(5, 2), number(8, 2));
}

std::string day_words(std::int64_t day)
{
    const auto date = civil_from_days(day);
    if (!date) return {};
    // Day 0 was a Thursday.
    const auto weekday = static_cast<std::size_t>(floor_mod(floor_mod(day, 7) + 3, 7));
    return fmt::format("{} {} {} {}", WEEKDAYS[weekday], date->day, MONTHS[date->month - 1], date->year);
}

std::string time_words(std::int64_t time, std::int32_t offset)
{
    const std::int64_t second_of_day = floor_mod(add_saturating(time, offset), SECONDS_PER_DAY);
    return fmt::format("{:02}:{:02}", second_of_day / 3600, second_of_day % 3600 / 60);
}

} // namespace brimtal::calendar
