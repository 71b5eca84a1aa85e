// The launcher's player. SDL, with the forty libraries its audio layer
// brings (the sound server's client, ALSA, X, Wayland ...), is loaded when
// the first sound comes, on the output's thread: a helper's start only
// looks for it.
#include "core/launcher/player.hpp"

#include "core/launcher/late_library.hpp"
#include "core/launcher/player_decisions.hpp"
#include "protocol/sound_frames.hpp"

#include <SDL2/SDL.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace brimtal::launcher::player {

namespace frames = protocol::sound_frames;
using namespace std::chrono_literals;

// A helper's frames: what the output's data callback reads, and the loop
// drops while no output takes them. Held by the loop while the helper is
// there, and by a wish to open an output for it and the output that reads
// it, so that the pipe stays open as long as a callback may read it.
struct Feed {
    Descriptor frames; // the read end, not blocking
    std::atomic<std::int64_t> last_frame_ns { 0 };
    [[nodiscard]] int fd() const { return frames.get(); }
};

namespace {

// How often an open output is checked for being lost.
constexpr auto CHECK_EVERY = 250ms;
// A callback asks for this many samples: half the pipe.
constexpr Uint16 CALLBACK_SAMPLES = 1'024;
constexpr std::int64_t BYTES_PER_SECOND = std::int64_t { frames::RATE_HZ } * 2;
// Frames no output takes are dropped as an output would take them: a
// callback's worth each time a callback would come.
constexpr auto DROP_EVERY
    = std::chrono::microseconds(std::int64_t { 1'000'000 } * CALLBACK_SAMPLES / frames::RATE_HZ);
// How long the callback waits for the mixer's next frame while frames flow.
constexpr auto FLOW_WAIT = 20ms;

std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void say(std::string_view text)
{
    fmt::print(stderr, "brimtal: {}\n", text);
}

// Fills the output's buffer from the pipe. While frames flow a missing one
// is waited for a moment (the mixer is rendering it); what is still
// missing then is silence.
void SDLCALL fill(void* user, Uint8* out, int length)
{
    auto& feed = *static_cast<Feed*>(user);
    const auto wanted = static_cast<std::size_t>(std::max(0, length));
    const std::int64_t flowing_since = now_ns() - std::chrono::nanoseconds(FLOW_WAIT * 5).count();
    const auto until = Clock::now() + FLOW_WAIT;
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::read(feed.fd(), out + got, wanted - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            feed.last_frame_ns.store(now_ns());
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) break;
        if (feed.last_frame_ns.load() < flowing_since) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) break;
        pollfd readable { feed.fd(), POLLIN, 0 };
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    }
    std::memset(out + got, 0, wanted - got);
}

// The library's name with its interface version, as its package installs it.
constexpr const char* LIBRARY = "libSDL2-2.0.so.0";

// The calls taken from the library.
struct Calls {
    decltype(&SDL_SetHint) set_hint = nullptr;
    decltype(&SDL_InitSubSystem) init_subsystem = nullptr;
    decltype(&SDL_QuitSubSystem) quit_subsystem = nullptr;
    decltype(&SDL_GetError) get_error = nullptr;
    decltype(&SDL_OpenAudioDevice) open_audio_device = nullptr;
    decltype(&SDL_PauseAudioDevice) pause_audio_device = nullptr;
    decltype(&SDL_CloseAudioDevice) close_audio_device = nullptr;
    decltype(&SDL_GetAudioDeviceStatus) get_audio_device_status = nullptr;
};

// Loads the library and takes every call, once per process; why not
// where that fails.
std::expected<const Calls*, std::string> load_calls()
{
    return late_library::calls_of<Calls>(LIBRARY, "no audio output device", [](void* library, Calls& c) {
        using late_library::take;
        return take(library, "SDL_SetHint", c.set_hint)
            && take(library, "SDL_InitSubSystem", c.init_subsystem)
            && take(library, "SDL_QuitSubSystem", c.quit_subsystem)
            && take(library, "SDL_GetError", c.get_error)
            && take(library, "SDL_OpenAudioDevice", c.open_audio_device)
            && take(library, "SDL_PauseAudioDevice", c.pause_audio_device)
            && take(library, "SDL_CloseAudioDevice", c.close_audio_device)
            && take(library, "SDL_GetAudioDeviceStatus", c.get_audio_device_status);
    });
}

