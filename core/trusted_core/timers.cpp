#include "core/trusted_core/timers.hpp"

#include "brimtal_base/try.hpp"
#include "brimtal_formats/detect/known.hpp"
#include "core/session/every_tab.hpp"
#include "core/trusted_core/channel_starts.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/decoder_watch.hpp"
#include "core/trusted_core/session_keeping.hpp"
#include "core/trusted_core/updater_link.hpp"
#include "core/trusted_core/updates.hpp"
#include "core/trusted_core/windows.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace brimtal::trusted_core {

namespace {

std::uint64_t total(const OnTheirWay& bytes)
{
    return bytes.pending + bytes.queued;
}

std::uint64_t total(const std::optional<OnTheirWay>& bytes)
{
    return bytes ? total(*bytes) : 0;
}

// What is still on its way to a channel's decoder through its outbox; none
// without one.
std::optional<OnTheirWay> on_their_way(ChannelLifecycle& channels, std::uint32_t channel)
{
    const DecoderHelper* decoder = channels.decoder(channel);
    if (decoder == nullptr || !decoder->outbox) return std::nullopt;
    return OnTheirWay { .pending = decoder->outbox->pending_bytes(),
        .queued = decoder->outbox->queued_bytes(),
        .started = decoder->started };
}

// A local source with bytes or its end still to feed.
bool source_pending(const LocalSource& source)
{
    return source.position < source.bytes.size() || !source.end_sent;
}

bool tab_to_feed(const ChannelLifecycle& channels, const session::tab::Tab& tab)
{
    return channels.has_decoder(tab.record.number) && source_pending(tab.record.source);
}

// A local source nothing of which has gone to its decoder yet.
bool source_untouched(const LocalSource& source)
{
    return source.position == 0 && !source.end_sent;
}

bool tab_waits_first_piece(const ChannelLifecycle& channels, const session::tab::Tab& tab)
{
    return channels.has_decoder(tab.record.number) && source_untouched(tab.record.source);
}

// Whether any tab, the active window's or a parked one's, passes the test.
template <typename Test>
bool any_tab(const session::Session& session, const ChannelLifecycle& channels, Test test)
{
    return std::ranges::any_of(
        session::every_tab(session), [&](const session::tab::Tab& tab) { return test(channels, tab); });
}

// Some tab's decoder has started and waits for its source's first piece.
bool first_piece_waiting(const session::Session& session, const ChannelLifecycle& channels)
{
    return any_tab(session, channels, tab_waits_first_piece);
}

// There is 200 ms work: a source to feed, typing waiting, or the console shown.
bool tick_work(const session::Session& session, const ChannelLifecycle& channels,
    const typing::Typing& typing, const console::Console& console)
{
    return any_source_to_feed(session, channels) || typing.waiting() || console.shown();
}

// The page a channel opened without one shows first.
constexpr std::uint16_t OPENING_PAGE = 0x100;

// The page the tab opens at: its address's, or the opening page.
std::uint16_t first_page(const session::tab::Tab& tab)
{
    const session::tab::Entry* entry = tab.current_entry();
    return entry && entry->address.page ? *entry->address.page : OPENING_PAGE;
}

// A recorded container catches up to the tab's first page: until that page
// has arrived, or the pieces reached CATCH_UP_LIMIT_TICKS of the
// broadcast, each piece brings CATCH_UP_PIECE_TICKS of it and at least
// CATCH_UP_PIECE_BYTES. Once over, the catch-up does not come back.
bool catching_up(const session::tab::Tab& tab)
{
    const LocalSource& source = tab.record.source;
    if (!source.clock || source.caught_up || source.reached_ticks >= CATCH_UP_LIMIT_TICKS) return false;
    const auto index = interface_types::channel::page_index(first_page(tab));
    return index && *index < tab.record.arrivals.size() && tab.record.arrivals[*index] == 0;
}

// The first piece of a source: its format, as the launcher found it, gives
// a recorded container its clock and the console its packet reader.
void start_source(
    std::map<std::uint32_t, ReadPackets>& read_packets, std::uint32_t channel, LocalSource& source)
{
    const auto format = brimtal_formats::detect::known::of_stream(source.bytes);
    source.clock = format ? brimtal_formats::broadcast_clock::of_format(*format) : std::nullopt;
    if (format)
        read_packets.insert_or_assign(channel, read_packets_of(*format));
    else
        read_packets.erase(channel);
}

// How many bytes the next piece of the tab's source holds: FEED_PIECE_BYTES,
// or for a recorded container as far as its broadcast reaches a tick
// after the last piece's time (more while it catches up), whichever is
// more.
std::size_t piece_bytes(session::tab::Tab& tab)
{
    LocalSource& source = tab.record.source;
    const std::size_t left = source.bytes.size() - source.position;
    std::size_t size = std::min(FEED_PIECE_BYTES, left);
    // The first piece carries what format detection decides on, so that
    // the decoder reads from it at once instead of holding the pieces until
    // its detection window fills; a shorter source is decided at its end.
    if (source.position == 0 && left >= FIRST_PIECE_BYTES) size = FIRST_PIECE_BYTES;
    if (!source.clock) return size;
    const bool catching = catching_up(tab);
    source.caught_up = !catching;
    if (catching) size = std::min(std::max(size, CATCH_UP_PIECE_BYTES), left);
    source.reached_ticks += catching ? CATCH_UP_PIECE_TICKS : FEED_PIECE_CLOCK_TICKS;
    const std::size_t reached
        = brimtal_formats::broadcast_clock::reach(*source.clock, source.bytes, source.reached_ticks);
    if (reached > source.position) size = std::max(size, std::min(reached - source.position, left));
    return size;
}

// Lists and counts, on the channel's console at `ms`, the packets of the
// piece just fed (or of the recording's end).
void count_packets(std::map<std::uint32_t, ReadPackets>& read_packets, console::Console& console,
    std::uint64_t ms, std::uint32_t channel, std::span<const std::uint8_t> piece, Ending ending)
{
    const auto found = read_packets.find(channel);
    if (found == read_packets.end()) return;
    const std::span<const std::uint8_t> packets = packets_of_piece(found->second, piece, ending);
    if (packets.empty()) return;
    console.received(channel, console::Delivery::Read, true, packets);
    console.packets(channel, ms, console::Delivery::Read, packets);
}

// The next piece of the tab's local source, in messages of at most
// FEED_MESSAGE_BYTES, or its end; nothing when it has nothing left.
void next_piece(Core& core, session::tab::Tab& tab,
    std::vector<std::pair<std::uint32_t, protocol::decoder::ToDecoder>>& queued)
{
    LocalSource& source = tab.record.source;
    const std::uint32_t channel = tab.record.number;
    if (source.position < source.bytes.size()) {
        if (source.pieces == 0 && source.position == 0) start_source(core.read_packets, channel, source);
        const std::size_t start = source.position;
        const std::size_t end = start + piece_bytes(tab);
        // The first piece and the pieces of a catch-up come faster than the
        // broadcast: the decoder may be busy with them for a while.
        if (start == 0 || (source.clock && !source.caught_up)) restart_busy_watch(core.channels, channel);
        ++source.pieces;
        while (source.position < end) {
            const std::size_t size = std::min(FEED_MESSAGE_BYTES, end - source.position);
            const auto from = source.bytes.begin() + static_cast<std::ptrdiff_t>(source.position);
            source.position += size;
            queued.emplace_back(channel,
                protocol::decoder::to::Data { std::vector<std::uint8_t>(
                    from, from + static_cast<std::ptrdiff_t>(size)) });
        }
        count_packets(core.read_packets, core.console, core.elapsed_ms(), channel,
            std::span(source.bytes).subspan(start, end - start), Ending::Goes);
        return;
    }
    if (source.end_sent) return;
    source.end_sent = true;
    source.end_check_at = later(core.now(), END_CHECK_DELAY);
    // What the first look measures the decoder's reading against.
    source.end_look = { .on_their_way = total(on_their_way(core.channels, channel)) };
    queued.emplace_back(channel, protocol::decoder::to::End {});
    count_packets(core.read_packets, core.console, core.elapsed_ms(), channel, {}, Ending::Ended);
}

enum class Pieces : std::uint8_t { Every, FirstOnly };

// One piece for every tab whose channel has a decoder and a local source
// (or, for FirstOnly, only for those that have had nothing yet): the active
// window's tabs, then the parked windows' in the session's order.
void feed_local_sources(Core& core, Pieces pieces)
{
    std::vector<std::pair<std::uint32_t, protocol::decoder::ToDecoder>> queued;
    for (session::tab::Tab& tab : session::every_tab(core.session)) {
        if (!core.channels.has_decoder(tab.record.number)) continue;
        if (pieces == Pieces::FirstOnly && !source_untouched(tab.record.source)) continue;
        next_piece(core, tab, queued);
    }
    for (auto& [channel, message] : queued)
        feed_decoder(core.channels, core.sleep, channel, std::move(message));
}

// The page the tab's current entry names when the tab's channel has not
// listed nor sent it: a page its view waits for.
std::optional<std::uint16_t> awaited_in_vain(const session::tab::Tab& tab)
{
    const session::tab::Entry* entry = tab.current_entry();
    if (!entry || !entry->address.page || has_page(tab.record, *entry->address.page)) return std::nullopt;
    return entry->address.page;
}

// The due page images of every window with some, each window made active
// while its images go; the first failed send drops the rest.
Done send_due_frames(Core& core, Instant now)
{
    const std::uint32_t noted = core.session.window;
    const std::vector<std::uint32_t> windows
        = windows_with_due_frames(noted, core.frames, core.parked_views, now);
    Done sent {};
    for (const std::uint32_t window : windows) {
        (void)select_window(core.session, core.parked_views, core.frames, core.visible_pages, window);
        for (frames::Outgoing& image : core.frames.due(now)) {
            if (!sent) continue;
            sent = send_frame(core, image.key.channel, image.key.page, image.version, std::move(image.bytes));
        }
    }
    (void)select_window(core.session, core.parked_views, core.frames, core.visible_pages, noted);
    if (!sent) return sent;
    return send_controls(core.sent_controls, core, core.decoder_view, core.subpage_lists, core.links);
}

// Stores a geometry that fell due as its window's (a window closed since
// is not there any more) and keeps the session.
void store_geometry(Core& core, const PendingGeometry& pending)
{
    const std::uint32_t noted = core.session.window;
    if (select_window(core.session, core.parked_views, core.frames, core.visible_pages, pending.window)) {
        if (core.session.geometry != pending.geometry) core.session.note_change();
        core.session.geometry = pending.geometry;
        (void)select_window(core.session, core.parked_views, core.frames, core.visible_pages, noted);
    }
    keep_session(
        core.kept_session, core.kept_session_changes, core.failed_saves, core, core.session, core.settings_folder);
}

} // namespace

