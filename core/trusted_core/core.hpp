// The trusted core's one record: everything that outlives a message, owned
// by the run and touched only by the main thread, with the operations the
// main loop runs on it: handling one event, the timers, and handing the
// turn's messages to the children.
#pragma once

#include "confine/broker/client.hpp"
#include "core/console.hpp"
#include "core/cookies/store.hpp"
#include "core/frames/frames.hpp"
#include "core/hearing.hpp"
#include "core/history/history.hpp"
#include "core/input_trace.hpp"
#include "core/links/links.hpp"
#include "core/pipes/outbox.hpp"
#include "core/session/session.hpp"
#include "core/settings/settings.hpp"
#include "core/sleep.hpp"
#include "core/trusted_core/channel_lifecycle.hpp"
#include "core/trusted_core/children.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/cookies_page.hpp"
#include "core/trusted_core/events.hpp"
#include "core/trusted_core/kept_files.hpp"
#include "core/trusted_core/library_state.hpp"
#include "core/trusted_core/page_updates.hpp"
#include "core/trusted_core/page_view.hpp"
#include "core/trusted_core/read_packets.hpp"
#include "core/trusted_core/refusals.hpp"
#include "core/trusted_core/telling.hpp"
#include "core/trusted_core/update_status.hpp"
#include "core/trusted_core/view_state.hpp"
#include "core/typing.hpp"
#include "interface_types/session.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/interface/to_interface.hpp"
#include "protocol/sound.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace brimtal::trusted_core {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
// The monotonic clock the core reads; tests give their own.
using NowFunction = Instant (*)();


// The 200 ms tick.
inline constexpr std::chrono::milliseconds TICK_PERIOD { 200 };

// Once the interface's output has ended, its messages still waiting are
// handled for this long, then left: what a person did just before quitting
// (a tab closed, a bookmark made) still counts, while an interface that
// flooded the core with costly requests before its end cannot hold the
// quit back for as long as they would take (a full history's search is
// some 5 ms, and a pipe and a budget hold tens of thousands of them).
inline constexpr std::chrono::milliseconds QUIT_GRACE { 500 };

// A window geometry report waiting for its due time.
struct PendingGeometry {
    std::uint32_t window = 0;
    interface_types::session::WindowGeometry geometry {};
    Instant due {};
};

// A notice shown in the address strip until it expires.
struct StripNotice {
    std::string text;
    Instant expiry {};
    // The notice refuses the text just typed in the address field: the
    // strip that answers it says so once, and the field keeps the text.
    bool refuses_typed = false;
};

// A phone keyboard told to stop, killed at its deadline when still running.
struct StoppingKeyboard {
    ProcessHelper helper;
    std::uint64_t id = 0;
    Instant deadline {};
};

// The phone keyboard's link: the relay in its slot, the serial of the last
// one started, one closed and given its grace, and what the phone panel
// shows: the relay's QR code and PIN, the state it last reported (0 to 6)
// and that report's second byte.
struct KeyboardLink {
    std::optional<ProcessHelper> keyboard {};
    std::uint64_t keyboard_serial = 0;
    std::optional<StoppingKeyboard> stopping_keyboard {};
    std::optional<protocol::interface::panels::QrCode> phone_qr {};
    std::optional<std::string> phone_pin {};
    std::uint8_t phone_state = 0;
    std::uint8_t phone_flags = 0;
};

// One item of the sound lists the hearing model produces: a command for
// the sound helper, or a message for one channel's decoder.
using SoundOutput = std::variant<protocol::sound::Audio, hearing::ForDecoder>;

// A handler's result: keep running or not, or a fatal error text that ends
// the main loop.
using Handled = std::expected<bool, std::string>;
// The result of handling one request of the interface: keep running
// (true), stop the core (false: only when the last window was closed), or
// a fatal error text that ends the main loop.
using RequestOutcome = Handled;

