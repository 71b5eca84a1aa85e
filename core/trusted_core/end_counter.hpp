// The ends of one kind of channel helper, counted per channel within a
// sliding window: a channel whose helper ends `limit` times within
// `window` is given up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

namespace brimtal::trusted_core {

struct EndCounter {
    std::size_t limit = 0;
    std::chrono::steady_clock::duration window {};
    // By channel, oldest first: the ends of the last `window`.
    std::map<std::uint32_t, std::deque<std::chrono::steady_clock::time_point>> ends {};
};

// Counts an end of the channel's helper at `now`, dropping the ends that
// lie `window` or more before it: true when the ends left reach `limit`.
[[nodiscard]] bool count_end(
    EndCounter& counter, std::uint32_t channel, std::chrono::steady_clock::time_point now);

} // namespace brimtal::trusted_core
