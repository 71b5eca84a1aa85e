#include "core/trusted_core/updates.hpp"

namespace brimtal::trusted_core {

// Page images reach the interface with the interface updates' own work; until then nothing is sent.
Done send_frame(Core&, std::uint32_t, std::uint16_t, std::uint32_t, std::span<const std::uint8_t>)
{
    return {};
}

// Page links reach the interface with the interface updates' own work; until then nothing is sent.
Done send_page_links(Core&, std::uint32_t, std::uint16_t)
{
    return {};
}

// Channel links reach the interface with the interface updates' own work; until then nothing is sent.
Done send_channel_links(Core&, std::uint32_t)
{
    return {};
}

// Page controls reach the interface with the interface updates' own work; until then nothing is sent.
Done send_controls(Core&)
{
    return {};
}

// Typing sends are delivered with the interface updates' own work; until then they are dropped.
Done deliver_typing(Core&, typing::Sends)
{
    return {};
}

} // namespace brimtal::trusted_core
