// What the core keeps of one window's view (the frame pacing of its page
// images and the pages it shows: the active window's lives in the Core,
// every other window's is parked under its number) and the page controls
// last sent to the interface.
#pragma once

#include "brimtal_base/walk.hpp"
#include "core/frames/frames.hpp"
#include "core/trusted_core/page_view.hpp"

#include <array>
#include <cstdint>
#include <iterator>
#include <map>

namespace brimtal::trusted_core {

struct ViewState {
    frames::Frames frames {};
    VisiblePages visible {};
};

// One window's pacing of its page images.
struct WindowFrames {
    std::uint32_t window = 0;
    const frames::Frames& frames;
};

// A walk over each window's frames: the active window's (which the core
// holds), then each parked window's, by number.
class WindowFramesIterator : public brimtal_base::walk::Steps<WindowFramesIterator> {
public:
    using Parked = std::map<std::uint32_t, ViewState>;
    using value_type = WindowFrames;
    using difference_type = std::ptrdiff_t;

    WindowFramesIterator() = default;
    WindowFramesIterator(std::uint32_t active_window, const frames::Frames* active, const Parked* parked)
        : m_active_window(active_window)
        , m_active(active)
        , m_parked(parked)
        , m_next(parked->begin())
    {
    }

    using brimtal_base::walk::Steps<WindowFramesIterator>::operator++;
    WindowFrames operator*() const
    {
        if (m_active != nullptr) return { m_active_window, *m_active };
        return { m_next->first, m_next->second.frames };
    }
    WindowFramesIterator& operator++()
    {
        if (m_active != nullptr)
            m_active = nullptr;
        else
            ++m_next;
        return *this;
    }
    friend bool operator==(const WindowFramesIterator& it, std::default_sentinel_t)
    {
        return it.m_active == nullptr && it.m_next == it.m_parked->end();
    }

private:
    std::uint32_t m_active_window = 0;
    const frames::Frames* m_active = nullptr; // none once it was walked
    const Parked* m_parked = nullptr;
    Parked::const_iterator m_next {};
};

using WindowFramesWalk = brimtal_base::walk::Walk<WindowFramesIterator>;

[[nodiscard]] inline WindowFramesWalk every_window_frames(
    std::uint32_t active_window, const frames::Frames& active, const std::map<std::uint32_t, ViewState>& parked)
{
    return WindowFramesWalk({ active_window, &active, &parked });
}

// The page controls of the page in view, as last sent to the interface.
struct ControlsRecord {
    std::uint16_t shown = 2; // 1 a decoder view is active, 0 none, 2 nothing sent yet
    std::uint16_t page = 0;
    std::uint8_t chosen_known = 0;
    std::uint8_t chosen_index = 0;
    std::uint16_t subcode_shown = 0;
    std::array<bool, 5> fastext {}; // red, green, yellow, cyan, index
    std::array<bool, 3> flags {};   // reveal, hold, mix
    std::uint8_t count = 0;         // sub-pages listed, at most 64
};

// Equal as the interface sees them: the page counts only when both are
// shown, the chosen index only when both know one.
[[nodiscard]] bool same_controls(const ControlsRecord& a, const ControlsRecord& b);

} // namespace brimtal::trusted_core
