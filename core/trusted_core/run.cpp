/*
 * Starts the core, runs its main loop and ends it in order. run starts the interface, reads the
 * stores, builds the session from the saved one and the command line, and moves all of it into a
 * Core that the channels, helpers and loop then share. Threads for signals and for the interface's
 * output only send events, and the main loop takes them from the one receiver. Trouble with a
 * store is logged and start goes on with defaults, while a failure once the Core is at work
 * becomes the end reason, so that finish and end_interface still run.
 */
#include "core/trusted_core/run.hpp"

#include "brimtal_base/try.hpp"
#include "core/bookmarks/bookmarks.hpp"
#include "core/calendar.hpp"
#include "core/confinement_gaps.hpp"
#include "core/history/history.hpp"
#include "core/restore/session.hpp"
#include "core/settings/folder.hpp"
#include "core/settings/settings.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/session_keeping.hpp"
#include "core/trusted_core/timers.hpp"
#include "core/trusted_core/update_notices.hpp"
#include "core/trusted_core/windows.hpp"

#include <array>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <pthread.h>
#include <thread>

namespace brimtal::trusted_core {

namespace {

constexpr std::string_view ALLOW_LOCAL = "--allow-local";
constexpr std::string_view NO_KEYCHAIN = "--no-keychain";
constexpr std::string_view INPUT_TRACE = "--input-trace";
// The notice of what the system leaves unconfined stays this long.
constexpr std::chrono::seconds CONFINEMENT_NOTICE_LIFETIME { 60 };

// The stores as read at start, with what went wrong logged.
struct Stores {
    settings::Settings settings {};
    bookmarks::Bookmarks bookmarks {};
    std::optional<restore::Saved> saved {};
    // Turns false only when loading fails; with no settings folder it stays true. run hands it on
    // to read_launcher_state.
    bool settings_read = true;
};

void log_dropped(StartupLog& log, const dropped::Dropped& dropped)
{
    for (std::string line : dropped.lines())
        log.push_back({ ConsoleLevel::Warning, std::move(line) });
}

// Each store is read by itself, so one that cannot be read leaves its default and the others are
// still loaded.
Stores load_stores(const std::optional<std::filesystem::path>& folder, StartupLog& log)
{
    Stores stores;
    if (!folder) return stores;
    if (auto loaded = settings::Settings::load(*folder); !loaded) {
        log.push_back({ ConsoleLevel::Error,
            fmt::format("the settings in {} could not be read: {}", folder->native(),
                loaded.error().display(*folder, settings::FILE_NAME)) });
        stores.settings_read = false;
    } else {
        log_dropped(log, loaded->dropped);
        stores.settings = std::move(loaded->settings);
    }
    if (auto loaded = bookmarks::Bookmarks::load(*folder); !loaded) {
        log.push_back({ ConsoleLevel::Error,
            fmt::format("the bookmarks in {} could not be read: {}", folder->native(),
                loaded.error().display(*folder / bookmarks::FILE_NAME)) });
    } else {
        log_dropped(log, loaded->dropped);
        stores.bookmarks = std::move(loaded->bookmarks);
    }
    // The session is read after the settings because their restore flag decides whether it is
    // kept. With the flag off, lines about dropped entries are still logged, but saved stays
    // empty.
    if (auto loaded = restore::Saved::load(*folder); !loaded) {
        log.push_back({ ConsoleLevel::Error,
            fmt::format("the last session could not be read: {}",
                loaded.error().display(*folder / restore::FILE_NAME)) });
    } else {
        log_dropped(log, loaded->dropped);
        if (stores.settings.restore) stores.saved = std::move(loaded->saved);
    }
    return stores;
}

history::History load_history(const std::optional<std::filesystem::path>& folder, StartupLog& log)
{
    if (!folder) return {};
    auto loaded = history::History::load(*folder);
    if (!loaded) {
        log.push_back({ ConsoleLevel::Error,
            fmt::format("the history in {} could not be read: {}", folder->native(),
                loaded.error().display(*folder / history::FILE_NAME)) });
        return {};
    }
    log_dropped(log, loaded->dropped);
    return std::move(loaded->history);
}

// The signals that ask the core to end. They are blocked in every thread
// before the first starts and taken by one thread of their own, which
// turns each into an event: the main loop then shuts down in order
// (geometry, cookies, session) instead of the process dying at once.
constexpr std::array<int, 3> ENDING_SIGNALS { SIGTERM, SIGINT, SIGHUP };

// Blocking and waiting both build their set here, so the signals waited for are the very ones that
// were blocked.
sigset_t ending_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : ENDING_SIGNALS)
        sigaddset(&set, signal);
    return set;
}

