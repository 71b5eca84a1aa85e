// Calendar texts without a calendar library: seconds since 1970 UTC, local
// day numbers (days since 1970-01-01 at a given offset from UTC) and
// proleptic Gregorian dates, with the few date and time texts the browser
// shows and keeps. Pure functions, except `utc_now`.
#pragma once

#include "brimtal_base/calendar.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimtal::calendar {

inline constexpr std::int64_t SECONDS_PER_DAY = 86'400;
// The years a date may have.
inline constexpr int FIRST_YEAR = 1970;
inline constexpr int LAST_YEAR = 9999;

// Seconds since 1970 UTC, rounded down; 0 before 1970.
[[nodiscard]] std::int64_t utc_now();

// The day number of a time at an offset (seconds added to UTC).
[[nodiscard]] std::int64_t local_day(std::int64_t time, std::int32_t offset);

// The day number of a date of the years 1970 to 9999; nothing for any other
// date or one that does not exist.
[[nodiscard]] std::optional<std::int64_t> days_from_civil(int year, int month, int day);

using Civil = brimtal_base::calendar::Date;

// The date of a day number; nothing where the day number is so large that
// it has no year in 64 bits.
[[nodiscard]] std::optional<Civil> civil_from_days(std::int64_t day);

// "YYYY-MM-DD"; empty for a day with no date.
[[nodiscard]] std::string day_text(std::int64_t day);
// The inverse of day_text for the years 1970 to 9999: exactly ten bytes.
[[nodiscard]] std::optional<std::int64_t> read_day(std::string_view text);
// "Thursday 1 January 1970"; empty for a day with no date.
[[nodiscard]] std::string day_words(std::int64_t day);
// The local time of day, "HH:MM".
[[nodiscard]] std::string time_words(std::int64_t time, std::int32_t offset);

} // namespace brimtal::calendar
