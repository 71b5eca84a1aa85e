/*
 * Turns a page's update time into a fading glow and a seconds label, both measured from the same
 * clamped age.
 */
#include "interface_core/wall_updates.hpp"

#include <algorithm>

namespace interface_core::wall::updates {

namespace {

std::uint64_t age(std::uint64_t updated_ms, std::uint64_t now_ms)
{
    // An update stamped later than now counts as age 0, since the unsigned subtraction would wrap
    // to a huge age.
    return now_ms > updated_ms ? now_ms - updated_ms : 0;
}

} // namespace

Glow glow(std::optional<std::uint64_t> updated_ms, std::uint64_t now_ms)
{
    if (!updated_ms) return {};
    const std::uint64_t age_ms = age(*updated_ms, now_ms);
    // 1500 ms gives 0.5; past 3000 ms the max stops it going negative.
    const float strength = std::max(0.0F, 1.0F - static_cast<float>(age_ms) / static_cast<float>(GLOW_MS));
    return { strength, age_ms };
}

std::optional<std::string> since(std::optional<std::uint64_t> updated_ms, std::uint64_t now_ms)
{
    if (!updated_ms) return std::nullopt;
    const std::uint64_t age_ms = age(*updated_ms, now_ms);
    if (age_ms >= LABEL_MS) return std::nullopt;
    return "Updated " + std::to_string(age_ms / 1000) + "s";
}

} // namespace interface_core::wall::updates