// The core tells, through the one narrow way its rules take, what the
// user and the log are to hear (telling.hpp).
struct Core final : Telling {
    // Clocks and console.
    NowFunction clock = &Clock::now;
    console::Console console {};
    RefusalLog refusals {}; // the lines a request can bring about again and again, limited
    Instant started {};
    Instant tick_due {};
    Instant periodic_due {};
    Instant busy_check_due {}; // the next look at the decoders' busy time

    // Interface.
    std::unique_ptr<outbox::Outbox> interface_outbox;
    std::uint32_t announced_window = 1;
    std::set<std::uint32_t> pending_windows {};
    bool unknown_window = false;
    bool interface_ended = false; // the interface's reader reported the end of its output
    // When the interface's reader told of the end of its output ahead of
    // its messages still waiting, and how many of those were left
    // unhandled once QUIT_GRACE had passed since.
    std::optional<Instant> interface_quit {};
    std::uint64_t left_after_quit = 0;
    std::optional<StripNotice> strip_notice {};

    // Session and windows.
    session::Session session {};
    // The session file's text as last written, and the session's change
    // count it stands for (none before the first keeping).
    std::string kept_session {};
    std::optional<std::uint64_t> kept_session_changes {};
    frames::Frames frames {};
    // What the children's reports changed, told to the interface at the pace
    // of the images.
    page_updates::Pacing<page_updates::Change> page_updates {};
    std::optional<PendingGeometry> pending_geometry {};
    links::Links links {};
    typing::Typing typing {};
    hearing::Hearing hearing {};
    sleep::Sleep sleep {};
    std::optional<input_trace::InputTrace> input_trace {}; // on with "--input-trace"
    // The sub-page lists the decoders reported, the page the interface
    // shows, the view last sent to a decoder, a sub-page chosen for a page
    // not yet shown, and the active window's visible pages (parked with its
    // frames).
    SubpageLists subpage_lists {};
    ShownPage shown_page {};
    DecoderView decoder_view {};
    std::optional<PendingView> pending_view {};
    VisiblePages visible_pages {};
    std::map<std::uint32_t, ViewState> parked_views {}; // of every other window, by number

    // Channels and children.
    ChannelLifecycle channels {};
    // The packets of each local recording, read as they are fed, for the console.
    std::map<std::uint32_t, ReadPackets> read_packets {};
    ControlsRecord sent_controls {};
    std::set<std::string> cookie_notices {};
    std::optional<ProcessHelper> sound {};
    KeyboardLink keyboard_link {};
    UpdateStatus update {};
    std::shared_ptr<Broker> broker; // none only in tests: such a core starts nothing
    EventSender events;
    std::vector<std::string> allowed_local {};

    // Stores and settings.
    settings::Settings settings {};
    std::optional<std::filesystem::path> settings_folder {};
    std::optional<std::string> settings_message {};
    history::History history {};
    // The kept files whose last save failed: saved again at their next
    // change and at the end, and told to the user only once.
    std::set<KeptFile> failed_saves {};
    cookies::Store cookies {};
    CookieKeeping cookie_keeping {}; // the cookie file's key, its state and the cookies page

    // Library pages.
    LibraryState library {};

    // Made only by `make`. Moving and destroying touch every field, which
    // cost each file that did so seconds of compile time: they are compiled
    // once, in core.cpp.
    explicit Core(EventSender sender);
    Core(Core&&);
    ~Core();

    // A new core: every other field empty, the tick due now and the sweep
    // in 60 s (`new` is a keyword of the language).
    [[nodiscard]] static Core make(session::Session session, std::vector<std::string> allowed_local,
        settings::Settings settings, std::optional<std::filesystem::path> settings_folder, EventSender events,
        std::unique_ptr<outbox::Outbox> interface_outbox, std::shared_ptr<Broker> broker,
        NowFunction clock = &Clock::now);

