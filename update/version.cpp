/*
 * Turns version text into three numbers and back. Version::parse splits at the dots and hands each
 * piece to parse_part, while display goes through the fmt formatter defined at the end, so both
 * ways of printing give the same text.
 */
#include "update/version.hpp"

#include <array>

namespace update::version {

namespace {

// Digits of one part: "65535" is the longest.
constexpr std::size_t MAX_PART_DIGITS = 5;

std::optional<std::uint16_t> parse_part(std::string_view part)
{
    if (part.empty() || part.size() > MAX_PART_DIGITS) return std::nullopt;
    if (part.size() > 1 && part.front() == '0') return std::nullopt;
    std::uint32_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        // Five digits give at most 99999, so the sum cannot overflow 32 bits and the range can be
        // checked once after the loop.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::optional<Version> Version::parse(std::string_view text)
{
    if (text.size() > MAX_TEXT_BYTES) return std::nullopt;
    std::array<std::string_view, 3> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::size_t dot = text.find('.', start);
        bool last = i + 1 == parts.size();
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        parts[i] = text.substr(start, last ? std::string_view::npos : dot - start);
        // After the last part dot is npos and the sum wraps to 0, which is not used again.
        start = dot + 1;
    }
    auto major = parse_part(parts[0]);
    auto minor = parse_part(parts[1]);
    auto patch = parse_part(parts[2]);
    if (!major || !minor || !patch) return std::nullopt;
    return Version { *major, *minor, *patch };
}

std::string Version::display() const
{
    return fmt::format("{}", *this);
}

} // namespace update::version

fmt::format_context::iterator fmt::formatter<update::version::Version>::format(
    const update::version::Version& v, fmt::format_context& context) const
{
    return fmt::format_to(context.out(), "{}.{}.{}", v.major, v.minor, v.patch);
}
