// How grave a line for the developer console is, wherever it comes from (a
// page file's log line, a decoder's log message, the console's own entries)
// and on every channel that carries it: one kind, one byte on the wire.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace brimtal_base::log_level {

// The values are the bytes on the wire.
enum class Level : std::uint8_t { Error = 0, Warning = 1, Information = 2 };

// Every level, by its byte.
inline constexpr std::array<Level, 3> LEVELS { Level::Error, Level::Warning, Level::Information };
inline constexpr std::uint8_t LAST_LEVEL_BYTE = LEVELS.size() - 1;

// The level a byte stands for, or none when it stands for no level.
[[nodiscard]] constexpr std::optional<Level> from_byte(std::uint8_t byte)
{
    if (byte > LAST_LEVEL_BYTE) return std::nullopt;
    return LEVELS[byte];
}

// Whether `level` is one of the levels (a value cast from a byte may not be).
[[nodiscard]] constexpr bool is_level(Level level)
{
    return from_byte(std::to_underlying(level)).has_value();
}

} // namespace brimtal_base::log_level
