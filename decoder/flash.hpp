// The pages whose last rendering flashes: per page, the flash phase it was
// drawn with and the phase bits its picture depends on. The main loop wakes
// at the next moment one of those bits changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace decoder::flash {

// Only the slow flash bit and the three fast phase bits matter.
inline constexpr std::uint8_t PHASE_BITS = 0x0F;

struct Entry {
    std::uint8_t phase = 0; // FlashPhase bits the page was rendered with
    std::uint8_t mask = 0;  // the bits its picture depends on
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Flashing {
    std::map<std::uint16_t, Entry> pages;

    // The next moment after `now_us` at which a phase bit that some page
    // depends on changes; none when no page depends on any.
    [[nodiscard]] std::optional<std::uint64_t> next_us(std::uint64_t now_us) const;

    // The pages, ascending, whose bits differ between their phase and
    // `phase` in a bit of their mask.
    [[nodiscard]] std::vector<std::uint16_t> due(std::uint8_t phase) const;
};

} // namespace decoder::flash
