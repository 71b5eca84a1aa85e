// While the core handles a message of a channel's helper, the window that
// shows the channel is the active one, so that what goes to the interface
// goes to that window; the window active before is made active again after.
#pragma once

#include "core/trusted_core/core.hpp"

#include <cstdint>

namespace brimtal::trusted_core {

class ChannelWindow {
public:
    // Makes the window that shows the channel active; when no tab shows it,
    // the active window stays.
    ChannelWindow(Core& core, std::uint32_t channel);
    // Makes the window that was active before active again.
    ~ChannelWindow();
    ChannelWindow(const ChannelWindow&) = delete;
    ChannelWindow& operator=(const ChannelWindow&) = delete;

    // The channel is in the now active window's active tab.
    [[nodiscard]] bool shown() const { return m_shown; }

private:
    Core& m_core;
    std::uint32_t m_previous = 0;
    bool m_shown = false;
};

// The first tab of the active window that shows the channel, or none.
[[nodiscard]] session::tab::Tab* channel_tab(session::Session& session, std::uint32_t channel);

} // namespace brimtal::trusted_core
