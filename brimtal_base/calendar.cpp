// The era arithmetic of Howard Hinnant's days_from_civil and civil_from_days:
// years counted from March, so that the leap day ends the year, in eras of
// 400 years (146,097 days).
#include "brimtal_base/calendar.hpp"

namespace brimtal_base::calendar {

namespace {

// Days from 0000-03-01 to 1970-01-01 in the era count.
constexpr std::int64_t EPOCH_SHIFT_DAYS = 719'468;
constexpr std::int64_t DAYS_PER_ERA = 146'097;

// Division rounding towards minus infinity (b > 0).
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

} // namespace

std::int64_t day_of_date(std::int64_t year, unsigned month, unsigned day)
{
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t day_of_year = (153 * (month <= 2 ? month + 9 : month - 3) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = 365 * year_of_era + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * DAYS_PER_ERA + day_of_era - EPOCH_SHIFT_DAYS;
}

std::optional<Date> date_of_day(std::int64_t day)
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
    return Date { year, month, day_of_month };
}

} // namespace brimtal_base::calendar
