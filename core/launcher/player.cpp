// The launcher's player. SDL, with the forty libraries its audio layer
// brings (the sound server's client, ALSA, X, Wayland ...), is loaded when
// the first sound comes, on the output's thread: a helper's start only
// looks for it.
#include "core/launcher/player.hpp"

#include "core/launcher/late_library.hpp"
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
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace brimtal::launcher::player {

namespace frames = protocol::sound_frames;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A helper's frames: what the output's data callback reads, and the loop
// drops while no output takes them. Held by the loop while the helper is
// there, and by the output's thread while an output reads it, so that the
// pipe stays open as long as a callback may read it.
struct Feed {
    Descriptor frames; // the read end, not blocking
    std::atomic<std::int64_t> last_frame_ns { 0 };
    [[nodiscard]] int fd() const { return frames.get(); }
};

namespace {

// How often an open output is checked for being idle or lost.
constexpr auto CHECK_EVERY = 250ms;
// How often an output that could not be opened is tried again while frames come.
constexpr auto RETRY_EVERY = 1s;
// How long an output lost while it played is tried again before the helper
// is told there is no sound: a sound server that restarts is back within it.
constexpr auto LOST_GRACE = 5s;
// How often frames are taken while they are dropped.
constexpr auto DROP_EVERY = 10ms;
// How long the callback waits for the mixer's next frame while frames flow.
constexpr auto FLOW_WAIT = 20ms;
// A callback asks for this many samples: half the pipe.
constexpr Uint16 CALLBACK_SAMPLES = 1'024;
constexpr std::int64_t BYTES_PER_SECOND = std::int64_t { frames::RATE_HZ } * 2;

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

// An open output: the device and the calls that serve it.
struct Output {
    const Calls* sdl = nullptr;
    SDL_AudioDeviceID device = 0;
};

// Opens the default output for the frames' format (SDL converts to the
// device's own) and starts it; its callback reads `feed`.
std::expected<Output, std::string> open_output(Feed& feed)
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
    wanted.userdata = &feed;
    SDL_AudioSpec obtained {};
    const SDL_AudioDeviceID device = sdl.open_audio_device(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        std::string text = fmt::format("cannot open the audio output: {}", sdl.get_error());
        sdl.quit_subsystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
        return std::unexpected(std::move(text));
    }
    sdl.pause_audio_device(device, 0);
    return Output { &sdl, device };
}

// Closes the output (waiting for its callback to end) and lets go of the
// audio layer, and with it of the sound server.
void close_output(Output& output)
{
    if (output.device == 0) return;
    output.sdl->close_audio_device(output.device);
    output.sdl->quit_subsystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
    output.device = 0;
}

// Whether an open output still plays: it stops when the sound server goes.
bool playing(const Output& output)
{
    return output.sdl->get_audio_device_status(output.device) == SDL_AUDIO_PLAYING;
}

} // namespace

// What the player's two threads and its callers share, under its mutex.
struct Shared {
    std::mutex mutex;
    Descriptor wake_read; // a byte here wakes the loop
    Descriptor wake_write;
    std::condition_variable output_asked; // the output's thread waits here
    Descriptor next_frames;               // a new helper's pipes, for the loop to take
    Descriptor next_verdict;
    bool ending = false;
    // The loop's wishes: the feed to play (none: the output closed), and
    // how many opens it has asked for.
    std::shared_ptr<Feed> wanted;
    std::uint64_t tries = 0;
    // What the output's thread did: the feed an open output reads, how
    // many opens it made, why the last one failed (empty when it did
    // not), and whether an open output stopped playing.
    std::shared_ptr<Feed> playing;
    std::uint64_t tried = 0;
    std::string failed;
    bool lost = false;
};

namespace {

void wake_loop(Shared& shared)
{
    const char wake = 1;
    (void)!::write(shared.wake_write.get(), &wake, 1);
}

// The output's thread: the only one that calls the audio library. It
// makes the output what the loop wishes, one call at a time, and looks
// every CHECK_EVERY whether an open output still plays.
void run_output(Shared& shared)
{
    Output output {};
    std::shared_ptr<Feed> feed; // the one the open output reads
    std::unique_lock held(shared.mutex);
    const auto unlocked = [&](auto call) {
        held.unlock();
        call();
        held.lock();
        wake_loop(shared);
    };
    while (!shared.ending) {
        if (feed && shared.wanted != feed) {
            unlocked([&] { close_output(output); });
            feed.reset();
            shared.playing.reset();
            continue;
        }
        if (!feed && shared.wanted && shared.tries != shared.tried) {
            const std::shared_ptr<Feed> wanted = shared.wanted;
            const std::uint64_t attempt = shared.tries;
            std::expected<Output, std::string> opened = std::unexpected(std::string());
            unlocked([&] { opened = open_output(*wanted); });
            shared.tried = attempt;
            if (!opened) {
                shared.failed = opened.error();
                continue;
            }
            output = *opened;
            feed = wanted;
            shared.playing = wanted;
            shared.failed.clear();
            continue;
        }
        if (feed && !playing(output)) {
            // The sound server went away.
            unlocked([&] { close_output(output); });
            feed.reset();
            shared.playing.reset();
            shared.lost = true;
            continue;
        }
        if (feed)
            shared.output_asked.wait_for(held, CHECK_EVERY);
        else
            shared.output_asked.wait(held);
    }
    held.unlock();
    close_output(output);
}

enum class State : std::uint8_t {
    Idle,     // no output; waiting for frames
    Opening,  // the output's thread is opening the output; frames are dropped meanwhile
    Open,     // the output takes the frames
    Closing,  // the output's thread is closing the output
    Dropping, // frames come, no output opens: they are taken and dropped
};

// The player's loop: watches the helper's pipes and tells the output's
// thread what to do. It never calls the audio library, so nothing the
// sound server does holds it.
struct Loop {
    explicit Loop(Shared& to_share)
        : shared(to_share)
    {
    }