// An open output: the device, the calls that serve it, and the frames its
// callback reads, kept while it may read them.
struct Device {
    const Calls* sdl = nullptr;
    SDL_AudioDeviceID id = 0;
    std::shared_ptr<Feed> feed;
    [[nodiscard]] bool is_open() const { return id != 0; }
};

// Opens the default output for the frames' format (SDL converts to the
// device's own) and starts it; its callback reads `feed`.
[[nodiscard]] std::expected<Device, std::string> open_device(std::shared_ptr<Feed> feed)
{
    auto calls = load_calls();
    if (!calls) return std::unexpected(calls.error());
    const Calls& sdl = **calls;
    sdl.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl.init_subsystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0)
        return std::unexpected(fmt::format("no audio output device: {}", sdl.get_error()));
    SDL_AudioSpec wanted {};
    wanted.freq = static_cast<int>(frames::RATE_HZ);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = CALLBACK_SAMPLES;
    wanted.callback = fill;
    wanted.userdata = feed.get();
    SDL_AudioSpec obtained {};
    const SDL_AudioDeviceID id = sdl.open_audio_device(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0) {
        std::string text = fmt::format("cannot open the audio output: {}", sdl.get_error());
        sdl.quit_subsystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
        return std::unexpected(std::move(text));
    }
    sdl.pause_audio_device(id, 0);
    return Device { &sdl, id, std::move(feed) };
}

// Closes the output (waiting for its callback to end) and lets go of the
// audio layer, and with it of the sound server.
void close_device(Device& device)
{
    if (!device.is_open()) return;
    device.sdl->close_audio_device(device.id);
    device.sdl->quit_subsystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
    device.id = 0;
    device.feed.reset();
}

// Whether an open output still plays: it stops when the sound server goes.
bool playing(const Device& device)
{
    return device.sdl->get_audio_device_status(device.id) == SDL_AUDIO_PLAYING;
}

} // namespace

// What the loop asks of the output's thread: a wish, with the frames an
// open is for.
struct Request {
    Wish wish = Wish::None;
    std::shared_ptr<Feed> feed;
};

// What the player's two threads and its callers share, under its mutex.
// Each thread hands the other what it has to say in a queue, in order, so
// that nothing said can be undone before the other has heard it.
struct Shared {
    std::mutex mutex;
    Descriptor wake_read; // a byte here wakes the loop
    Descriptor wake_write;
    std::condition_variable asked;    // the output's thread waits here
    std::deque<Request> requests;     // the loop's wishes, oldest first
    std::deque<Observation> observed; // what the output's thread saw, oldest first
    Descriptor next_frames;           // a new helper's pipes, for the loop to take
    Descriptor next_verdict;
    bool ending = false;
};

