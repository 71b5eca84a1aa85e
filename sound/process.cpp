/*
 * Turns what the core, the player and the mixer do into events on one channel, and acts on them in
 * a single loop. The loop applies the core's commands to the shared bank, from which the sending
 * thread takes the mix. A change in what sounds travels the other way: the bank wakes the watcher,
 * the watcher sends the new set as an event, and the loop writes it to the core. Only the loop
 * writes to standard output, so messages to the core need no lock. The output has to be opened
 * before the threads start, because it supplies their bank, peak and descriptors.
 */
#include "sound/process.hpp"

#include "brimtal_base/fatal.hpp"
#include "protocol/io.hpp"
#include "protocol/sound.hpp"
#include "sound/audio/device.hpp"
#include "sound/trace.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <functional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace sound::process {

namespace {

constexpr std::string_view PROGRAM = "brimtal-sound";
constexpr auto PEAK_INTERVAL = std::chrono::milliseconds(500);

// Builds the whole line first and writes it in one call, so that lines from the loop and from the
// peak thread do not mix.
void print_line(const std::string& text)
{
    const std::string line = fmt::format("{}: {}\n", PROGRAM, text);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Takes ownership of the closure. Its end destroys the captures too, among them the thread's
// Sender, without which the channel could not close.
void* thread_body(void* argument)
{
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

// Starts a detached thread; a thread that cannot start ends the process.
void spawn_detached(std::function<void()> body)
{
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread {};
    if (pthread_create(&thread, nullptr, thread_body, owned.get()) != 0) {
        brimtal_base::fatal(PROGRAM, "failed to spawn thread");
    }
    // The thread may have run to its end and freed the closure by now; release only forgets the
    // pointer and does not touch what it points to.
    owned.release(); // the thread owns it now
    pthread_detach(thread);
}

Event event_of(protocol::sound::ToSound message)
{
    return std::visit(
        [](auto& m) -> Event {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, protocol::sound::Audio>) {
                return event::Audio { m.source, std::move(m.command) };
            } else if constexpr (std::is_same_v<M, protocol::sound::Sound>) {
                return event::Sound { m.volume, m.enabled };
            } else {
                // A message type added to the variant stops the build here instead of being taken
                // for Quit.
                static_assert(std::is_same_v<M, protocol::sound::Quit>);
                return event::Quit {};
            }
        },
        message);
}

// A message written to the core, sent on at once.
std::expected<void, std::string> sent_to_core(
    protocol::io::FdSink& out, std::expected<void, protocol::error::ProtocolError> written)
{
    // The write was already made, as the caller's argument; after a failed one nothing is flushed.
    if (!written) return std::unexpected("cannot write to the trusted core: " + written.error().display());
    auto flushed = out.flush();
    if (!flushed) {
        return std::unexpected("cannot write to the trusted core: "
            + protocol::error::ProtocolError::io_failed(flushed.error()).display());
    }
    return {};
}

// Tells the core which sources sound: at most the 64 lowest ids, since the
// core's reader takes no more.
std::expected<void, std::string> report_active(protocol::io::FdSink& out, std::span<const std::uint32_t> ids)
{
    // The ids come in ascending order, so the first ones are the lowest: of 70 ids the 6 highest
    // are left out, and of 3 all are sent.
    const auto reported = ids.first(std::min(ids.size(), protocol::sound::MAX_ACTIVE_SOURCES));
    return sent_to_core(out, protocol::sound::write_from_sound(out, reported));
}

// Tells the core that the sound that came could not be played.
std::expected<void, std::string> tell_no_output(protocol::io::FdSink& out)
{
    return sent_to_core(out, protocol::sound::write_no_output(out));
}

} // namespace

// Blocks on standard input and passes messages on in the order they came. A protocol error or the
// end of input is sent as a last event; a failed send means the loop is gone, and ends the thread
// as well.
void read_core(events::Sender<Event> events)
{
    protocol::io::FdSource input(STDIN_FILENO);
    for (;;) {
        auto message = protocol::sound::read_to_sound(input);
        if (!message) {
            (void)events.send(event::Bad { message.error().display() });
            return;
        }
        if (!*message) {
            (void)events.send(event::End {});
            return;
        }
        if (!events.send(event_of(std::move(**message)))) return;
    }
}

void hear_player(int verdict_fd, events::Sender<Event> events)
{
    // One read can return several one-byte words, so each byte is looked at by itself; words other
    // than OUTPUT_UNUSABLE are passed over.
    char words[16];
    for (;;) {
        const ssize_t got = ::read(verdict_fd, words, sizeof words);
        if (got < 0 && errno == EINTR) continue;
        // A closed pipe or a read error ends only this thread, with no event: the end of the
        // output is reported by the sending thread.
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i)
            if (words[i] == protocol::sound_frames::OUTPUT_UNUSABLE && !events.send(event::OutputUnusable {})) return;
    }
}

