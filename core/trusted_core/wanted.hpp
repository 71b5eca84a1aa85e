// Which channels the tabs want: one entry per tab of every window, and the
// channels whose helpers no tab names any more.
#pragma once

#include "core/session/session.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brimtal::trusted_core {

struct WantedChannel {
    std::optional<std::string> problem {}; // the tab's channel record's problem text
    std::uint32_t channel = 0;
    std::optional<std::string> fetch_address {}; // network channels only

    friend bool operator==(const WantedChannel&, const WantedChannel&) = default;
};

// The active window's tabs in order, then each other window's tabs in order.
[[nodiscard]] std::vector<WantedChannel> wanted_channels(
    std::span<const session::tab::Tab> active_tabs, std::span<const session::windows::Window> others);

// The channels of the decoders, then of the fetchers, each ascending, that
// no wanted entry names; a channel with both helpers is listed twice.
template <typename Decoders, typename Fetchers>
[[nodiscard]] std::vector<std::uint32_t> unwanted_channels(
    const Decoders& decoders, const Fetchers& fetchers, std::span<const WantedChannel> wanted)
{
    const auto is_wanted = [&](std::uint32_t channel) {
        for (const WantedChannel& entry : wanted)
            if (entry.channel == channel) return true;
        return false;
    };
    std::vector<std::uint32_t> out;
    for (const auto& [channel, helper] : decoders)
        if (!is_wanted(channel)) out.push_back(channel);
    for (const auto& [channel, helper] : fetchers)
        if (!is_wanted(channel)) out.push_back(channel);
    return out;
}

} // namespace brimtal::trusted_core
