// The flashing phases of a moment: one slow flash (on for 750 ms of every
// second) and three fast phases, one of which is off in each sixth of a
// second, in the order 1, 2, 3, 1, 2, 3.
#pragma once

#include <cstdint>

namespace brimtal_core::render::flash {

struct FlashPhase {
    // Bit 0: the slow flash is on. Bits 1-3: fast phases 1-3 are on (exactly
    // one of them is clear). Bits 4-7 are always clear.
    std::uint8_t bits = 0;

    // Whether phase `selector` is on: 0 the slow flash, 1 to 3 the fast phases.
    [[nodiscard]] constexpr bool on(unsigned selector) const { return ((bits >> (selector & 3)) & 1) != 0; }

    [[nodiscard]] static constexpr FlashPhase at(std::uint64_t time_us);

    friend constexpr bool operator==(FlashPhase, FlashPhase) = default;
};

static_assert(sizeof(FlashPhase) == 1);

inline constexpr std::uint64_t SECOND_US = 1'000'000;

constexpr FlashPhase FlashPhase::at(std::uint64_t time_us)
{
    const std::uint64_t s = time_us % SECOND_US;
    std::uint64_t twelfth = s * 12 / SECOND_US;
    // The second half-second repeats the fast sequence from its start.
    if (s >= SECOND_US / 2)
        twelfth += 2;

    std::uint8_t bits = s < 750'000 ? 0x01 : 0x00;
    switch (twelfth & 6) {
    case 2: bits |= 0x0A; break;  // fast phase 2 off
    case 4: bits |= 0x06; break;  // fast phase 3 off
    default: bits |= 0x0C; break; // fast phase 1 off
    }
    return FlashPhase {bits};
}

static_assert(FlashPhase::at(0).bits == 0x0D);
static_assert(FlashPhase::at(166'667).bits == 0x0B);
static_assert(FlashPhase::at(500'000).bits == 0x0D);

} // namespace brimtal_core::render::flash
