// The pitch post-filter of CELT (RFC 6716 section 4.3.7.1): a comb filter
// of three taps around the pitch period, cross-faded with the squared window
// when its parameters change.
#pragma once

#include "brimtal_opus/celt.hpp"

#include <algorithm>
#include <cstdint>

namespace brimtal_opus::celt::postfilter {

// Shortest period the filter uses.
inline constexpr std::int32_t min_period = 15;
// Signal values saturate here.
inline constexpr std::int32_t signal_limit = 300000000;

// The signal the filter works on: input x, whose past (the filter's history)
// lies before it, and output y, which may be the same buffer.
struct CombSignal {
    const std::int32_t* x;
    std::int32_t* y;

    // Where the filter has nothing to do the output is the input.
    void copy_x_to_y(int from, int count) const
    {
        if (x != y) std::copy_n(x + from, count, y + from);
    }
};

// One buffer filtered in place.
inline CombSignal in_place(std::int32_t* signal)
{
    return { signal, signal };
}

// Input and output in separate buffers (the fold of a concealed overlap).
struct Apart : CombSignal {
    Apart(const std::int32_t* input, std::int32_t* output)
        : CombSignal { input, output }
    {
    }
};

// Filters `count` samples, fading over the first `overlap` from the `from`
// parameters to the `to` parameters, then with `to` alone.
void apply(const CombSignal& signal, int count, PostfilterParams from, PostfilterParams to, int overlap);

} // namespace brimtal_opus::celt::postfilter
