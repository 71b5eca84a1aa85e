// The launcher's player against a stand-in sound helper: its answers, the
// pipe's size, and frames taken at the output's pace (SDL's dummy output,
// which takes a buffer every buffer's length), or dropped at that pace
// where no output opens.
#include "core/launcher/player.hpp"
#include "protocol/sound_frames.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace player_test {

namespace {

using namespace brimtal::launcher::player;
namespace frames = protocol::sound_frames;
using Clock = std::chrono::steady_clock;

// The player's next word, waiting at most `wait`: its byte, or none when
// it closed the pipe unsaid or said nothing.
std::optional<char> answer(const HelperEnds& ends, std::chrono::milliseconds wait = std::chrono::seconds(20))
{
    pollfd readable { ends.verdict.get(), POLLIN, 0 };
    if (::poll(&readable, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
    char byte = 0;
    if (::read(ends.verdict.get(), &byte, 1) != 1) return std::nullopt;
    return byte;
}

// Whether the process has loaded the audio library.
bool audio_library_loaded()
{
    void* loaded = ::dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (loaded == nullptr) return false;
    ::dlclose(loaded);
    return true;
}

// Writes a frame once the pipe has room, waiting at most a few seconds:
// the time its write ended, or none.
std::optional<Clock::time_point> write_frame(int fd)
{
    const std::array<std::uint8_t, frames::FRAME_BYTES> frame {};
    pollfd writable { fd, POLLOUT, 0 };
    if (::poll(&writable, 1, 5'000) != 1) return std::nullopt;
    if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return std::nullopt;
    return Clock::now();
}

TEST(Player, AnswersThatTheOutputServesAndTakesFramesAtItsPace)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    brimtal::launcher::threads::Owner owner;
    Player player(owner);
    auto ends = player.connect();
    ASSERT_TRUE(ends) << ends.error();
    EXPECT_EQ(answer(*ends), frames::OUTPUT_USABLE);
    // The answer opened nothing, nor loaded the library.
    EXPECT_FALSE(audio_library_loaded());
    // At most four frames wait in the pipe.
    EXPECT_EQ(::fcntl(ends->frames.get(), F_GETPIPE_SZ), static_cast<int>(frames::PIPE_BYTES));
    ASSERT_EQ(::fcntl(ends->frames.get(), F_SETFL, O_NONBLOCK), 0);

    // Frames for two seconds: the output takes them as it plays them, so
    // writing them takes about as long as playing them.
    constexpr std::size_t COUNT = 2 * frames::RATE_HZ / frames::FRAME_SAMPLES;
    std::vector<Clock::time_point> written;
    const auto first = Clock::now();
    for (std::size_t i = 0; i < COUNT; ++i) {
        const auto at = write_frame(ends->frames.get());
        ASSERT_TRUE(at) << "frame " << i << " was not taken";
        written.push_back(*at);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(written.back() - first);
    const auto played = std::chrono::milliseconds(1'000 * COUNT * frames::FRAME_SAMPLES / frames::RATE_HZ);
    EXPECT_GT(took, played / 2) << "the frames were taken faster than an output plays them";
    // A frame is taken at the latest when the four after it have been
    // written: the pipe's share of the latency, once the pipe is full.
    std::chrono::microseconds most {};
    for (std::size_t i = COUNT / 4; i + 4 < written.size(); ++i)
        most = std::max(most, std::chrono::duration_cast<std::chrono::microseconds>(written[i + 4] - written[i]));
    std::printf("pipe latency at most %.1f ms over %zu frames\n", most.count() / 1000.0, COUNT);
    ::unsetenv("SDL_AUDIODRIVER");
}

// No output at all: the player still answers that it can play, opens
// nothing until a frame comes, then tells the helper once that the output
// could not be opened, and takes the frames at an output's pace while it
// tries again.
TEST(Player, AnOutputThatCannotOpenIsToldOnceAtTheFirstFrame)
{
    // Like the launcher: a write to a closed pipe is an error here.
    std::signal(SIGPIPE, SIG_IGN);
    ::setenv("SDL_AUDIODRIVER", "none", 1);
    brimtal::launcher::threads::Owner owner;
    Player player(owner);
    auto ends = player.connect();
    ASSERT_TRUE(ends) << ends.error();
    EXPECT_EQ(answer(*ends), frames::OUTPUT_USABLE);
    EXPECT_EQ(answer(*ends, std::chrono::milliseconds(300)), std::nullopt) << "a word before any sound";

    // Frames for two seconds and a half: the output is tried at the first
    // and again each second, and is said to be unusable once.
    constexpr std::size_t COUNT = 5 * frames::RATE_HZ / frames::FRAME_SAMPLES / 2;
    const auto first = Clock::now();
    std::optional<Clock::time_point> last;
    for (std::size_t i = 0; i < COUNT; ++i) {
        last = write_frame(ends->frames.get());
        ASSERT_TRUE(last) << "frame " << i << " was not taken";
    }
    EXPECT_EQ(answer(*ends), frames::OUTPUT_UNUSABLE);
    EXPECT_EQ(answer(*ends, std::chrono::milliseconds(0)), std::nullopt) << "said more than once";
    EXPECT_GT(*last - first, std::chrono::seconds(1)) << "the frames were taken faster than an output plays them";
    ::unsetenv("SDL_AUDIODRIVER");
}

} // namespace

} // namespace player_test