// A new thread inherits the mask of the thread that starts it, so this has to run before any
// thread is started. In a thread that left them unblocked, such a signal could still take its
// default action and end the process.
void block_ending_signals()
{
    const sigset_t set = ending_signals();
    (void)::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The thread is detached and outlives this call, so it holds its own copy of the sender. It takes
// one signal after another until sigwait or a send fails.
void watch_ending_signals(const EventSender& events)
{
    std::thread([sender = EventSender(events)] {
        const sigset_t set = ending_signals();
        while (true) {
            int signal = 0;
            if (::sigwait(&set, &signal) != 0) return;
            if (!sender.send(CoreEvent { event::Ending { signal } })) return;
        }
    }).detach();
}

// The interface told to end has this long to end its output; the loop's
// receiver still gets the end event of its reader.
bool interface_ends_in_time(EventReceiver& events, Clock::duration wait)
{
    // The limit is one fixed instant, not a wait for each event, so a stream of other events
    // cannot put off the end.
    const Instant limit = Clock::now() + wait;
    while (true) {
        auto event = events.receive(limit);
        // A disconnected channel counts as an ended interface, since no end event can come any
        // more; any other error, such as the limit passing, counts as not ended. Other events
        // taken here are dropped.
        if (!event) return event.error() == channel::ReceiveError::Disconnected;
        if (std::holds_alternative<event::InterfaceEnded>(event->value)) return true;
    }
}

// The first and every restored window's state, the active window current again.
Done send_first_state(Core& core)
{
    TRY(send_window_state(core));
    const std::uint32_t noted = core.session.window;
    for (const auto& [number, geometry] : restored_windows(core.session)) {
        TRY(core.send_to_interface(
            ToInterface { ToInterface::OpenWindow { .window = number, .geometry = geometry } }));
        (void)select_window(core.session, core.parked_views, core.frames, core.visible_pages, number);
        TRY(send_window_state(core));
    }
    (void)select_window(core.session, core.parked_views, core.frames, core.visible_pages, noted);
    return {};
}

} // namespace

Done start_first_channels(Core& core)
{
    TRY(start_channel(core));
    feed_first_pieces(core, core.now());
    return flush_outboxes(core);
}

// Sorts the arguments into options, with anything unrecognised taken as an address to open. The
// order of addresses is kept, as the tabs are opened in it.
std::expected<Options, std::string> parse_options(std::span<const std::string> arguments)
{
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == ALLOW_LOCAL) {
            // The next argument is taken as the address whatever it looks like, even when it
            // starts with dashes.
            if (i + 1 == arguments.size())
                return std::unexpected(std::string("--allow-local needs an address"));
            options.allowed_local.push_back(arguments[++i]);
        } else if (argument == REFUSED_OPTION) {
            // The option needs itself and two more arguments. With "--refused", "/a", "why", "b",
            // i is 0 and 4 remain: "/a" becomes an address with the reason "why", i moves to 2,
            // and the loop's own step goes on to "b".
            if (arguments.size() - i < 3)
                return std::unexpected(std::string("--refused needs a path and a reason"));
            options.addresses.push_back(arguments[i + 1]);
            // A path refused twice keeps the later reason, though it is listed among the addresses
            // both times.
            options.refused.insert_or_assign(arguments[i + 1], arguments[i + 2]);
            i += 2;
        } else if (argument == NO_KEYCHAIN) {
            options.no_keychain = true;
        } else if (argument == INPUT_TRACE) {
            options.input_trace = true;
        } else if (argument == confinement_gaps::REQUIRE_OPTION) {
            // The launcher's: it started the core only with nothing left open.
        } else {
            options.addresses.push_back(argument);
        }
    }
    return options;
}

// Falls back to the built-in home page when the configured one cannot be opened, after saying why
// on standard error. Only a failure of the fallback reaches the caller.
Done open_home(session::Session& session, std::string_view home)
{
    auto opened = session.open_tab(home, false);
    if (opened) return {};
    fmt::print(stderr, "brimtal: {}: {}\n", home, opened.error());
    return session.open_tab("brimtal:home", false);
}