    // Back to what `make` gives with these values, keeping the broker, the
    // event sender, the allowed local paths and the clock, and the rooms
    // worth keeping: the session's tab storage (`session` is copied into
    // it), the cookie jars (emptied) and the frame encoder's. Children in
    // the tables are dropped, never stopped: a reset core is one of tests.
    void reset(const session::Session& session, settings::Settings settings,
        std::optional<std::filesystem::path> settings_folder, std::unique_ptr<outbox::Outbox> interface_outbox);

    [[nodiscard]] Instant now() const { return clock(); }
    // Whole milliseconds since the core was made, saturating.
    [[nodiscard]] std::uint64_t elapsed_ms() const;
    // What its rules tell.
    void report(std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text) override;
    void report_limited(
        Refusal kind, std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text) override;
    void log(std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text) override;
    [[nodiscard]] Done show_notice(std::string_view text) override;
    // The notice in the address strip for a while, the strip not sent.
    void note_notice(std::string_view text);
    [[nodiscard]] Done show_tab_notice(std::uint32_t channel, std::string_view notice) override;
    [[nodiscard]] Done to_window(const ToInterface& message) override { return send_to_window(message); }

    // One event; stale helper messages are dropped.
    [[nodiscard]] Handled handle(CoreEvent event);
    // The earliest instant a timer is due (the held changes for the
    // interface among them); the sweep is always pending.
    [[nodiscard]] Instant next_deadline() const;
    // Runs every timer that is due, the held changes for the interface
    // first.
    [[nodiscard]] Done tick();

    // One message into the interface's outbox, with no window prefix.
    [[nodiscard]] Done send_to_interface(const ToInterface& message);
    // One message about the active window's content; the window is
    // announced first when the interface was last told another.
    [[nodiscard]] Done send_to_window(const ToInterface& message);
    // Each item to its decoder or, when there is one, the sound helper.
    void deliver_sound(std::span<SoundOutput> outputs);
};

// A channel whose decoder could not start: the text goes to standard error
// and the console with the channel, and the channel is given up until it
// is reloaded. The run goes on.
void channel_start_failed(
    ChannelLifecycle& channels, Telling& telling, std::uint32_t channel, std::string_view text);

// The remote-control panel's place as the interface is told it.
[[nodiscard]] ToInterface::Remote remote_message(const settings::RemotePlace& remote);
// The active window's whole state, to the interface.
[[nodiscard]] Done send_window_state(Core& core);
// Hands every outbox's messages to its writer, replaces decoders that
// stopped reading, drops a sound helper that did, and reopens channels.
[[nodiscard]] Done flush_outboxes(Core& core);
// What follows every event and every time-out of the main loop's wait:
// the timers that are due, then every outbox handed to its writer. The
// loop's turn, which the fuzz target and the benchmarks run as it is.
[[nodiscard]] Done end_turn(Core& core);
// Waits for events and handles them until the run ends: the end reason, an
// error text or none.
[[nodiscard]] std::optional<std::string> run_loop(Core& core, EventReceiver& events);
// Stores what is pending, stops every child and tells the interface to end.
void finish(Core core);

// The sound helper: started once, in the core's sound slot, under the
// settings' sound switch and volume; when it cannot start, the strip's
// notice says so.
void start_sound(Core& core);
// Its report of the sounding sources: to the sleep model, and to every
// window (the session's window selected for each, then the active one again).
[[nodiscard]] Done on_sound(
    sleep::Sleep& sleep, session::Session& session, Telling& telling, std::span<const std::uint32_t> sources);
// The sounding channels as the sleep model holds them now, to every window alike.
[[nodiscard]] Done send_sounding(const sleep::Sleep& sleep, session::Session& session, Telling& telling);
// Drops the sound helper in the slot and its outbox, then kills and waits for it.
void drop_sound(std::optional<ProcessHelper>& sound);
// The notice that tells the user there is no sound, shown once: when the
// sound helper cannot start or ends. It waits for the next strip when no
// window is there yet.
inline constexpr std::string_view NO_SOUND_NOTICE = "No sound: the audio output cannot be used";
[[nodiscard]] Done tell_no_sound(Telling& telling);

} // namespace brimtal::trusted_core
