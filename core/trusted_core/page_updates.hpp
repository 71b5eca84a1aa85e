// The interface hears of what the children report at the pace it is sent
// the pages' images: of each thing (a page's change, its sub-page titles,
// a channel's page list, ...) at most once in each pacing window of 20 ms.
// A report within the window that already told its thing is held, one per
// thing, and told when the window ends. What is told is built then from
// the core's state, never kept from the report: the newest state is always
// told, and a report held behind another of its thing costs nothing more.
// A child may rightly report as often as it likes, and a core that passed
// every report on filled the interface's input faster than the window
// could read it, until the run ended. A child that reports many things in
// turn (a page's sub-page titles, then the next page's, ...) is bounded
// too: what the reports tell the interface spends an allowance of bytes
// that grows back at the images' pace, and once it is spent every report
// waits, held, till it has grown back; those that waited longest go first.
// Owned by the main loop, and one of the core's timers
// (`Core::next_deadline`, `Core::tick`).
#pragma once

#include "brimtal_base/page.hpp"
#include "core/frames/frames.hpp"

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brimtal::trusted_core {

struct Core;

namespace page_updates {

using Clock = std::chrono::steady_clock;
using brimtal_base::page::PageKey;

// The window's length: the images' pacing.
inline constexpr Clock::duration PACING = frames::PACING;
// What the reports may tell the interface in each window, and what each
// telling costs beyond the bytes it writes (the interface's work on a
// message of its own): at most 128 tellings a window, or 3.2 MB a second.
// A child reporting one thing never comes near it; one reporting the 800
// pages of a channel in turn, as fast as its pipe takes them, made the
// window fall seconds behind without it.
inline constexpr std::int64_t ALLOWANCE_BYTES = 64 * 1024;
inline constexpr std::size_t TELLING_BYTES = 512;

// What a child's report makes the core tell the interface. The first
// kinds are told to the window that shows the report's channel, the last
// four to the active window or to every window.
enum class Kind : std::uint8_t {
    PageChanged,  // a decoder's page change (channel, page), while shown
    Subpages,     // a page's sub-page titles (channel, page), while shown
    PageLinks,    // a page's links (channel, page)
    Controls,     // the page controls, after a report of the channel
    ChannelList,  // a fetcher's page list with the sub-page titles, while shown
    Aliases,      // a channel's aliases, while shown, and its pages' links
    ChannelStrip, // the strip of a tab that shows the channel, while shown
    Typing,       // the state of typing into the target page, after a report of the channel
    Notice,       // the active window's strip with its notice
    Sounding,     // the sounding channels, to every window
    Phone,        // the phone panel
    Update,       // the update panel
};

// One thing to tell; channel and page are 0 where the kind has none.
struct Change {
    Kind kind = Kind::PageChanged;
    std::uint32_t channel = 0;
    std::uint16_t page = 0;
    friend bool operator==(const Change&, const Change&) = default;
    friend auto operator<=>(const Change&, const Change&) = default;
};

template <typename Key = PageKey> class Pacing {
public:
    // True when the thing is told now; false when it is held (or already
    // was) for the end of the window.
    [[nodiscard]] bool accept(Key key, Clock::time_point now);
    // Holds the thing for the end of the window, told in it or not.
    void hold(Key key, Clock::time_point now);
    // Whether anything is held.
    [[nodiscard]] bool holding() const { return !m_held.empty(); }
    // Once the window has ended, the held things, told now: those held
    // again first, in their order, then the others in key order; a new
    // window starts with them. Empty before then. The list is the pacing's
    // own, valid until its next call.
    [[nodiscard]] const std::vector<Key>& due(Clock::time_point now);
    // Things of the list `due` gave that were not told after all: held
    // again, first in line at the end of the new window.
    void hold_again(std::span<const Key> keys);
    // When the held things are due; none while none is held.
    [[nodiscard]] std::optional<Clock::time_point> next_due() const;

    // Whether some of the allowance is left at `now`: it grows back by
    // ALLOWANCE_BYTES in each whole PACING, to that at most.
    [[nodiscard]] bool may_tell(Clock::time_point now);
    // A telling wrote `bytes`: the allowance may go below nothing, and the
    // tellings then wait till it has grown back.
    void spend(std::size_t bytes);

private:
    // The keys told in the window that ends at m_window_end, and those held
    // for its end, each sorted. Both are emptied as windows pass, so that
    // they hold no more than the things of one window, and keep their room:
    // a thing told or held allocates nothing once the busiest window so
    // far has been seen.
    std::vector<Key> m_told;
    std::vector<Key> m_held;
    std::vector<Key> m_again; // of those held, the ones held again, in their order
    Clock::time_point m_window_end {};
    std::vector<Key> m_due; // its room kept from one window to the next
    std::int64_t m_allowance = ALLOWANCE_BYTES;
    Clock::time_point m_grown {}; // the allowance grew back for the windows up to this

    // A window starts when one has ended with nothing held.
    void start_if_idle(Clock::time_point now);
};

extern template class Pacing<PageKey>;
extern template class Pacing<Change>;

} // namespace page_updates

// Tells the interface what the child's report changed, now when its thing
// was not told in this window (nothing waits and the allowance is not
// spent), else when the window ends or later. Called while the
// window that shows the report's channel is active; `shown`: that window
// shows the channel. An error text (the interface cannot be written to)
// ends the main loop.
[[nodiscard]] std::expected<void, std::string> tell_paced(
    Core& core, page_updates::Change change, bool shown);

// Tells the interface the held things that are due at `now` (the core's
// clock), each to the window that shows its channel, built from the core's
// state then, while the allowance lasts; an error text ends the main loop.
// Run by `Core::tick`.
[[nodiscard]] std::expected<void, std::string> send_due_page_updates(
    Core& core, std::chrono::steady_clock::time_point now);

} // namespace brimtal::trusted_core
