// The 4-bit continuity_counter of transport packets with payload: each packet
// of a PID carries the previous one's counter plus 1, modulo 16; a packet may
// be sent twice in a row with the same counter.
#pragma once

#include <cstdint>
#include <optional>

namespace brimtal_formats::transport::continuity {

enum class Step : std::uint8_t {
    First,  // no packet of the PID seen before
    Next,   // the previous counter plus 1
    Repeat, // the same counter again: a duplicate packet
    Jump,   // anything else: packets were lost
};

[[nodiscard]] constexpr std::uint8_t next(std::uint8_t counter) { return (counter + 1) & 0x0F; }

[[nodiscard]] constexpr Step judge(std::optional<std::uint8_t> previous, std::uint8_t found)
{
    if (!previous)
        return Step::First;
    if (found == *previous)
        return Step::Repeat;
    return found == next(*previous) ? Step::Next : Step::Jump;
}

static_assert(judge(std::nullopt, 3) == Step::First);
static_assert(judge(15, 0) == Step::Next);
static_assert(judge(7, 7) == Step::Repeat);
static_assert(judge(7, 9) == Step::Jump);

} // namespace brimtal_formats::transport::continuity
