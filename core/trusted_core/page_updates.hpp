// The interface hears of a page's change at the pace it is sent the page's
// images: at most once per page in each pacing window of 20 ms. A change
// within the window that already told the page is held, one per page, and
// told when the window ends; the interface only marks the page changed, so
// nothing is lost. A decoder may rightly report a page's change as often as
// it likes, and a core that passed every one on filled the interface's
// input faster than the window could read it. Owned by the main loop.
#pragma once

#include "brimtal_base/page.hpp"
#include "core/frames/frames.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace brimtal::trusted_core {

struct Core;

namespace page_updates {

using Clock = std::chrono::steady_clock;
using brimtal_base::page::PageKey;

// The window's length: the images' pacing.
inline constexpr Clock::duration PACING = frames::PACING;

class Pacing {
public:
    // True when the change goes to the interface now; false when it is
    // held (or already was) for the end of the window.
    [[nodiscard]] bool accept(PageKey key, Clock::time_point now);
    // Once the window has ended, the held changes in page-key order, told
    // now: a new window starts with them. Empty before then. The list is
    // the pacing's own, valid until its next call.
    [[nodiscard]] const std::vector<PageKey>& due(Clock::time_point now);
    // When the held changes are due; none while none is held.
    [[nodiscard]] std::optional<Clock::time_point> next_due() const;

private:
    // The keys told in the window that ends at m_window_end, and those held
    // for its end, each sorted. Both are emptied as windows pass, so that
    // they hold no more than the pages of one window, and keep their room:
    // a change told or held allocates nothing once the busiest window so
    // far has been seen.
    std::vector<PageKey> m_told;
    std::vector<PageKey> m_held;
    Clock::time_point m_window_end {};
    std::vector<PageKey> m_due; // its room kept from one window to the next
};

} // namespace page_updates

// Tells the interface the held page changes that are due, each to the
// window that shows its channel, while it still shows it; an error text
// (the interface cannot be written to) ends the main loop.
[[nodiscard]] std::expected<void, std::string> send_due_page_updates(Core& core);

} // namespace brimtal::trusted_core
