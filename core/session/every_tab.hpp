// One walk over every tab of the session: the active window's tabs in
// strip order, then each parked window's, the windows in the session's
// order. It is a range, so a caller may stop at the tab it looks for:
//
//     for (tab::Tab& tab : every_tab(session)) ...
//
// Beside it, a walk over each window's active tab in the same order of
// windows (a window without tabs has none): every_active_tab(session).
//
// Like a loop over the vectors, a walk is spoilt by adding or removing a
// tab or a window while it goes.
#pragma once

#include "brimtal_base/walk.hpp"
#include "core/session/session.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ranges>
#include <span>
#include <type_traits>

namespace brimtal::session {

// `Tab` is tab::Tab or const tab::Tab; the windows are as constant as the tabs.
template <typename Tab>
using WindowOf = std::conditional_t<std::is_const_v<Tab>, const windows::Window, windows::Window>;

template <typename Tab> class TabIterator : public brimtal_base::walk::Steps<TabIterator<Tab>> {
public:
    using value_type = std::remove_const_t<Tab>;
    using difference_type = std::ptrdiff_t;

    TabIterator() = default;
    TabIterator(std::span<Tab> active, std::span<WindowOf<Tab>> others, std::uint32_t active_number)
        : m_active(active)
        , m_others(others)
        , m_active_number(active_number)
    {
        skip_empty_windows();
    }

    using brimtal_base::walk::Steps<TabIterator>::operator++;
    Tab& operator*() const { return tabs_of(m_window)[m_tab]; }
    Tab* operator->() const { return &**this; }
    TabIterator& operator++()
    {
        ++m_tab;
        skip_empty_windows();
        return *this;
    }
    friend bool operator==(const TabIterator& it, std::default_sentinel_t)
    {
        return it.m_window > it.m_others.size();
    }

    // The number of the window whose tab this is.
    [[nodiscard]] std::uint32_t window_number() const
    {
        return m_window == 0 ? m_active_number : m_others[m_window - 1].number;
    }

private:
    std::span<Tab> tabs_of(std::size_t window) const
    {
        return window == 0 ? m_active : std::span<Tab>(m_others[window - 1].tabs);
    }

    // Past the end of one window's tabs: on to the next window that has one.
    void skip_empty_windows()
    {
        while (m_window <= m_others.size() && m_tab >= tabs_of(m_window).size()) {
            ++m_window;
            m_tab = 0;
        }
    }

    std::span<Tab> m_active {};
    std::span<WindowOf<Tab>> m_others {};
    std::uint32_t m_active_number = 0;
    std::size_t m_window = 0; // 0 the active window, n the parked window n - 1
    std::size_t m_tab = 0;
};

template <typename Tab> class TabWalk : public brimtal_base::walk::Walk<TabIterator<Tab>> {
public:
    TabWalk(std::span<Tab> active, std::span<WindowOf<Tab>> others, std::uint32_t active_number = 0)
        : brimtal_base::walk::Walk<TabIterator<Tab>>(TabIterator<Tab>(active, others, active_number))
    {
    }
};

// Each window's active tab: the active window's first, then each parked
// window's, in the session's order.
template <typename Tab> class ActiveTabIterator : public brimtal_base::walk::Steps<ActiveTabIterator<Tab>> {
public:
    using value_type = std::remove_const_t<Tab>;
    using difference_type = std::ptrdiff_t;

    ActiveTabIterator() = default;
    ActiveTabIterator(Tab* active, std::span<WindowOf<Tab>> others)
        : m_active(active)
        , m_others(others)
    {
        if (m_active == nullptr) skip_windows_without_tabs();
    }

    using brimtal_base::walk::Steps<ActiveTabIterator>::operator++;
    Tab& operator*() const { return m_window == 0 ? *m_active : active_of(m_others[m_window - 1]); }
    Tab* operator->() const { return &**this; }
    ActiveTabIterator& operator++()
    {
        ++m_window;
        skip_windows_without_tabs();
        return *this;
    }
    friend bool operator==(const ActiveTabIterator& it, std::default_sentinel_t)
    {
        return it.m_window > it.m_others.size();
    }

private:
    static Tab& active_of(WindowOf<Tab>& window) { return window.tabs[window.active]; }
    static bool has_active(const WindowOf<Tab>& window) { return window.active < window.tabs.size(); }

    void skip_windows_without_tabs()
    {
        if (m_window == 0) ++m_window;
        while (m_window <= m_others.size() && !has_active(m_others[m_window - 1]))
            ++m_window;
    }

    Tab* m_active = nullptr;
    std::span<WindowOf<Tab>> m_others {};
    std::size_t m_window = 0; // 0 the active window, n the parked window n - 1
};

template <typename Tab> using ActiveTabWalk = brimtal_base::walk::Walk<ActiveTabIterator<Tab>>;

[[nodiscard]] inline TabWalk<tab::Tab> every_tab(Session& session)
{
    return { session.tabs, session.windows, session.window };
}

[[nodiscard]] inline TabWalk<const tab::Tab> every_tab(const Session& session)
{
    return { session.tabs, session.windows, session.window };
}

[[nodiscard]] inline ActiveTabWalk<tab::Tab> every_active_tab(Session& session)
{
    return ActiveTabWalk<tab::Tab>({ session.active_tab(), session.windows });
}

[[nodiscard]] inline ActiveTabWalk<const tab::Tab> every_active_tab(const Session& session)
{
    return ActiveTabWalk<const tab::Tab>({ session.active_tab(), session.windows });
}

} // namespace brimtal::session

// Its iterators hold the session's vectors, not the walk: one outlives the
// walk it came from.
template <typename Tab>
inline constexpr bool std::ranges::enable_borrowed_range<brimtal::session::TabWalk<Tab>> = true;
