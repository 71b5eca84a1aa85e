// Navigation links of a page: the editorial (Fastext) links of its packet
// 27/0 behind the four coloured keys and the index key.
#pragma once

#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/packet/decode.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace brimtal_core::nav {

inline constexpr std::size_t PAGE_LINK_KEYS = 5;

// Which packet 27/0 link each key takes: links 0 to 3 and 5; link 4 has no
// key.
inline constexpr std::array<std::size_t, PAGE_LINK_KEYS> KEY_LINKS {
    0,  // red
    1,  // green
    2,  // yellow
    3,  // cyan
    5,  // index
};

struct PageLinks {
    std::optional<packet::PageLink> red {};
    std::optional<packet::PageLink> green {};
    std::optional<packet::PageLink> yellow {};
    std::optional<packet::PageLink> cyan {};
    std::optional<packet::PageLink> index {};

    static PageLinks from_page(const acq::store::StoredPage& page);

    friend constexpr bool operator==(const PageLinks&, const PageLinks&) = default;
};

} // namespace brimtal_core::nav
