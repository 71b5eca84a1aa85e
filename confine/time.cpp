/*
 * Takes one reading of the system clock, checks that it fits time_t, and asks localtime_r for the
 * UTC offset at that same instant, so both fields of the result agree.
 */
#include "confine/time.hpp"

#include "confine/broker/wire.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>

namespace confine::time {

std::expected<LocalTime, error::Error> local_time()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return std::unexpected(error::Error::other("the clock is before 1970"));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    if (seconds > std::numeric_limits<std::time_t>::max())
        return std::unexpected(error::Error::other("the clock is beyond what a time can hold"));
    ::tzset();
    const std::time_t now = static_cast<std::time_t>(seconds);
    std::tm local {};
    // localtime_r can fail without setting errno; clearing it first keeps a stale value out of the
    // error, and EOVERFLOW fills in when it stays zero.
    errno = 0;
    if (!::localtime_r(&now, &local)) return std::unexpected(error::Error::system(errno ? errno : EOVERFLOW));
    const long offset = local.tm_gmtoff;
    if (offset < -broker::wire::MAX_UTC_OFFSET_SECONDS || offset > broker::wire::MAX_UTC_OFFSET_SECONDS)
        return std::unexpected(error::Error::other("an offset no zone has"));
    return LocalTime { static_cast<std::uint64_t>(seconds), static_cast<std::int32_t>(offset) };
}

} // namespace confine::time
