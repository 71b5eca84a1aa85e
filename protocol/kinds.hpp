// The checks every catalogue makes of its kind tables, and the lookup of a
// kind byte read from the wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace protocol {

// Whether no two rows of a kind table name the same kind byte.
template <class Rows>
[[nodiscard]] constexpr bool kinds_unique(const Rows& rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            if (rows[i].kind == rows[j].kind) return false;
    return true;
}

// The same for a table of selector bytes.
template <class Kind, std::size_t N>
[[nodiscard]] constexpr bool selectors_unique(const std::array<Kind, N>& kinds)
{
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (kinds[i] == kinds[j]) return false;
    return true;
}

// The kind a byte read from the wire names in a table, none for a byte the
// table does not hold.
template <class Kind, std::size_t N>
[[nodiscard]] constexpr std::optional<Kind> kind_named(const std::array<Kind, N>& kinds, std::uint8_t byte)
{
    for (const Kind kind : kinds)
        if (std::to_underlying(kind) == byte) return kind;
    return std::nullopt;
}

} // namespace protocol