std::expected<LocalSource, std::string> read_local_source(Broker& broker, std::string_view path)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
    auto read = broker.read_source({ bytes, path.size() });
    if (!read) return std::unexpected(refusal_text(path, read.error()));
    return LocalSource { .bytes = std::move(*read) };
}

// Both the broker's refusals and the launcher's are worded here, so a tab shows them alike: path
// "/a" and reason "why" give "/a: why".
std::string refusal_text(std::string_view path, std::string_view reason)
{
    return fmt::format("{}: {}", path, reason);
}

// Returns copies rather than references, so send_first_state can go through them while
// select_window works on the session.
std::vector<std::pair<std::uint32_t, std::optional<interface_types::session::WindowGeometry>>>
restored_windows(const session::Session& session)
{
    std::vector<std::pair<std::uint32_t, std::optional<interface_types::session::WindowGeometry>>> out;
    for (const session::windows::Window& window : session.windows)
        out.emplace_back(window.number, window.geometry);
    return out;
}

// The end reason comes first because end_interface kills the interface when there is one, and the
// exit that follows would only show the kill, not its cause.
Done interface_outcome(const std::optional<std::string>& end_reason, const confine::broker::wire::Exit& exit)
{
    if (end_reason) return std::unexpected(*end_reason);
    if (exit.success) return {};
    return std::unexpected(fmt::format("the interface ended abnormally ({})", exit.display()));
}

