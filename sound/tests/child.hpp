// The sound helper run as a process for the tests, speaking the core's side
// of its wire, with a stand-in for the launcher's player: it answers
// whether it can play, takes every frame at the output's pace, and can say
// later that the output could not be opened.
#pragma once

#include "brimtal_base/testing/child_process.hpp"
#include "protocol/io.hpp"
#include "protocol/sound.hpp"
#include "protocol/sound_frames.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>

namespace sound::testing {

namespace frames = protocol::sound_frames;

// The two pipes to the player, made before the child starts.
struct PlayerPipes {
    int frames[2] { -1, -1 };
    int verdict[2] { -1, -1 };
    PlayerPipes()
    {
        EXPECT_EQ(::pipe2(frames, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(verdict, O_CLOEXEC), 0);
        EXPECT_GT(::fcntl(frames[0], F_SETPIPE_SZ, static_cast<int>(frames::PIPE_BYTES)), 0);
    }
    [[nodiscard]] std::array<int, 2> child_ends() const { return { frames[1], verdict[0] }; }
};

class Child : private PlayerPipes, public brimtal_base::testing::ChildProcess {
public:
    // Starts brimtal-sound with exactly this environment; the player
    // answers that the output can be used, or closes its answer unsaid.
    explicit Child(const std::vector<std::string>& environment, bool output_usable = true)
        : PlayerPipes()
        , ChildProcess(BRIMTAL_SOUND_EXE, environment, "the sound helper", child_ends())
    {
        ::close(frames[1]);
        ::close(verdict[0]);
        if (output_usable) (void)!::write(verdict[1], &frames::OUTPUT_USABLE, 1);
        if (!output_usable) ::close(verdict[1]);
        EXPECT_EQ(::pipe2(m_stop, O_CLOEXEC), 0);
        m_player = std::thread([this] { take_frames(); });
    }
    ~Child()
    {
        (void)!::write(m_stop[1], "x", 1);
        if (m_player.joinable()) m_player.join();
        ::close(frames[0]);
        ::close(verdict[1]);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void send(const protocol::sound::ToSound& message)
    {
        protocol::io::MemorySink sink;
        ASSERT_TRUE(protocol::sound::write_to_sound(sink, message));
        write_bytes(sink.bytes);
    }

    void send_audio(std::uint32_t source, protocol::audio::Audio command)
    {
        send(protocol::sound::Audio { source, std::move(command) });
    }

    // The player's word that the output could not be opened.
    void say_output_unusable() { (void)!::write(verdict[1], &frames::OUTPUT_UNUSABLE, 1); }

    // Every sample the player took so far.
    [[nodiscard]] std::vector<std::int16_t> heard()
    {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }

    // Waits up to `deadline` until the player took at least `count`
    // samples; whether it did.
    bool wait_heard(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (heard().size() < count) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Every sample the player took, once the helper has ended (its end of
    // the pipe closed).
    [[nodiscard]] std::vector<std::int16_t> heard_to_end()
    {
        if (m_player.joinable()) m_player.join();
        return m_heard;
    }

private:
    // A frame at a time, at the frames' rate, as an output takes them.
    void take_frames()
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::microseconds(1'000'000 * frames::FRAME_SAMPLES / frames::RATE_HZ);
        auto due = Clock::now();
        std::array<std::uint8_t, frames::FRAME_BYTES> bytes {};
        for (;;) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
            pollfd watched[2] = { { frames[0], POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
            if (wait.count() > 0) {
                if (::poll(&watched[1], 1, static_cast<int>(wait.count())) > 0) return;
                continue;
            }
            if (::poll(watched, 2, -1) < 0) continue;
            if (watched[1].revents != 0) return;
            due = std::max(due + period, Clock::now() - period);
            const ssize_t n = ::read(frames[0], bytes.data(), bytes.size());
            if (n <= 0) return;
            std::lock_guard lock(m_mutex);
            const std::size_t first = m_heard.size();
            m_heard.resize(first + static_cast<std::size_t>(n) / 2);
            std::memcpy(m_heard.data() + first, bytes.data(), static_cast<std::size_t>(n) / 2 * 2);
        }
    }

    int m_stop[2] { -1, -1 };
    std::mutex m_mutex;
    std::vector<std::int16_t> m_heard;
    std::thread m_player;
};

} // namespace sound::testing
