// The launcher's player. SDL, with the forty libraries its audio layer
// brings (the sound server's client, ALSA, X, Wayland ...), is loaded when
// the first sound comes, on the player's thread: a helper's start only
// looks for it.
#include "core/launcher/player.hpp"

#include "core/launcher/late_library.hpp"
#include "protocol/sound_frames.hpp"

#include <SDL2/SDL.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>

namespace brimtal::launcher::player {

namespace frames = protocol::sound_frames;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Shared {
    std::mutex mutex;
    Descriptor wake_read;  // a byte here wakes the thread
    Descriptor wake_write;
    Descriptor next_frames;  // a new helper's pipes, for the thread to take
    Descriptor next_verdict;
    bool ending = false;
};

namespace {

// How often an open output is checked for being idle or lost.
constexpr auto CHECK_EVERY = 250ms;
// How often an output that could not be opened is tried again while frames come.
constexpr auto RETRY_EVERY = 1s;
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

// What the output's data callback reads.
struct Feed {
    int fd = -1; // the frames' read end, not blocking
    std::atomic<std::int64_t> last_frame_ns { 0 };
};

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
        const ssize_t n = ::read(feed.fd, out + got, wanted - got);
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
        pollfd readable { feed.fd, POLLIN, 0 };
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

enum class State : std::uint8_t {
    Idle,     // no output; waiting for frames
    Open,     // the output takes the frames
    Dropping, // frames come, no output opens: they are taken and dropped
};

struct Thread {
    Shared& shared;
    Descriptor frames {};
    Feed feed {};
    Output output {};
    Descriptor verdict {}; // the helper's answer pipe, for the player's later words
    State state = State::Idle;
    Clock::time_point last_try {};
    Clock::time_point last_drop {};
    std::int64_t drop_budget = 0;
    bool told = false; // a failure to open is said once until the output opens again

    void stop_output()
    {
        close_output(output);
        state = State::Idle;
    }

    // Opens the output for frames that came; Dropping when it cannot.
    void try_open(Clock::time_point now)
    {
        auto opened = open_output(feed);
        last_try = now;
        if (opened) {
            output = *opened;
            state = State::Open;
            if (told) say("audio output: the audio output is back");
            told = false;
            return;
        }
        // A failure is said once, and the helper told, so that the user
        // hears why there is no sound; with the sound trace on, every try
        // is said.
        static const bool traced = std::getenv("BRIMTAL_AUDIO_TRACE") != nullptr;
        if (!told || traced) say(fmt::format("audio output: {}", opened.error()));
        if (!told) (void)!::write(verdict.get(), &frames::OUTPUT_UNUSABLE, 1);
        told = true;
        if (state != State::Dropping) {
            last_drop = now;
            drop_budget = 0;
        }
        state = State::Dropping;
    }

    // A new helper's pipes: the frames from the first; on the second the
    // answer that the player can play at all, which it can where the audio
    // library is there to load at the first sound. Nothing is opened yet:
    // a sound server that has not started, or does not answer, holds
    // nothing up here, and the sink stays at rest.
    void take(Descriptor next_frames, Descriptor next_verdict)
    {
        stop_output();
        frames = std::move(next_frames);
        verdict = std::move(next_verdict);
        feed.fd = frames.get();
        told = false;
        if (late_library::can_be_found(LIBRARY)) {
            (void)!::write(verdict.get(), &frames::OUTPUT_USABLE, 1);
            return;
        }
        say(fmt::format("no sound: no audio output device: {} cannot be found", LIBRARY));
        let_go_of_helper();
    }

    void let_go_of_helper()
    {
        frames.reset();
        verdict.reset();
        feed.fd = -1;
    }

    // Takes what the output would have played since the last turn, at most
    // a pipe's worth, and drops it.
    void drop(Clock::time_point now)
    {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - last_drop).count();
        last_drop = now;
        drop_budget = std::min<std::int64_t>(
            drop_budget + elapsed * BYTES_PER_SECOND / 1'000'000, frames::PIPE_BYTES);
        char scrap[frames::PIPE_BYTES];
        while (drop_budget > 0) {
            const ssize_t n = ::read(frames.get(), scrap, static_cast<std::size_t>(drop_budget));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            drop_budget -= n;
            feed.last_frame_ns.store(now_ns());
        }
    }

