#include "core/session/every_tab.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace every_tab_test {

namespace {

using brimtal::session::every_active_tab;
using brimtal::session::every_tab;
using brimtal::session::Session;
using brimtal::session::tab::Tab;
using brimtal::session::windows::Window;

Tab tab_of(std::uint32_t channel)
{
    Tab tab;
    tab.record.number = channel;
    return tab;
}

Window window_of(std::uint32_t number, std::vector<Tab> tabs)
{
    return { .tabs = std::move(tabs), .active = 0, .number = number };
}

// Each tab's channel and its window's number, in the walk's order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> walked(const Session& session)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    const auto tabs = every_tab(session);
    for (auto at = tabs.begin(); at != tabs.end(); ++at)
        out.emplace_back(at->record.number, at.window_number());
    return out;
}

// The active window's tabs, then each parked window's, skipping windows
// without tabs wherever they lie (an empty active window included).
TEST(EveryTab, ActiveWindowFirstThenParkedWindowsInOrder)
{
    using Walked = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    Session session;
    session.window = 4;
    EXPECT_EQ(walked(session), Walked {});
    session.windows = { window_of(2, {}), window_of(7, { tab_of(5), tab_of(6) }), window_of(3, {}) };
    EXPECT_EQ(walked(session), (Walked { { 5, 7 }, { 6, 7 } }));
    session.tabs = { tab_of(1), tab_of(2) };
    session.windows.push_back(window_of(9, { tab_of(8) }));
    EXPECT_EQ(walked(session), (Walked { { 1, 4 }, { 2, 4 }, { 5, 7 }, { 6, 7 }, { 8, 9 } }));
}

// A walk over a session it may change reaches every tab, and stops where
// a search finds its tab.
TEST(EveryTab, ChangesAndStops)
{
    Session session;
    session.tabs = { tab_of(1) };
    session.windows = { window_of(2, { tab_of(2), tab_of(3) }) };
    for (Tab& tab : every_tab(session))
        tab.muted = true;
    EXPECT_TRUE(std::ranges::all_of(every_tab(std::as_const(session)), &Tab::muted));
    const auto found
        = std::ranges::find_if(every_tab(session), [](const Tab& tab) { return tab.record.number == 2; });
    ASSERT_NE(found, every_tab(session).end());
    EXPECT_EQ(&*found, &session.windows[0].tabs[0]);
    EXPECT_EQ(found.window_number(), 2u);
}

// Each window's active tab, the active window's first; a window without
// tabs has none, and a parked window's active index picks its tab.
TEST(EveryTab, EachWindowsActiveTab)
{
    struct Case {
        const char* what;
        std::vector<std::uint32_t> active_window; // its tabs' channels
        std::size_t active;
        std::vector<std::pair<std::vector<std::uint32_t>, std::size_t>> parked; // tabs, active index
        std::vector<std::uint32_t> walked;
    };
    const std::vector<Case> cases {
        { "no tabs at all", {}, 0, {}, {} },
        { "the active window alone", { 1, 2, 3 }, 1, {}, { 2 } },
        { "an empty active window", {}, 0, { { { 5, 6 }, 1 } }, { 6 } },
        { "parked windows in order, empty ones skipped", { 1 }, 0,
            { { {}, 0 }, { { 4, 5 }, 0 }, { {}, 0 }, { { 7, 8, 9 }, 2 } }, { 1, 4, 9 } },
        { "an active index past the tabs", { 1, 2 }, 2, { { { 3 }, 0 } }, { 3 } },
    };
    for (const Case& c : cases) {
        Session session;
        for (const std::uint32_t channel : c.active_window)
            session.tabs.push_back(tab_of(channel));
        session.active = c.active;
        std::uint32_t number = 2;
        for (const auto& [channels, active] : c.parked) {
            Window window = window_of(number++, {});
            for (const std::uint32_t channel : channels)
                window.tabs.push_back(tab_of(channel));
            window.active = active;
            session.windows.push_back(std::move(window));
        }
        std::vector<std::uint32_t> walked;
        for (const Tab& tab : every_active_tab(std::as_const(session)))
            walked.push_back(tab.record.number);
        EXPECT_EQ(walked, c.walked) << c.what;
        for (Tab& tab : every_active_tab(session))
            tab.muted = true;
        EXPECT_EQ(static_cast<std::size_t>(std::ranges::count_if(every_tab(session), &Tab::muted)), c.walked.size())
            << c.what;
    }
}

} // namespace

} // namespace every_tab_test
