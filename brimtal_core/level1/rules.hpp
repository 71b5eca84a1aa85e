// The page-wide rules that every composition pass follows: which rows a page
// hides, whether its row 24 is shown, and whether only its boxed cells show.
#pragma once

#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/level1/sources.hpp"
#include "brimtal_core/packet/decode.hpp"
#include "brimtal_core/render/options.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace brimtal_core::level1::rules {

inline constexpr std::uint8_t LAST_DISPLAY_ROW = 24;

// A page with no packet 28 function, or one naming a basic level 1 page of
// 7-bit text.
[[nodiscard]] constexpr bool is_basic_level1(const std::optional<PageFunction>& function)
{
    return !function || (function->function == 0 && function->coding == 0);
}

// Rows 1 to 24 are hidden on a page with inhibited display (C10) and on pages
// whose packet 28/0 or 28/3 says they are not basic level 1 pages.
[[nodiscard]] constexpr bool rows_hidden(std::uint16_t control_bits, const PagePackets& packets)
{
    return (control_bits & packet::control::INHIBIT_DISPLAY) != 0 || !is_basic_level1(packets.function_28_0)
        || !is_basic_level1(packets.function_28_3);
}

// Whether the stored page's own row 24 is shown, by the options' rule.
[[nodiscard]] constexpr bool row24_shown(const acq::store::StoredPage& page, const PagePackets& packets,
                                         const render::CompositionOptions& options)
{
    switch (options.row24_rule) {
    case render::Row24Rule::LinkControl: return packets.link_control.value_or(false);
    case render::Row24Rule::Received: return ((page.rows_present >> LAST_DISPLAY_ROW) & 1U) != 0;
    case render::Row24Rule::Never: return false;
    }
    std::unreachable();
}

// A newsflash (C5) or subtitle (C6) page shows only its boxed cells.
[[nodiscard]] constexpr bool boxed_page(std::uint16_t control_bits)
{
    return (control_bits & (packet::control::NEWSFLASH | packet::control::SUBTITLE)) != 0;
}

// With C7 the header row is suppressed.
[[nodiscard]] constexpr bool header_suppressed(std::uint16_t control_bits)
{
    return (control_bits & packet::control::SUPPRESS_HEADER) != 0;
}

} // namespace brimtal_core::level1::rules
