/*
 * Keeps a channel's helper ends in time order, old ones leaving at the front: limit 3, window 10
 * s, ends at 0, 4, 8 s give true.
 */
#include "core/trusted_core/end_counter.hpp"

namespace brimtal::trusted_core {

bool count_end(EndCounter& counter, std::uint32_t channel, std::chrono::steady_clock::time_point now)
{
    std::deque<std::chrono::steady_clock::time_point>& ends = counter.ends[channel];
    while (!ends.empty() && now - ends.front() >= counter.window)
        ends.pop_front();
    ends.push_back(now);
    return ends.size() >= counter.limit;
}

} // namespace brimtal::trusted_core
