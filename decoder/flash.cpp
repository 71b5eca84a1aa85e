#include "decoder/flash.hpp"

#include "brimtal_core/render/flash.hpp"

#include <limits>

namespace decoder::flash {

namespace {

using brimtal_core::render::flash::FlashPhase;
using brimtal_core::render::flash::SECOND_US;

// Phases change only at the start of a second plus k twelfths of it.
constexpr std::uint64_t TWELFTHS = 12;

constexpr std::uint64_t boundary_us(std::uint64_t second, std::uint64_t twelfth)
{
    // Rounded up to a whole microsecond.
    return second * SECOND_US + (twelfth * SECOND_US + TWELFTHS - 1) / TWELFTHS;
}

} // namespace

std::optional<std::uint64_t> Flashing::next_us(std::uint64_t now_us) const
{
    std::uint8_t mask = 0;
    for (const auto& [page, entry] : pages) mask = static_cast<std::uint8_t>(mask | entry.mask);
    mask &= PHASE_BITS;
    if (mask == 0) return std::nullopt;

    constexpr std::uint64_t LAST = std::numeric_limits<std::uint64_t>::max();
    const std::uint8_t now_bits = FlashPhase::at(now_us).bits;
    const std::uint64_t second = now_us / SECOND_US;
    // This second's boundaries and the next second's: at most a second ahead.
    for (std::uint64_t k = 0; k <= 2 * TWELFTHS; ++k) {
        const std::uint64_t s = second + k / TWELFTHS;
        if (s > (LAST - SECOND_US) / SECOND_US) return LAST;
        const std::uint64_t at = boundary_us(s, k % TWELFTHS);
        if (at <= now_us) continue;
        if (at - now_us > SECOND_US) break;
        if (((FlashPhase::at(at).bits ^ now_bits) & mask) != 0) return at;
    }
    return std::nullopt;
}

std::vector<std::uint16_t> Flashing::due(std::uint8_t phase) const
{
    std::vector<std::uint16_t> out;
    for (const auto& [page, entry] : pages)
        if (((entry.phase ^ phase) & entry.mask & PHASE_BITS) != 0) out.push_back(page);
    return out;
}

} // namespace decoder::flash
