// The core's timed work: what keeps the 200 ms tick alive, when the next
// paced page image is due, and which windows have images due.
#pragma once

#include "brimtal_formats/detect/scoring.hpp"
#include "core/trusted_core/core.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace brimtal::trusted_core {

// A local source reaches its decoder in pieces of at most this many bytes,
// one per tab and tick; a recorded container's piece is larger when a
// tick's time of its broadcast carries more (sent as several messages of
// at most FEED_MESSAGE_BYTES).
inline constexpr std::size_t FEED_PIECE_BYTES = 2688;
inline constexpr std::size_t FEED_MESSAGE_BYTES = 65'536;
// The first piece of a source at least this long is this long: the bytes
// the decoder's format detection decides on.
inline constexpr std::size_t FIRST_PIECE_BYTES = brimtal_formats::detect::scoring::DETECTION_BYTES;
// The broadcast time a piece brings, in ticks of the container's clock.
inline constexpr std::uint64_t FEED_PIECE_CLOCK_TICKS = brimtal_formats::broadcast_clock::TICKS_PER_SECOND / 5;
// A recorded container opens faster than its broadcast, so that its first
// page is not as far away as it was on air: until the tab's first page
// has arrived, each piece brings 5 s of the broadcast (25 times its
// pace), and at least 65,536 bytes (a container whose packets carry no
// times catches up by its bytes), for at most the first 30 s, a whole
// cycle of most services.
inline constexpr std::uint64_t CATCH_UP_PIECE_TICKS = 5 * brimtal_formats::broadcast_clock::TICKS_PER_SECOND;
inline constexpr std::size_t CATCH_UP_PIECE_BYTES = 65'536;
inline constexpr std::uint64_t CATCH_UP_LIMIT_TICKS = 30 * brimtal_formats::broadcast_clock::TICKS_PER_SECOND;

// After a local source's end went to its decoder, this long passes before
// the core looks whether any page came of it: the decoder reads the end
// after every piece before it, which takes it far less once the pieces
// are in its pipe. A look that finds them still on their way to the pipe
// (a decoder starved of a processor falls behind the pace) waits as long
// again while the decoder is still reading: the recording has not been
// read to its end until its decoder has had it.
inline constexpr Clock::duration END_CHECK_DELAY = std::chrono::seconds(2);
// Reading, for the look, is taking at least this many of the bytes on
// their way since the last look: a pipe's usual capacity in
// END_CHECK_DELAY, which a decoder that reads at all takes in far less,
// and one that trickles a few bytes to keep the look away does not.
inline constexpr std::uint64_t END_LOOK_PROGRESS_BYTES = 65'536;
// And the look is put off at most this many times after the end went
// (30 s more), however the decoder reads: a decoder that paces its reading
// to keep just ahead of the rule still hears of its recording's end, and
// the user of a page that will not come.
inline constexpr std::uint32_t END_LOOK_MOST_PUT_OFFS = 15;

// What a look at a recording's end sees of its decoder's outbox: bytes the
// core has not handed over yet, and bytes handed over and not yet in the
// pipe.
struct OnTheirWay {
    std::uint64_t pending = 0;
    std::uint64_t queued = 0;
    // The decoder has said it started: until then it has read none of what
    // went into its pipe, however little that was.
    bool started = true;
};
enum class EndLookVerdict : std::uint8_t {
    Judge,  // the recording was read to its end: look at what it gave
    PutOff, // look again END_CHECK_DELAY later
};
struct EndLookStep {
    EndLook look;
    EndLookVerdict verdict;
};
// The look at a recording's end, as `look` left the last one and the
// decoder's outbox stands now (none without a decoder): judged when the
// look was put off END_LOOK_MOST_PUT_OFFS times already; put off while the
// decoder has not said it started; judged when nothing is on its way; put
// off while the core itself still holds bytes it has not handed over, or
// when the decoder took at least END_LOOK_PROGRESS_BYTES since the last
// look; judged otherwise.
[[nodiscard]] EndLookStep next_end_look(EndLook look, std::optional<OnTheirWay> outbox);

// `from + step`, or `from` when the addition would overflow.
[[nodiscard]] Instant later(Instant from, Clock::duration step);
// `from + step`, or none when the addition would overflow.
[[nodiscard]] std::optional<Instant> later_or_none(Instant from, Clock::duration step);

// Queues the first piece of every local source whose decoder has had
// nothing yet, and starts the 200 ms period again from `now`; does nothing
// when no such source waits.
void feed_first_pieces(Core& core, Instant now);

// The earliest instant at which a local source read to its end is to be
// looked at for pages, if any.
[[nodiscard]] std::optional<Instant> earliest_end_check(const session::Session& session);
// Looks at every local source whose end check is due at `now`: one whose
// channel has no page is marked read without pages, and the active tab's
// notice is sent again when it is among them.
[[nodiscard]] Done check_ended_sources(Core& core, Instant now);

// Some tab names a channel with a decoder whose local source still has
// bytes or its end to feed.
[[nodiscard]] bool any_source_to_feed(const session::Session& session, const ChannelLifecycle& channels);
// The earliest due instant of the active window's and the parked windows'
// held page images.
[[nodiscard]] std::optional<Instant> earliest_frame_due(
    const frames::Frames& active, const std::map<std::uint32_t, ViewState>& parked);
// The windows with images due at `now`: the active one first, then the
// parked ones by number.
[[nodiscard]] std::vector<std::uint32_t> windows_with_due_frames(std::uint32_t active_window,
    const frames::Frames& active, const std::map<std::uint32_t, ViewState>& parked, Instant now);

} // namespace brimtal::trusted_core