namespace {

void wake_loop(Shared& shared)
{
    const char wake = 1;
    (void)!::write(shared.wake_write.get(), &wake, 1);
}

// The output's thread: the only one that calls the audio library, and
// never under the lock. It does what the loop wishes, in order, and looks
// every CHECK_EVERY whether an open output still plays. What came of a
// wish is said only while no later wish waits: the loop has taken that
// one back (an open asked for a helper that then ended), and the later
// wish settles the output.
void run_output(Shared& shared)
{
    Device device {};
    std::unique_lock held(shared.mutex);
    const auto report = [&](Seen seen, std::string why) {
        if (!shared.requests.empty()) return;
        shared.observed.push_back(Observation { seen, Clock::now(), std::move(why) });
        wake_loop(shared);
    };
    const auto asked_or_ending = [&] { return shared.ending || !shared.requests.empty(); };
    while (!shared.ending) {
        if (!shared.requests.empty()) {
            Request request = std::move(shared.requests.front());
            shared.requests.pop_front();
            held.unlock();
            // A close, and an open too, start from no output.
            close_device(device);
            std::expected<Device, std::string> opened = std::unexpected(std::string());
            if (request.wish == Wish::Open) opened = open_device(std::move(request.feed));
            held.lock();
            if (request.wish != Wish::Open) continue;
            if (!opened) {
                report(Seen::OpenFailed, std::move(opened.error()));
                continue;
            }
            device = std::move(*opened);
            report(Seen::Opened, {});
            continue;
        }
        if (!device.is_open()) {
            shared.asked.wait(held, asked_or_ending);
            continue;
        }
        if (shared.asked.wait_for(held, CHECK_EVERY, asked_or_ending)) continue;
        held.unlock();
        const bool lost = !playing(device);
        // The sound server went away.
        if (lost) close_device(device);
        held.lock();
        if (lost) report(Seen::Lost, {});
    }
    held.unlock();
    close_device(device);
}

[[nodiscard]] bool takes_frames(State state)
{
    return state == State::Opening || state == State::Dropping;
}

// The player's loop: watches the helper's pipes, hears the output's
// thread, and acts on what the player's decisions say. It never calls the
// audio library, so nothing the sound server does holds it.
struct Loop {
    explicit Loop(Shared& to_share)
        : shared(to_share)
    {
        decisions.traced = std::getenv("BRIMTAL_AUDIO_TRACE") != nullptr;
    }

    Shared& shared;
    std::shared_ptr<Feed> feed; // the helper's frames, while a helper is there
    Descriptor verdict {};      // the helper's answer pipe, for the player's later words
    Decisions decisions;
    std::deque<Observation> heard; // the output's thread's words, taken at one turn
    // Dropping at the output's pace: when frames were last taken, how many
    // bytes an output would have taken since, and whether the last take
    // found the pipe empty.
    Clock::time_point last_drop {};
    std::int64_t drop_budget = 0;
    bool dry = false;

    // What the decisions say to `observation`, done.
    void see(const Observation& observation)
    {
        const State before = decisions.state;
        Step step = next(decisions, observation);
        decisions = step.decisions;
        if (takes_frames(decisions.state) && !takes_frames(before)) {
            last_drop = observation.at;
            drop_budget = 0;
            dry = false;
        }
        if (step.wish != Wish::None) {
            const std::lock_guard held(shared.mutex);
            shared.requests.push_back(Request { step.wish, step.wish == Wish::Open ? feed : nullptr });
            shared.asked.notify_all();
        }
        tell(step.tell);
    }

    void see(Seen seen, Clock::time_point at) { see(Observation { seen, at, {} }); }

    void tell(const Tell& told)
    {
        switch (told.kind) {
        case TellKind::Nothing:
            return;
        case TellKind::Line:
            say(told.line);
            return;
        case TellKind::Unusable:
            say(told.line);
            if (verdict.is_open()) (void)!::write(verdict.get(), &frames::OUTPUT_UNUSABLE, 1);
            return;
        }
    }

    // A new helper's pipes: the frames from the first; on the second the
    // answer that the player can play at all, which it can where the audio
    // library is there to load at the first sound. Nothing is opened yet:
    // a sound server that has not started, or does not answer, holds
    // nothing up here, and the sink stays at rest.
    void take(Descriptor next_frames, Descriptor next_verdict)
    {
        let_go_of_helper();
        feed = std::make_shared<Feed>();
        feed->frames = std::move(next_frames);
        verdict = std::move(next_verdict);
        if (late_library::can_be_found(LIBRARY)) {
            (void)!::write(verdict.get(), &frames::OUTPUT_USABLE, 1);
            return;
        }
        say(fmt::format("no sound: no audio output device: {} cannot be found", LIBRARY));
        let_go_of_helper();
    }