    Shared& shared;
    std::shared_ptr<Feed> feed; // the helper's frames, while a helper is there
    Descriptor verdict {};      // the helper's answer pipe, for the player's later words
    State state = State::Idle;
    Clock::time_point last_try {};
    Clock::time_point last_drop {};
    std::int64_t drop_budget = 0;
    bool told = false; // a failure to open is said once until the output opens again
    Clock::time_point quiet_until {}; // after a loss, failures to reopen are not told before this

    // Asks the output's thread for the output to be `wanted`; a new try
    // when `again`. Under the lock.
    void wish(std::shared_ptr<Feed> wanted, bool again)
    {
        shared.wanted = std::move(wanted);
        if (again) ++shared.tries;
        shared.output_asked.notify_all();
    }

    void start_opening(Clock::time_point now)
    {
        if (state != State::Dropping) {
            last_drop = now;
            drop_budget = 0;
        }
        last_try = now;
        wish(feed, true);
        state = State::Opening;
    }

    void close_output() { wish(nullptr, false); }

    // A failed open: said once, with the helper told, so that the user
    // hears why there is no sound; with the sound trace on, every try is
    // said.
    void failed_to_open(const std::string& why, Clock::time_point now)
    {
        static const bool traced = std::getenv("BRIMTAL_AUDIO_TRACE") != nullptr;
        state = State::Dropping;
        if (now < quiet_until) {
            if (traced) say(fmt::format("audio output: {}", why));
            return;
        }
        if (!told || traced) say(fmt::format("audio output: {}", why));
        if (!told) (void)!::write(verdict.get(), &frames::OUTPUT_UNUSABLE, 1);
        told = true;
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
        told = false;
        quiet_until = {};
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
        {
            const std::lock_guard held(shared.mutex);
            close_output();
        }
        feed.reset();
        verdict.reset();
        state = State::Idle;
    }

    // Takes what the output would have played since the last turn, at most
    // a pipe's worth, and drops it. Only whole frames: the helper writes
    // whole frames, so every read of whole frames leaves the next sample
    // where the output expects it.
    void drop(Clock::time_point now)
    {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - last_drop).count();
        last_drop = now;
        drop_budget = std::min<std::int64_t>(
            drop_budget + elapsed * BYTES_PER_SECOND / 1'000'000, frames::PIPE_BYTES);
        char scrap[frames::PIPE_BYTES];
        constexpr auto FRAME = static_cast<std::int64_t>(frames::FRAME_BYTES);
        while (drop_budget >= FRAME) {
            const ssize_t n = ::read(feed->fd(), scrap, static_cast<std::size_t>(drop_budget / FRAME * FRAME));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            drop_budget -= n;
            feed->last_frame_ns.store(now_ns());
        }
    }

    [[nodiscard]] bool idle() const
    {
        return now_ns() - feed->last_frame_ns.load() > std::chrono::nanoseconds(frames::IDLE_CLOSE).count();
    }

    // One wait for the pipes or the time the state needs, and what follows.
    void turn()
    {
        pollfd watched[2] = { { shared.wake_read.get(), POLLIN, 0 }, { feed ? feed->fd() : -1, 0, 0 } };
        int timeout = -1;
        switch (state) {
        case State::Idle:
            watched[1].events = POLLIN;
            break;
        case State::Open:
            timeout = static_cast<int>(CHECK_EVERY.count());
            break;
        case State::Opening:
        case State::Dropping:
            timeout = static_cast<int>(DROP_EVERY.count());
            break;
        case State::Closing:
            break;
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
        if (!feed) return;
        // The helper ended.
        if ((watched[1].revents & (POLLHUP | POLLERR)) != 0) {
            let_go_of_helper();
            return;
        }
        const auto now = Clock::now();
        const std::lock_guard held(shared.mutex);
        switch (state) {
        case State::Idle:
            if ((watched[1].revents & POLLIN) != 0) {
                feed->last_frame_ns.store(now_ns());
                start_opening(now);
            }
            break;
        case State::Opening:
            if (shared.playing == feed) {
                if (told) say("audio output: the audio output is back");
                told = false;
                state = State::Open;
            } else if (shared.tried == shared.tries && !shared.failed.empty()) {
                failed_to_open(shared.failed, now);
            } else {
                drop(now);
            }
            break;
        case State::Open:
            if (shared.lost) {
                shared.lost = false;
                say("audio output: the audio output was lost");
                told = false;
                quiet_until = now + LOST_GRACE;
                start_opening(now);
            } else if (idle()) {
                close_output();
                state = State::Closing;
            }
            break;
        case State::Closing:
            if (!shared.playing) state = State::Idle;
            break;
        case State::Dropping:
            drop(now);
            if (idle()) {
                close_output();
                state = State::Idle;
            } else if (now - last_try >= RETRY_EVERY) {
                start_opening(now);
            }
            break;
        }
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
        let_go_of_helper();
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
        shared.output_asked.notify_all();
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

std::expected<HelperEnds, std::string> Player::connect()
{
    if (!m_started) {
        auto wake = new_pipe("player's wake-up pipe");
        if (!wake) return std::unexpected(wake.error());
        if (::fcntl(wake->first.get(), F_SETFL, O_NONBLOCK) != 0 || ::fcntl(wake->second.get(), F_SETFL, O_NONBLOCK) != 0)
            return std::unexpected(fmt::format("cannot make the player's wake-up pipe: {}", std::strerror(errno)));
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
