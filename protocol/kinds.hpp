// The check every catalogue makes of its kind table.
#pragma once

#include <cstddef>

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

} // namespace protocol
