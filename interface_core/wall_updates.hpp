// The update marks of the wall's thumbnails: a glow that fades in the three
// seconds after a page changed, and a label counting the seconds since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace interface_core::wall::updates {

struct Glow {
    float strength = 0.0F; // 1 just updated, 0 after 3 s
    std::uint64_t age_ms = 0;

    friend bool operator==(const Glow&, const Glow&) = default;
};

inline constexpr std::uint64_t GLOW_MS = 3000;
inline constexpr std::uint64_t LABEL_MS = 60000;

// No update time gives no glow.
[[nodiscard]] Glow glow(std::optional<std::uint64_t> updated_ms, std::uint64_t now_ms);
// "Updated 5s" while the update is under a minute old.
[[nodiscard]] std::optional<std::string> since(std::optional<std::uint64_t> updated_ms, std::uint64_t now_ms);

} // namespace interface_core::wall::updates
