/*
 * Tests the conversion between dates and day numbers, where day 0 is 1970-01-01 and earlier days
 * are negative. Fixed dates pin the numbering itself, and a walk through the years 1 to 9999 then
 * checks that it has no gap or repeat.
 */
#include "brimtal_base/calendar.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace calendar_test {

namespace {

using brimtal_base::calendar::Date;
using brimtal_base::calendar::date_of_day;
using brimtal_base::calendar::day_of_date;
using brimtal_base::calendar::month_length;

TEST(Calendar, KnownDaysAndLeapYears)
{
    EXPECT_EQ(day_of_date(1970, 1, 1), 0);
    EXPECT_EQ(day_of_date(1969, 12, 31), -1);
    EXPECT_EQ(day_of_date(2000, 2, 29), 11'016);
    EXPECT_EQ(day_of_date(2000, 3, 1), 11'017);
    EXPECT_EQ(day_of_date(1601, 1, 1), -134'774);
    EXPECT_EQ(day_of_date(9999, 12, 31), 2'932'896);
    EXPECT_EQ(month_length(2000, 2), 29u);
    // 1900 divides by 100 but not by 400, so it is no leap year, while 2000 is.
    EXPECT_EQ(month_length(1900, 2), 28u);
    EXPECT_EQ(month_length(2024, 2), 29u);
    EXPECT_EQ(month_length(2023, 2), 28u);
    EXPECT_EQ(month_length(2023, 12), 31u);
    EXPECT_EQ(date_of_day(std::numeric_limits<std::int64_t>::max()), std::nullopt);
}

// Every date of the years 1 to 9999 follows the one before by one day, and
// its day number leads back to it.
TEST(Calendar, EveryDateIsTheDayAfterTheOneBefore)
{
    // Starts from the function's own answer, so the walk proves the steps and not the origin.
    std::int64_t expected = day_of_date(1, 1, 1);
    for (std::int64_t year = 1; year <= 9999; ++year)
        for (unsigned month = 1; month <= 12; ++month)
            for (unsigned day = 1; day <= month_length(year, month); ++day) {
                // Stops at the first wrong date, as the running number would be off for those
                // after it.
                ASSERT_EQ(day_of_date(year, month, day), expected) << year << "-" << month << "-" << day;
                ASSERT_EQ(date_of_day(expected), (Date { year, month, day }));
                ++expected;
            }
}

} // namespace

} // namespace calendar_test