Instant later(Instant from, Clock::duration step)
{
    return later_or_none(from, step).value_or(from);
}

std::optional<Instant> later_or_none(Instant from, Clock::duration step)
{
    if (from.time_since_epoch() > Clock::duration::max() - step) return std::nullopt;
    return from + step;
}

void feed_first_pieces(Core& core, Instant now)
{
    if (!first_piece_waiting(core.session, core.channels)) return;
    // A decoder that started between ticks has its first piece now, not up
    // to 200 ms later. The period starts again from here: no tab has its
    // next piece sooner than 200 ms after its last.
    core.tick_due = later(now, TICK_PERIOD);
    feed_local_sources(core, Pieces::FirstOnly);
}

EndLookStep next_end_look(EndLook look, std::optional<OnTheirWay> outbox)
{
    const auto judge = [&] { return EndLookStep { look, EndLookVerdict::Judge }; };
    if (!outbox || look.put_offs >= END_LOOK_MOST_PUT_OFFS) return judge();
    const std::uint64_t now_on_their_way = total(*outbox);
    // A decoder still starting (a loaded machine, a sanitizer's build) has
    // what went into its pipe still to read.
    if (!outbox->started)
        return { EndLook { .on_their_way = now_on_their_way, .put_offs = look.put_offs + 1 },
            EndLookVerdict::PutOff };
    if (now_on_their_way == 0) return judge();
    const std::uint64_t taken = look.on_their_way > outbox->queued ? look.on_their_way - outbox->queued : 0;
    // Bytes the core has not handed over yet are its own to send (it hands
    // everything over after each event): the decoder cannot have had them.
    if (outbox->pending == 0 && taken < END_LOOK_PROGRESS_BYTES) return judge();
    return { EndLook { .on_their_way = now_on_their_way, .put_offs = look.put_offs + 1 },
        EndLookVerdict::PutOff };
}

