/*
 * Switches the session to the window showing a channel for the lifetime of a ChannelWindow, and
 * finds that channel's tab in the active window.
 */
#include "core/trusted_core/channel_window.hpp"

#include "core/session/every_tab.hpp"
#include "core/trusted_core/windows.hpp"

#include <algorithm>

namespace brimtal::trusted_core {

namespace {

// The window whose tab shows the channel, the active window first.
std::uint32_t window_of(const session::Session& session, std::uint32_t channel)
{
    const auto tabs = session::every_tab(session);
    const auto found
        = std::ranges::find(tabs, channel, [](const session::tab::Tab& tab) { return tab.record.number; });
    return found == tabs.end() ? session.window : found.window_number();
}

} // namespace

// m_previous is read before select_window can change the active window. m_shown is worked out
// after the switch and is not updated later; the bounds check makes it false when there are no
// tabs.
ChannelWindow::ChannelWindow(Core& core, std::uint32_t channel)
    : m_core(core)
    , m_previous(core.session.window)
{
    (void)select_window(
        core.session, core.parked_views, core.frames, core.visible_pages, window_of(core.session, channel));
    const session::Session& session = core.session;
    m_shown = session.active < session.tabs.size() && session.tabs[session.active].record.number == channel;
}

ChannelWindow::~ChannelWindow()
{
    (void)select_window(m_core.session, m_core.parked_views, m_core.frames, m_core.visible_pages, m_previous);
}

// Searches only the active window. The result points into session.tabs, so look it up again after
// the tabs change.
session::tab::Tab* channel_tab(session::Session& session, std::uint32_t channel)
{
    for (session::tab::Tab& tab : session.tabs)
        if (tab.record.number == channel) return &tab;
    return nullptr;
}

} // namespace brimtal::trusted_core