    // The helper ended, or another takes its place: the output closes,
    // and its frames' pipe with it once no output reads it.
    void let_go_of_helper()
    {
        if (!feed) return;
        see(Seen::HelperEnded, Clock::now());
        feed.reset();
        verdict.reset();
    }

    // Takes what the output would have played since the last take, at most
    // a pipe's worth, and drops it: the bytes taken. Only whole frames:
    // the helper writes whole frames, so every read of whole frames leaves
    // the next sample where the output expects it.
    std::int64_t drop(Clock::time_point now)
    {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - last_drop).count();
        last_drop = now;
        drop_budget = std::min<std::int64_t>(
            drop_budget + elapsed * BYTES_PER_SECOND / 1'000'000, frames::PIPE_BYTES);
        char scrap[frames::PIPE_BYTES];
        constexpr auto FRAME = static_cast<std::int64_t>(frames::FRAME_BYTES);
        std::int64_t taken = 0;
        dry = false;
        while (drop_budget >= FRAME && !dry) {
            const auto asked = static_cast<std::size_t>(drop_budget / FRAME * FRAME);
            const ssize_t n = ::read(feed->fd(), scrap, asked);
            if (n < 0 && errno == EINTR) continue;
            dry = (n < 0 && errno == EAGAIN) || (n > 0 && static_cast<std::size_t>(n) < asked);
            if (n <= 0) break;
            drop_budget -= n;
            taken += n;
        }
        if (taken > 0) feed->last_frame_ns.store(now_ns());
        return taken;
    }

    [[nodiscard]] Clock::time_point idle_at() const
    {
        return Clock::time_point(std::chrono::nanoseconds(feed->last_frame_ns.load())) + frames::IDLE_CLOSE;
    }

    // One wait, for the pipes, the output's thread's words or the one time
    // the state needs, and what follows: the frames watched while nothing
    // takes them, dropped at the output's pace while they come, and
    // nothing but the open's bound once they stop.
    void turn()
    {
        pollfd watched[2] = { { shared.wake_read.get(), POLLIN, 0 }, { feed ? feed->fd() : -1, 0, 0 } };
        std::optional<Clock::time_point> until = bound_at(decisions);
        const auto sooner = [&](Clock::time_point at) {
            if (!until || at < *until) until = at;
        };
        if (feed) {
            switch (decisions.state) {
            case State::Idle:
            case State::Held:
                watched[1].events = POLLIN;
                break;
            case State::Open:
                sooner(idle_at());
                break;
            case State::Opening:
            case State::Dropping:
                if (dry) {
                    watched[1].events = POLLIN;
                    sooner(idle_at());
                } else {
                    sooner(last_drop + DROP_EVERY);
                }
                break;
            case State::Ended:
                break;
            }
        }
        int timeout = -1;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
        }
        const nfds_t count = feed ? 2 : 1;
        if (::poll(watched, count, timeout) < 0) {
            // Waits all the same, so that a failing poll never spins.
            if (errno != EINTR) std::this_thread::sleep_for(CHECK_EVERY);
            return;
        }
        if ((watched[0].revents & POLLIN) != 0) {
            char bytes[64];
            while (::read(shared.wake_read.get(), bytes, sizeof bytes) > 0) { }
        }
        {
            const std::lock_guard held(shared.mutex);
            heard.swap(shared.observed);
        }
        for (const Observation& observation : heard)
            see(observation);
        heard.clear();
        if (!feed) return;
        // The helper ended.
        if ((watched[1].revents & (POLLHUP | POLLERR)) != 0) {
            let_go_of_helper();
            return;
        }
        const auto now = Clock::now();
        switch (decisions.state) {
        case State::Idle:
        case State::Held:
            if ((watched[1].revents & POLLIN) != 0) {
                feed->last_frame_ns.store(now_ns());
                see(Seen::FramesCame, now);
            }
            break;
        case State::Opening:
        case State::Dropping:
            if (drop(now) > 0)
                see(Seen::FramesCame, now);
            else if (now >= idle_at())
                see(Seen::FramesStopped, now);
            break;
        case State::Open:
            if (now >= idle_at()) see(Seen::FramesStopped, now);
            break;
        case State::Ended:
            break;
        }
        if (const auto bound = bound_at(decisions); bound && now >= *bound) see(Seen::OpenNotBack, now);
    }

    void run()
    {
        for (;;) {
            Descriptor next_frames;
            Descriptor next_verdict;
            {
                const std::lock_guard held(shared.mutex);
                if (shared.ending) break;
                next_frames = std::move(shared.next_frames);
                next_verdict = std::move(shared.next_verdict);
            }
            if (next_frames.is_open()) take(std::move(next_frames), std::move(next_verdict));
            turn();
        }
        see(Seen::Ending, Clock::now());
        feed.reset();
        verdict.reset();
    }
};

