// A program version: three 16-bit numbers, written "major.minor.patch".
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>

namespace update::version {

// The longest version text: "65535.65535.65535".
inline constexpr std::size_t MAX_TEXT_BYTES = 17;

struct Version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;

    // Exactly three parts joined by ".", each 1 to 5 ASCII digits with no
    // leading zero (except "0" itself) and at most 65535; nothing else.
    [[nodiscard]] static std::optional<Version> parse(std::string_view text);

    // "1.2.3".
    [[nodiscard]] std::string display() const;

    // Ordered by major, then minor, then patch.
    friend auto operator<=>(const Version&, const Version&) = default;
};

} // namespace update::version

// "1.2.3" (compiled once, in version.cpp: the format check of its three
// numbers cost every file that included this a second of compile time).
template <> struct fmt::formatter<update::version::Version> : fmt::formatter<std::string_view> {
    fmt::format_context::iterator format(
        const update::version::Version& v, fmt::format_context& context) const;
};