// Reads the active set afresh after each wake-up, so changes that came close together are reported
// once, as their latest state. A set equal to the last one sent is not sent again, and none is
// sent while the first set is still empty.
void watch_active(std::shared_ptr<audio::Bank> bank, wake::Receiver wake_ups, events::Sender<Event> events)
{
    std::vector<std::uint32_t> last;
    while (wake_ups.wait()) {
        auto ids = audio::active_sources(*bank);
        if (ids == last) continue;
        last = ids;
        if (!events.send(event::Active { std::move(ids) })) return;
    }
}

void report_peaks(std::shared_ptr<std::atomic<std::uint16_t>> peak)
{
    for (;;) {
        std::this_thread::sleep_for(PEAK_INTERVAL);
        // Reads and clears in one step, so a peak raised by the sending thread at that moment
        // counts either now or in the next interval.
        const std::uint16_t value = peak->exchange(0);
        if (value != 0) print_line(fmt::format("audio peak {}", value));
    }
}

std::expected<void, std::string> run()
{
    namespace frames = protocol::sound_frames;
    auto opened = audio::device::Output::open(frames::FRAMES_DESCRIPTOR, frames::VERDICT_DESCRIPTOR);
    if (!opened) return std::unexpected("no sound: " + opened.error());
    audio::device::Output output = std::move(*opened);
    const bool tracing = std::getenv(TRACE_VARIABLE) != nullptr;

    auto [sender, receiver] = events::make_channel<Event>();
    spawn_detached([events = sender] { read_core(events); });
    if (output.wake_ups) {
        // std::function needs a closure that can be copied, so the receiver, which is moved here,
        // sits behind a shared_ptr.
        spawn_detached(
            [bank = output.bank, wake_ups = std::make_shared<wake::Receiver>(std::move(*output.wake_ups)),
                events = sender] { watch_active(bank, std::move(*wake_ups), events); });
        output.wake_ups.reset();
    }
    spawn_detached([bank = output.bank, peak = output.peak, fd = output.frames_fd, events = sender] {
        (void)events.send(event::OutputEnded { audio::device::send_frames(bank, peak, fd) });
    });
    spawn_detached([fd = output.verdict_fd, events = sender] { hear_player(fd, events); });
    // Holds no Sender, so this endless thread does not keep the channel open.
    if (tracing) spawn_detached([peak = output.peak] { report_peaks(peak); });
    {
        auto dropped = std::move(sender);
    } // the channel closes when the threads' senders are gone

    protocol::io::FdSink out(STDOUT_FILENO);
    // Each event either lets the loop go on (nothing) or ends the run.
    auto serve = [&](Event& next) -> std::optional<std::expected<void, std::string>> {
        return std::visit(
            [&](auto& e) -> std::optional<std::expected<void, std::string>> {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, event::Audio>) {
                    // The trace comes before apply, which is given the command by move.
                    if (tracing && trace::is_traced(e.command)) {
                        print_line(fmt::format("channel {}: {}", e.source, trace::debug_form(e.command)));
                    }
                    // apply stands left of the && so that it runs whether or not tracing is on;
                    // only the line about dropped samples depends on it.
                    if (audio::apply(*output.bank, e.source, std::move(e.command))
                            == audio::Applied::TooManySamples
                        && tracing) {
                        print_line(fmt::format(
                            "channel {}: dropped: more samples than the sound helper keeps", e.source));
                    }
                    return std::nullopt;
                } else if constexpr (std::is_same_v<E, event::Sound>) {
                    audio::set_sound(*output.bank, e.enabled, e.volume);
                    return std::nullopt;
                } else if constexpr (std::is_same_v<E, event::Quit> || std::is_same_v<E, event::End>) {
                    // A present but empty result ends the run with success, unlike std::nullopt,
                    // which lets the loop go on.
                    return std::expected<void, std::string> {};
                } else if constexpr (std::is_same_v<E, event::Bad>) {
                    return std::unexpected("bad message from the trusted core: " + e.text);
                } else if constexpr (std::is_same_v<E, event::OutputEnded>) {
                    return std::unexpected("no sound: " + e.text);
                } else if constexpr (std::is_same_v<E, event::OutputUnusable>) {
                    // An unusable output does not end the run; only a failure to tell the core
                    // does.
                    auto told = tell_no_output(out);
                    if (!told) return told;
                    return std::nullopt;
                } else {
                    static_assert(std::is_same_v<E, event::Active>);
                    auto reported = report_active(out, e.ids);
                    if (!reported) return reported;
                    return std::nullopt;
                }
            },
            next);
    };
    for (;;) {
        auto next = receiver.receive();
        if (!next) return {};
        if (auto ended = serve(*next)) return *ended;
    }
}

} // namespace sound::process
