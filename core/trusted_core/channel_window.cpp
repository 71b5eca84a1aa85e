#include "core/trusted_core/channel_window.hpp"

#include "core/trusted_core/windows.hpp"

#include <algorithm>

namespace brimtal::trusted_core {

namespace {

bool shows(std::span<const session::tab::Tab> tabs, std::uint32_t channel)
{
    return std::ranges::any_of(
        tabs, [&](const session::tab::Tab& tab) { return tab.record.number == channel; });
}

// The window whose tab shows the channel, the active window first.
std::uint32_t window_of(const session::Session& session, std::uint32_t channel)
{
    if (shows(session.tabs, channel)) return session.window;
    for (const session::windows::Window& window : session.windows)
        if (shows(window.tabs, channel)) return window.number;
    return session.window;
}

} // namespace

ChannelWindow::ChannelWindow(Core& core, std::uint32_t channel)
    : m_core(core)
    , m_previous(core.session.window)
{
    (void)select_window(core, window_of(core.session, channel));
    const session::Session& session = core.session;
    m_shown = session.active < session.tabs.size() && session.tabs[session.active].record.number == channel;
}

ChannelWindow::~ChannelWindow()
{
    (void)select_window(m_core, m_previous);
}

session::tab::Tab* channel_tab(Core& core, std::uint32_t channel)
{
    for (session::tab::Tab& tab : core.session.tabs)
        if (tab.record.number == channel) return &tab;
    return nullptr;
}

} // namespace brimtal::trusted_core
