/*
 * Checks the calendar functions from two sides: hand-picked days, limits and malformed texts
 * first, then long runs compared with the C library's gmtime_r. Days are counted from 1970-01-01
 * as day 0, and day_text, read_day and days_from_civil must agree on that count in both
 * directions. Offsets from UTC are in seconds and are added to the time before it is cut into days
 * or minutes.
 */
#include "core/calendar.hpp"

#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>

namespace brimtal::calendar {
namespace calendar_test {
namespace {

TEST(Calendar, LocalDays)
{
    EXPECT_EQ(local_day(-1, 0), -1);
    EXPECT_EQ(local_day(86'399, 0), 0);
    EXPECT_EQ(local_day(86'400, 0), 1);
    // The division rounds down, not toward zero: 0 - 3600 is -3600, which lies in day -1, while a
    // plain division by 86,400 would give 0.
    EXPECT_EQ(local_day(0, -3600), -1);
    EXPECT_EQ(local_day(std::numeric_limits<std::int64_t>::max(), 3600),
        std::numeric_limits<std::int64_t>::max() / 86'400)
        << "the sum saturates";
    // This sum saturates at the minimum. Division truncates toward zero and leaves a remainder
    // here, hence the extra -1 for the day below.
    EXPECT_EQ(local_day(std::numeric_limits<std::int64_t>::min(), -3600),
        std::numeric_limits<std::int64_t>::min() / 86'400 - 1);
}

TEST(Calendar, DayTexts)
{
    EXPECT_EQ(day_text(0), "1970-01-01");
    EXPECT_EQ(day_text(-1), "1969-12-31");
    EXPECT_EQ(day_text(11'016), "2000-02-29");
    EXPECT_EQ(day_text(std::numeric_limits<std::int64_t>::max()), "") << "no date";
    EXPECT_EQ(day_words(0), "Thursday 1 January 1970");
    EXPECT_EQ(day_words(-1), "Wednesday 31 December 1969");
    // Eight days back passes a whole week, so the weekday's remainder must be right for negative
    // days beyond -7.
    EXPECT_EQ(day_words(-8), "Wednesday 24 December 1969");
    EXPECT_EQ(day_words(11'016), "Tuesday 29 February 2000");
    EXPECT_EQ(time_words(0, 3600), "01:00");
    // 59 - 60 is -1, the last second of the day before, so the clock wraps to 23:59.
    EXPECT_EQ(time_words(59, -60), "23:59");
    EXPECT_EQ(time_words(-1, 0), "23:59");
}

TEST(Calendar, ReadDay)
{
    EXPECT_EQ(read_day("2000-02-29"), std::optional<std::int64_t>(11'016));
    EXPECT_EQ(read_day("1970-01-01"), std::optional<std::int64_t>(0));
    for (std::string_view bad : { "1900-02-28", "1970-1-01", "1970-01-01 ", "2023-02-29", "1970-00-01",
             "1970-13-01", "1970-01-00", "+970-01-01", "1970/01/01", "1970-01-0a", "10000-01-01", "" })
        EXPECT_EQ(read_day(bad), std::nullopt) << bad;
    EXPECT_EQ(days_from_civil(9999, 12, 31), std::optional<std::int64_t>(2'932'896));
    EXPECT_EQ(days_from_civil(10000, 1, 1), std::nullopt);
    EXPECT_EQ(days_from_civil(1969, 12, 31), std::nullopt);
}

// Every day from 1970 to 9999 against the C library.
TEST(Calendar, AgreesWithGmtime)
{
    static constexpr const char* weekdays[]
        = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
    static constexpr const char* months[] = { "January", "February", "March", "April", "May", "June", "July",
        "August", "September", "October", "November", "December" };
    const std::int64_t last = *days_from_civil(9999, 12, 31);
    // The last day is included, so the loop covers days 0 to 2,932,896.
    for (std::int64_t day = 0; day <= last; ++day) {
        const std::time_t seconds = static_cast<std::time_t>(day * 86'400);
        std::tm tm {};
        ASSERT_NE(gmtime_r(&seconds, &tm), nullptr);
        char expected[48];
        std::snprintf(
            expected, sizeof expected, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        ASSERT_EQ(day_text(day), expected) << day;
        ASSERT_EQ(read_day(expected), std::optional<std::int64_t>(day)) << expected;
        ASSERT_EQ(
            days_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), std::optional<std::int64_t>(day));
        char words[96];
        std::snprintf(words, sizeof words, "%s %d %s %d", weekdays[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
            tm.tm_year + 1900);
        ASSERT_EQ(day_words(day), words) << day;
    }
}

TEST(Calendar, TimeWordsAgreeWithGmtime)
{
    // Offsets run from 18 hours behind UTC to 18 hours ahead, in quarter hours.
    for (std::int32_t offset = -64'800; offset <= 64'800; offset += 900) {
        for (std::int64_t time :
            { std::int64_t { 0 }, std::int64_t { 1'700'000'123 }, std::int64_t { -5'000 } }) {
            // Reading the shifted time as UTC gives the local clock.
            const std::time_t local = static_cast<std::time_t>(time + offset);
            std::tm tm {};
            ASSERT_NE(gmtime_r(&local, &tm), nullptr);
            char expected[8];
            std::strftime(expected, sizeof expected, "%H:%M", &tm);
            ASSERT_EQ(time_words(time, offset), expected) << time << " " << offset;
        }
    }
}

TEST(Calendar, UtcNowIsTheSystemClock)
{
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    const auto now = utc_now();
    EXPECT_GE(now, before);
    // Two seconds are allowed for the clock to move on between the two readings.
    EXPECT_LE(now, before + 2);
}

} // namespace

} // namespace calendar_test
} // namespace brimtal::calendar