std::expected<std::pair<Descriptor, Descriptor>, std::string> new_pipe(std::string_view what)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(fmt::format("cannot make the {}: {}", what, std::strerror(errno)));
    return std::pair { Descriptor(ends[0]), Descriptor(ends[1]) };
}

} // namespace

void ask_to_end(Shared& shared)
{
    {
        const std::lock_guard held(shared.mutex);
        shared.ending = true;
        shared.asked.notify_all();
    }
    wake_loop(shared);
}

Player::Player(threads::Owner& owner)
    : m_owner(owner)
    , m_shared(std::make_shared<Shared>())
{
}

Player::~Player()
{
    if (m_started) ask_to_end(*m_shared);
}

std::expected<HelperEnds, std::string> Player::make_helper_pipes()
{
    if (!m_started) {
        auto wake = new_pipe("player's wake-up pipe");
        if (!wake) return std::unexpected(wake.error());
        if (::fcntl(wake->first.get(), F_SETFL, O_NONBLOCK) != 0
            || ::fcntl(wake->second.get(), F_SETFL, O_NONBLOCK) != 0)
            return std::unexpected(
                fmt::format("cannot make the player's wake-up pipe: {}", std::strerror(errno)));
        m_shared->wake_read = std::move(wake->first);
        m_shared->wake_write = std::move(wake->second);
        // The threads, and the audio layer's threads they start, keep every
        // signal blocked: signals are the launcher's main thread's.
        const auto ask = [shared = m_shared] { ask_to_end(*shared); };
        if (auto started = m_owner.start([shared = m_shared] { run_output(*shared); }, ask); !started)
            return std::unexpected(fmt::format("cannot start the player: {}", started.error()));
        m_started = true;
        if (auto started = m_owner.start([shared = m_shared] { Loop(*shared).run(); }, ask); !started)
            return std::unexpected(fmt::format("cannot start the player: {}", started.error()));
    }
    auto frames_pipe = new_pipe("sound pipe");
    if (!frames_pipe) return std::unexpected(frames_pipe.error());
    // Small, so that the output paces the mixer; the output's callback
    // reads it without waiting.
    if (::fcntl(frames_pipe->first.get(), F_SETPIPE_SZ, static_cast<int>(frames::PIPE_BYTES)) < 0
        || ::fcntl(frames_pipe->first.get(), F_SETFL, O_NONBLOCK) != 0)
        return std::unexpected(fmt::format("cannot size the sound pipe: {}", std::strerror(errno)));
    auto verdict_pipe = new_pipe("player's answer pipe");
    if (!verdict_pipe) return std::unexpected(verdict_pipe.error());
    // A helper that does not read its answers never holds the player up.
    if (::fcntl(verdict_pipe->second.get(), F_SETFL, O_NONBLOCK) != 0)
        return std::unexpected(fmt::format("cannot make the player's answer pipe: {}", std::strerror(errno)));
    {
        const std::lock_guard held(m_shared->mutex);
        m_shared->next_frames = std::move(frames_pipe->first);
        m_shared->next_verdict = std::move(verdict_pipe->second);
    }
    wake_loop(*m_shared);
    return HelperEnds { std::move(frames_pipe->second), std::move(verdict_pipe->first) };
}

} // namespace brimtal::launcher::player
