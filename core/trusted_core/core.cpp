/*
 * Builds the core's record, resets it in place, and turns each incoming event into a call on the
 * part it concerns. `make` fills a record from what its caller hands over, and `reset` goes back
 * through `make` so both give the same starting state. `handle` picks one branch by the event's
 * type, and that branch changes the record's own fields or passes the record on to a handler. The
 * result steers the run: true goes on, false ends it quietly, an error text ends it with that
 * text. Helper messages carry the id of their sender, so what a replaced helper still had queued
 * does not reach its successor's state.
 */
#include "core/trusted_core/core.hpp"

#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/try.hpp"
#include "core/calendar.hpp"
#include "core/trusted_core/bookmark_pages.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/dispatch.hpp"
#include "core/trusted_core/fetcher_link.hpp"
#include "core/trusted_core/keyboard_link.hpp"
#include "core/trusted_core/navigation.hpp"
#include "core/trusted_core/timers.hpp"
#include "core/trusted_core/update_notices.hpp"
#include "core/trusted_core/updater_link.hpp"

#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <memory>

namespace brimtal::trusted_core {

namespace {

using brimtal_base::Overloaded;

} // namespace

Core Core::make(session::Session session, std::vector<std::string> allowed_local, settings::Settings settings,
    std::optional<std::filesystem::path> settings_folder, EventSender events,
    std::unique_ptr<outbox::Outbox> interface_outbox, std::shared_ptr<Broker> broker, NowFunction clock)
{
    // The clock is read once, so the start, the first tick and the updater's start share the same
    // instant and `elapsed_ms` counts from it.
    const Instant now = clock();
    // The event sender goes in through the constructor, since it cannot be assigned afterwards;
    // from here on only `core.events` may be used, as the parameter has been moved from.
    Core core(std::move(events));
    core.clock = clock;
    core.started = now;
    core.tick_due = now;
    core.periodic_due = later(now, SWEEP_PERIOD);
    core.interface_outbox = std::move(interface_outbox);
    core.session = std::move(session);
    core.update.started = now;
    core.broker = std::move(broker);
    // Needs the broker and the event sender already in the record: placed above the broker's
    // assignment, it would be handed an empty pointer.
    core.cookie_keeping.ask_key = broker_key_asker(core.broker, core.events);
    core.allowed_local = std::move(allowed_local);
    core.settings = std::move(settings);
    core.settings_folder = std::move(settings_folder);
    return core;
}

Core::Core(EventSender sender)
    : events(std::move(sender))
{
}
Core::Core(Core&&) = default;
Core::~Core() = default;

// `fresh_session` must not be this core's own session, because that one is moved out before the
// copy is taken.
void Core::reset(const session::Session& fresh_session, settings::Settings fresh_settings,
    std::optional<std::filesystem::path> fresh_folder, std::unique_ptr<outbox::Outbox> fresh_outbox)
{
    // Everything to be kept is moved into locals first, since the record's fields are gone once it
    // is destroyed. Assigning over the old session, rather than replacing it, lets its storage be
    // used again.
    session::Session kept_session = std::move(session);
    kept_session = fresh_session;
    cookies::Store kept_cookies = std::move(cookies);
    // Emptied but not dropped: the contents must not survive the reset, the storage may.
    kept_cookies.reset();
    frames::Frames kept_frames = std::move(frames);
    kept_frames.clear();
    std::vector<std::string> kept_local = std::move(allowed_local);
    EventSender kept_events = std::move(events);
    std::shared_ptr<Broker> kept_broker = std::move(broker);
    const NowFunction kept_clock = clock;
    // The event sender can be moved but not assigned: the core is made anew in place.
    std::destroy_at(this);
    // The new core is complete as a temporary before it is moved into this storage, so references
    // to the core itself stay usable, while those into its old contents do not.
    std::construct_at(this,
        make(std::move(kept_session), std::move(kept_local), std::move(fresh_settings), std::move(fresh_folder),
            std::move(kept_events), std::move(fresh_outbox), std::move(kept_broker), kept_clock));
    // `make` takes neither the cookies nor the frames, so they are put back once the new record
    // stands.
    cookies = std::move(kept_cookies);
    frames = std::move(kept_frames);
}

std::uint64_t Core::elapsed_ms() const
{
    const auto since = now() - started;
    // A clock reading before the start counts as 0; cast to unsigned, a negative span would become
    // a huge number.
    if (since.count() <= 0) return 0;
    // The cast cuts towards zero: 1.9 ms after the start is told as 1.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return static_cast<std::uint64_t>(ms);
}

// Goes both to standard error and to the console, unlike `log`, which writes to the console alone.
void Core::report(std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text)
{
    fmt::print(stderr, "brimtal: {}\n", text);
    console.log(channel, level, elapsed_ms(), text);
}

void Core::report_limited(
    Refusal kind, std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text)
{
    // The core passes itself as the teller, with its refusal log and the current time, so the
    // limit on repeated lines is decided in `refused` and not by the callers.
    refused(refusals, kind, channel, level, text, now(), *this);
}

void Core::log(std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text)
{
    console.log(channel, level, elapsed_ms(), text);
}

// Takes the event by value and moves its content into the chosen branch, so a branch may take the
// message's parts without copying them.
Handled Core::handle(CoreEvent event)
{
    return std::visit(
        Overloaded {
            [&](event::Budgeted&& budgeted) -> Handled {
                // The ticket goes back to its reader's budget once the inner event is handled.
                Handled result = handle(std::move(*budgeted.event));
                // The result is held first, so the ticket is given back on an error or a stop as
                // well.
                budgeted.event.reset();
                return result;
            },
            [&](event::Decoder&& decoder) -> Handled {
                // Dropping a stale message returns true, because a late word from a replaced
                // decoder is no reason to end the run.
                if (!is_current_decoder(channels, decoder.channel, decoder.id)) return true;
                return on_decoder(*this, decoder.channel, std::move(decoder.message));
            },
            [&](event::Fetcher&& fetcher) -> Handled {
                if (!is_current_fetcher(channels, fetcher.channel, fetcher.id)) return true;
                return on_fetcher(*this, fetcher.channel, std::move(fetcher.message));
            },
            [&](event::FetcherEnded&& ended) -> Handled {
                // The id goes along unchecked here, and the handler gets it with the channel and
                // the reason.
                return on_fetcher_ended(*this, ended.reason, ended.channel, ended.id);
            },
            [&](event::DecoderEnded&& ended) -> Handled {
                return on_decoder_ended(*this, ended.reason, ended.channel, ended.id);
            },
            [&](event::Interface&& request) -> Handled {
                // The grace runs from the quit notice, not from each request: with 500 ms, a
                // request reached at 499 ms is handled, and one reached at 500 ms is only counted.
                if (interface_quit && now() - *interface_quit >= QUIT_GRACE) {
                    ++left_after_quit;
                    return true;
                }
                // Set anew for each request, so that its handler finds the current calendar time
                // in the session.
                session.now = calendar::utc_now();
                return on_interface(*this, std::move(request.message));
            },
            [&](event::InterfaceQuit&&) -> Handled {
                // Only the first notice sets the time; a later one would otherwise stretch the
                // grace.
                if (!interface_quit) interface_quit = now();
                return true;
            },
            [&](event::InterfaceEnded&& ended) -> Handled {
                interface_ended = true;
                // Told before either return, so the count is reported whether the interface ended
                // cleanly or broke the protocol.
                if (left_after_quit > 0)
                    report(std::nullopt, ConsoleLevel::Warning,
                        fmt::format("the window's last {} requests still waited {} ms after it quit and were left",
                            console::grouped(left_after_quit), QUIT_GRACE.count()));
                // No reason means an ordinary end, which stops the run without an error.
                if (!ended.reason) return false;
                return std::unexpected(fmt::format("the interface broke the protocol and was closed: {}", *ended.reason));
            },
            [&](event::Keyboard&& keyboard) -> Handled {
                // Only an error is passed on; the handler's value is dropped, so a keyboard
                // message cannot end the run otherwise.
                TRY(on_keyboard(*this, keyboard.id, std::move(keyboard.message)));
                return true;
            },
            [&](event::KeyboardEnded&& ended) -> Handled {
                TRY(on_keyboard_ended(keyboard_link, *this, ended.id, ended.reason));
                return true;
            },
            [&](event::Sound&& sound) -> Handled {
                // What the windows show of it is told at the pace of the images.
                TRY(std::visit(Overloaded { [&](const protocol::sound::Active& active) {
                                               sleep.set_sounding(active.sources);
                                               return tell_paced(
                                                   *this, { page_updates::Kind::Sounding }, false);
                                           },
                                   [&](const protocol::sound::NoOutput&) {
                                       // Limited because the output is tried again at each next
                                       // sound, so the same failure can come back many times.
                                       report_limited(Refusal::NoSoundOutput, std::nullopt,
                                           ConsoleLevel::Error,
                                           "no sound: the audio output cannot be opened; it is tried again at "
                                           "the next sound");
                                       // Only notes the notice; the paced change on the next line
                                       // is what brings it to the interface.
                                       note_notice(NO_SOUND_NOTICE);
                                       return tell_paced(*this, { page_updates::Kind::Notice }, false);
                                   } },
                    sound.message));
                return true;
            },
            [&](event::SoundEnded&& ended) -> Handled {
                report(std::nullopt, ConsoleLevel::Error,
                    fmt::format("no sound: the sound helper ended{}",
                        ended.reason ? fmt::format(": {}", *ended.reason) : std::string()));
                // A helper already dropped (it stopped reading) was told of then.
                const bool told = !sound.has_value();
                drop_sound(sound);
                // The empty list clears the sounding sources, so no tab goes on showing sound from
                // a helper that is gone.
                TRY(on_sound(sleep, session, *this, {}));
                if (!told) TRY(tell_no_sound(*this));
                return true;
            },
            [&](event::BookmarksRead&& read) -> Handled {
                TRY(on_bookmarks_read(*this, std::move(read.reading)));
                return true;
            },
            [&](event::Updater&& updater) -> Handled {
                // A message of an updater already stopped is dropped.
                if (!from_running_updater(update, updater.id)) return true;
                update.apply(updater.message, calendar::utc_now());
                // The update panel is told at the pace of the images.
                TRY(tell_paced(*this, { page_updates::Kind::Update }, false));
                return true;
            },
            [&](event::UpdaterEnded&& ended) -> Handled {
                // The end of an updater that is no longer the running one must not be taken for
                // the end of its successor.
                if (!from_running_updater(update, ended.id)) return true;
                // The end is noted in `update` first, as the notice below is drawn from that same
                // state.
                on_updater_ended(update, ended.reason);
                TRY(update_notice(update, *this, settings.updates));
                return true;
            },
            [&](event::CookieKey&& key) -> Handled {
                cookie_key_came(cookies, cookie_keeping, *this, settings_folder, std::move(key.key), now());
                // The kept cookies joined the page, or it says why not.
                TRY(send_cookies_page(cookies, cookie_keeping, settings_folder, *this, broker.get()));
                return true;
            },
            [&](event::WebOpened&& opened) -> Handled {
                TRY(web_opened(*this, opened));
                return true;
            },
            [&](event::Ending&& ending) -> Handled {
                // Gives the name without its prefix, so SIGTERM yields "TERM" and the text reads
                // "SIGTERM"; an unknown number yields null and is shown as "SIG?".
                const char* name = ::sigabbrev_np(ending.signal);
                report(std::nullopt, ConsoleLevel::Information,
                    fmt::format("the trusted core was asked to end (SIG{}) and shuts down", name ? name : "?"));
                return false;
            },
        },
        std::move(event.value));
}

} // namespace brimtal::trusted_core