std::optional<Instant> earliest_end_check(const session::Session& session)
{
    std::optional<Instant> earliest;
    for (const session::tab::Tab& tab : session::every_tab(session)) {
        const auto& due = tab.record.source.end_check_at;
        if (due && (!earliest || *due < *earliest)) earliest = due;
    }
    return earliest;
}

Done check_ended_sources(Core& core, Instant now)
{
    bool shown_changed = false;
    const std::optional<std::uint32_t> shown = active_channel(core.session);
    std::optional<std::uint16_t> awaited;
    const auto check = [&](session::tab::Tab& tab) {
        LocalSource& source = tab.record.source;
        if (!source.end_check_at || *source.end_check_at > now) return;
        const EndLookStep step
            = next_end_look(source.end_look, on_their_way(core.channels, tab.record.number));
        source.end_look = step.look;
        if (step.verdict == EndLookVerdict::PutOff) {
            source.end_check_at = later(now, END_CHECK_DELAY);
            return;
        }
        source.end_check_at.reset();
        source.ended = true;
        if (tab.record.number == shown) awaited = awaited_in_vain(tab);
        const bool none = std::ranges::all_of(tab.record.arrivals, [](std::uint8_t a) { return a == 0; });
        if (!none || source.read_without_pages) return;
        source.read_without_pages = true;
        core.console.log(tab.record.number, ConsoleLevel::Warning, core.elapsed_ms(),
            "the recording was read to its end without a page");
        if (tab.record.number == shown) shown_changed = true;
    };
    std::ranges::for_each(session::every_tab(core.session), check);
    // The page the shown tab waits for will not come: the view says so.
    if (awaited && shown) {
        const std::string words = not_in_channel(*awaited);
        core.report(std::nullopt, ConsoleLevel::Warning, words);
        TRY(send_hyperlinks(core,
            protocol::interface::to_interface::HyperlinkUpdate {
                protocol::interface::to_interface::HyperlinkUpdate::Absent { { *shown, *awaited } } }));
    }
    if (!shown_changed) return {};
    return core.send_to_window(
        ToInterface { strip_with_notice(core.session, core.strip_notice, core.now()) });
}

