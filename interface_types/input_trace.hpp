// The input-trace line the core sends while input tracing is on: what the
// last input to the page was, how often it came in a row, and how many
// inputs the page has taken.
#pragma once

#include <cstdint>
#include <string>

namespace interface_types::input_trace {

struct InputTrace {
    std::string description; // "unreadable" when the input did not decode; at most 40 bytes
    std::uint32_t repeats = 1;
    std::uint64_t total = 0;

    friend bool operator==(const InputTrace&, const InputTrace&) = default;
};

} // namespace interface_types::input_trace