    [[nodiscard]] bool idle() const
    {
        return now_ns() - feed.last_frame_ns.load() > std::chrono::nanoseconds(frames::IDLE_CLOSE).count();
    }

    void turn()
    {
        pollfd watched[2] = { { shared.wake_read.get(), POLLIN, 0 }, { frames.get(), 0, 0 } };
        int timeout = -1;
        switch (state) {
        case State::Idle:
            watched[1].events = POLLIN;
            break;
        case State::Open:
            timeout = static_cast<int>(CHECK_EVERY.count());
            break;
        case State::Dropping:
            timeout = static_cast<int>(DROP_EVERY.count());
            break;
        }
        const nfds_t count = frames.is_open() ? 2 : 1;
        if (::poll(watched, count, timeout) < 0 && errno != EINTR) return;
        if ((watched[0].revents & POLLIN) != 0) {
            char bytes[64];
            while (::read(shared.wake_read.get(), bytes, sizeof bytes) > 0) { }
        }
        if (!frames.is_open()) return;
        // The helper ended.
        if ((watched[1].revents & (POLLHUP | POLLERR)) != 0) {
            stop_output();
            let_go_of_helper();
            return;
        }
        const auto now = Clock::now();
        switch (state) {
        case State::Idle:
            if ((watched[1].revents & POLLIN) != 0) {
                feed.last_frame_ns.store(now_ns());
                try_open(now);
            }
            break;
        case State::Open:
            if (!playing(output)) {
                // The sound server went away: a new connection, at once.
                close_output(output);
                say("audio output: the audio output was lost");
                told = false;
                try_open(now);
            } else if (idle()) {
                stop_output();
            }
            break;
        case State::Dropping:
            drop(now);
            if (idle())
                state = State::Idle;
            else if (now - last_try >= RETRY_EVERY)
                try_open(now);
            break;
        }
    }

    void run()
    {
        for (;;) {
            Descriptor next_frames;
            Descriptor next_verdict;
            {
                std::lock_guard lock(shared.mutex);
                if (shared.ending) break;
                next_frames = std::move(shared.next_frames);
                next_verdict = std::move(shared.next_verdict);
            }
            if (next_frames.is_open()) take(std::move(next_frames), std::move(next_verdict));
            turn();
        }
        stop_output();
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

Player::Player()
    : m_shared(std::make_shared<Shared>())
{
}

Player::~Player()
{
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->ending = true;
    }
    const char wake = 1;
    (void)!::write(m_shared->wake_write.get(), &wake, 1);
    m_thread.join();
}

std::expected<HelperEnds, std::string> Player::connect()
{
    if (!m_thread.joinable()) {
        auto wake = new_pipe("player's wake-up pipe");
        if (!wake) return std::unexpected(wake.error());
        if (::fcntl(wake->first.get(), F_SETFL, O_NONBLOCK) != 0)
            return std::unexpected(fmt::format("cannot make the player's wake-up pipe: {}", std::strerror(errno)));
        m_shared->wake_read = std::move(wake->first);
        m_shared->wake_write = std::move(wake->second);
        // The thread, and the audio layer's threads it starts, keep every
        // signal blocked: signals are the launcher's main thread's.
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        m_thread = std::thread([shared = m_shared] { Thread { *shared }.run(); });
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
        std::lock_guard lock(m_shared->mutex);
        m_shared->next_frames = std::move(frames_pipe->first);
        m_shared->next_verdict = std::move(verdict_pipe->second);
    }
    const char wake = 1;
    (void)!::write(m_shared->wake_write.get(), &wake, 1);
    return HelperEnds { std::move(frames_pipe->second), std::move(verdict_pipe->first) };
}

} // namespace brimtal::launcher::player