Done run(std::shared_ptr<Broker> broker, std::span<const std::string> arguments, std::string_view report)
{
    // Lines are gathered here until the Core exists, as the console that keeps them is part of it.
    StartupLog log;
    log.push_back({ ConsoleLevel::Information, fmt::format("trusted core: confined: {}", report) });
    // Parsed before anything is started, so a wrong argument returns with no helper or thread to
    // end.
    Options options = TRY(parse_options(arguments));
    block_ending_signals();

    Spawned interface = TRY(start_helper(*broker, Program::Interface, {}, false));
    log.push_back({ ConsoleLevel::Information,
        fmt::format("interface: confined: {}", interface.helper.report.display()) });
    auto channel = channel::make<CoreEvent>();
    watch_ending_signals(*channel.sender);
    TRY(start_interface_reader(interface, *channel.sender));

    const std::optional<std::filesystem::path> folder = settings::folder();
    Stores stores = load_stores(folder, log);

    if (!interface.stdin_fd.is_open()) return std::unexpected(std::string("the interface has no input"));
    std::unique_ptr<outbox::Outbox> interface_outbox = outbox::open(interface.stdin_fd.release());

    // Only the first saved window's geometry is sent here, straight to the outbox and ahead of any
    // window state, which goes out only once the Core is made. The other windows get theirs from
    // send_first_state.
    if (stores.saved && !stores.saved->windows.empty() && stores.saved->windows.front().geometry) {
        auto written = protocol::interface::to_interface::write_to_interface(*interface_outbox,
            ToInterface {
                ToInterface::RestoreGeometry { .window = *stores.saved->windows.front().geometry } });
        if (!written)
            return std::unexpected(
                fmt::format("cannot write to the interface: {}", written.error().display()));
        if (auto handed = interface_outbox->hand_over(); !handed)
            return std::unexpected(
                fmt::format("cannot write to the interface: {}", handed.error().display()));
    }

    session::Session session;
    session.bookmarks = std::move(stores.bookmarks);
    session.source_reader
        = [shared = broker](std::string_view path) { return read_local_source(*shared, path); };
    session.now = calendar::utc_now();
    const bool restored = stores.saved && session.restore(*stores.saved) > 0;
    for (const std::string& address : options.addresses) {
        // A path the launcher refused is not asked for again: its tab
        // carries the launcher's reason.
        const auto refused = options.refused.find(address);
        // For this one address the reader is replaced by one that gives the launcher's reason for
        // whatever path it is asked for.
        if (refused != options.refused.end())
            session.source_reader = [text = refusal_text(address, refused->second)](std::string_view) {
                return std::expected<LocalSource, std::string>(std::unexpected(text));
            };
        // An address that cannot be opened does not stop the start; the next ones are still tried.
        // The launcher's reason is logged only here, where no tab was opened to carry it.
        if (auto opened = session.open_tab(address, false); !opened) {
            fmt::print(stderr, "brimtal: {}: {}\n", address, opened.error());
            if (refused != options.refused.end())
                log.push_back({ ConsoleLevel::Warning, refusal_text(address, refused->second) });
        }
        // The broker's reader is put back after each address; otherwise the refusing one would
        // answer for every later path too.
        session.source_reader = [shared = broker](std::string_view path) { return read_local_source(*shared, path); };
    }
    // This reads the home address from the settings, so it must come before they are moved into
    // the Core.
    if (session.tabs.empty()) TRY(open_home(session, stores.settings.home));
    // With nothing restored, the first tab is made the active one, however many addresses were
    // opened after it.
    if (!restored) session.active = 0;
    history::History history = load_history(folder, log);

    // The session, the settings and the outbox belong to the Core from here on. Of stores and
    // options, only plain flags that were not moved are read below.
    Core core = Core::make(std::move(session), std::move(options.allowed_local), std::move(stores.settings),
        folder, *channel.sender, std::move(interface_outbox), broker);
    // Gives up run's own sender now that the Core was made with it; the signal thread has its own
    // copy.
    channel.sender.reset();
    core.history = std::move(history);
    // Every line gets the time of this loop in the console, not the time at which it was gathered.
    for (const StartupLine& line : log) {
        fmt::print(stderr, "brimtal: {}\n", line.text);
        core.console.log(std::nullopt, line.level, core.elapsed_ms(), line.text);
    }
    // Set before open_cookie_jar, which is given cookie_keeping.
    core.cookie_keeping.no_keychain = options.no_keychain;
    // Where the system's Landlock leaves something open, the user is told
    // in the window from the start.
    const std::string reports[] = { std::string(report), interface.helper.report.display() };
    // Both the core's own report and the interface's are looked through, so a gap in either brings
    // up the notice.
    const auto gaps = confinement_gaps::in_reports(reports);
    if (const auto words = confinement_gaps::notice(gaps)) {
        core.report(std::nullopt, ConsoleLevel::Warning, *words);
        core.strip_notice = StripNotice { *words, later(core.now(), CONFINEMENT_NOTICE_LIFETIME) };
    }
    if (options.input_trace) core.input_trace.emplace();
    // The first page is what the user waits for: the channels' decoders
    // start, and each local source's first piece is on its way, before the
    // cookie key is asked of the secret store (a round trip to another
    // service), the session is kept and the other helpers start. No
    // channel's cookies are asked for before the main loop runs.
    const Done channels_started = start_first_channels(core);
    open_cookie_jar(core.cookies, core.cookie_keeping, core, core.settings, core.settings_folder, core.now());
    keep_session(
        core.kept_session, core.kept_session_changes, core.failed_saves, core, core.session, core.settings_folder);
    start_sound(core);
    core.update = read_launcher_state(*broker, stores.settings_read, core.now());
    launch_updater(core.update, core.broker.get(), core.settings, core.events, core.now(), core);

    // From here a failure is kept as the end reason instead of being returned, so the Core is
    // still finished and the interface still ended and waited for. Each step runs only if the one
    // before it succeeded, and the loop is entered only after the first state was sent and
    // flushed.
    std::optional<std::string> end_reason;
    if (!channels_started)
        end_reason = channels_started.error();
    else if (auto sent = send_first_state(core); !sent)
        end_reason = sent.error();
    else if (auto flushed = flush_outboxes(core); !flushed)
        end_reason = flushed.error();
    else
        end_reason = run_loop(core, *channel.receiver);
    // Read before the Core is moved into finish.
    const bool interface_ended = core.interface_ended;
    finish(std::move(core));

    return end_interface(interface.helper, *channel.receiver, end_reason, interface_ended);
}

Done end_interface(const confine::broker::client::Helper& interface, EventReceiver& events,
    const std::optional<std::string>& end_reason, bool interface_ended, Clock::duration limit)
{
    // With an end reason the interface is killed without waiting. Otherwise it has until the limit
    // to end by itself, unless its end was already seen: its reader sends that event once, so
    // waiting for another would only run out the time.
    if (end_reason || (!interface_ended && !interface_ends_in_time(events, limit))) (void)interface.kill();
    // Waited for in every case, killed or not, because the outcome is made from its exit.
    auto exit = interface.wait();
    if (!exit)
        return std::unexpected(fmt::format("cannot wait for the interface: {}", exit.error().display()));
    return interface_outcome(end_reason, *exit);
}

} // namespace brimtal::trusted_core
