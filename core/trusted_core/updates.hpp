// Page, link, control and typing updates toward the interface and the
// fetchers.
#pragma once

#include "core/trusted_core/core.hpp"
#include "core/typing.hpp"

#include <cstdint>
#include <span>

namespace brimtal::trusted_core {

// A paced page image of the channel.
[[nodiscard]] Done send_frame(Core& core, std::uint32_t channel, std::uint16_t page, std::uint32_t version,
    std::span<const std::uint8_t> bytes);
// The links of one page again.
[[nodiscard]] Done send_page_links(Core& core, std::uint32_t channel, std::uint16_t page);
// The links of every page the links model holds for the channel.
[[nodiscard]] Done send_channel_links(Core& core, std::uint32_t channel);
// The page controls, only when they changed.
[[nodiscard]] Done send_controls(Core& core);
// What the typing model produced: input for fetchers, states for the interface.
[[nodiscard]] Done deliver_typing(Core& core, typing::Sends sends);

} // namespace brimtal::trusted_core