bool any_source_to_feed(const session::Session& session, const ChannelLifecycle& channels)
{
    return any_tab(session, channels, tab_to_feed);
}

std::optional<Instant> earliest_frame_due(
    const frames::Frames& active, const std::map<std::uint32_t, ViewState>& parked)
{
    std::optional<Instant> earliest;
    for (const WindowFrames window : every_window_frames(0, active, parked))
        if (const auto due = window.frames.next_due(); due && (!earliest || *due < *earliest)) earliest = due;
    return earliest;
}

std::vector<std::uint32_t> windows_with_due_frames(std::uint32_t active_window, const frames::Frames& active,
    const std::map<std::uint32_t, ViewState>& parked, Instant now)
{
    std::vector<std::uint32_t> out;
    for (const WindowFrames window : every_window_frames(active_window, active, parked))
        if (const auto next = window.frames.next_due(); next && *next <= now) out.push_back(window.window);
    return out;
}

Instant Core::next_deadline() const
{
    Instant earliest = periodic_due;
    // A later candidate wins only when strictly earlier.
    const auto consider = [&](std::optional<Instant> candidate) {
        if (candidate && *candidate < earliest) earliest = *candidate;
    };
    if (tick_work(session, channels, typing, console))
        consider(first_piece_waiting(session, channels) ? now() : tick_due);
    if (strip_notice) consider(strip_notice->expiry);
    consider(earliest_end_check(session));
    if (pending_geometry) consider(pending_geometry->due);
    consider(cookie_keeping.cookies_due);
    consider(update.deadline());
    consider(earliest_frame_due(frames, parked_views));
    consider(page_updates.next_due());
    if (keyboard_link.stopping_keyboard) consider(keyboard_link.stopping_keyboard->deadline);
    if (broker && channels.decoder_count() != 0) consider(busy_check_due);
    consider(next_due(refusals));
    return earliest;
}

Done Core::tick()
{
    const Instant at = now();
    TRY(send_due_page_updates(*this, at));
    if (at >= tick_due && tick_work(session, channels, typing, console)) {
        tick_due = later(at, TICK_PERIOD);
        feed_local_sources(*this, Pieces::Every);
        TRY(deliver_typing(*this, typing.tick(static_cast<std::uint32_t>(elapsed_ms()))));
        TRY(send_console_updates(console, *this, session));
    } else {
        feed_first_pieces(*this, at);
    }
    if (strip_notice && at >= strip_notice->expiry) {
        strip_notice.reset();
        TRY(send_to_window(ToInterface { strip_with_notice(session, strip_notice, now()) }));
    }
    TRY(check_ended_sources(*this, at));
    if (at >= periodic_due) {
        periodic_due = later(at, SWEEP_PERIOD);
        TRY(start_channel(*this));
    }
    if (pending_geometry && at >= pending_geometry->due) {
        const PendingGeometry pending = *std::exchange(pending_geometry, std::nullopt);
        store_geometry(*this, pending);
    }
    if (cookie_keeping.cookies_due && at >= *cookie_keeping.cookies_due)
        keep_cookies(cookies, cookie_keeping, failed_saves, *this, settings_folder);
    if (const auto due = update.deadline(); due && at >= *due) report_healthy(update, broker.get(), at);
    if (const auto due = earliest_frame_due(frames, parked_views); due && *due <= at)
        TRY(send_due_frames(*this, at));
    if (keyboard_link.stopping_keyboard && at >= keyboard_link.stopping_keyboard->deadline) {
        StoppingKeyboard stopping = std::move(*keyboard_link.stopping_keyboard);
        keyboard_link.stopping_keyboard.reset();
        stop_helper(stopping.helper.child);
    }
    if (broker && channels.decoder_count() != 0 && at >= busy_check_due) {
        busy_check_due = later(at, BUSY_CHECK_PERIOD);
        for (const std::uint32_t channel : TRY(check_busy_decoders(channels, *this, at, launcher_busy)))
            silence_channel(*this, channel);
    }
    tell_left_out(refusals, at, *this);
    return {};
}

} // namespace brimtal::trusted_core
