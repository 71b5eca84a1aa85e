// The launcher's player against a stand-in sound helper: its answers, the
// pipe's size, and frames taken at the output's pace (SDL's dummy output,
// which takes a buffer every buffer's length), or dropped at that pace
// where no output opens. Against a stand-in audio library too, in a process
// of its own: an output that stops at its first look, and an open that
// never returns.
#include "brimtal_base/testing/sanitized.hpp"
#include "core/launcher/player.hpp"
#include "core/launcher/player_decisions.hpp"
#include "protocol/sound_frames.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace player_test {

namespace {

using namespace brimtal::launcher::player;
namespace frames = protocol::sound_frames;
using namespace std::chrono_literals;
// A sanitizer build's threads start and run several times slower.
constexpr auto WAIT = brimtal_base::testing::SANITIZED ? 60s : 20s;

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

// Writes a frame, each sample `value`, once the pipe has room, waiting at
// most a few seconds: the time its write ended, or none.
std::optional<Clock::time_point> write_frame(int fd, std::int16_t value = 0)
{
    std::array<std::int16_t, frames::FRAME_SAMPLES> frame {};
    frame.fill(value);
    pollfd writable { fd, POLLOUT, 0 };
    if (::poll(&writable, 1, 5'000) != 1) return std::nullopt;
    if (::write(fd, frame.data(), frames::FRAME_BYTES) != static_cast<ssize_t>(frames::FRAME_BYTES))
        return std::nullopt;
    return Clock::now();
}

// Runs `body` in a new process of this test program, where no test that
// ran before has loaded a library or left a thread, with `environment` set
// from its start (the loader reads LD_LIBRARY_PATH only there). The
// child's failures are written on its standard error, which the test
// shows with its own failure.
void run_alone(const std::function<void()>& body,
    const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    for (const auto& [name, value] : environment) {
        const char* was = std::getenv(name.c_str());
        kept.emplace_back(name, was != nullptr ? std::optional<std::string>(was) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto in_the_child = [&] {
        testing::TestPartResultArray failures;
        {
            const testing::ScopedFakeTestPartResultReporter kept_here(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
            body();
        }
        for (int i = 0; i < failures.size(); ++i) {
            const testing::TestPartResult& failure = failures.GetTestPartResult(i);
            std::fprintf(stderr, "%s:%d: %s\n", failure.file_name() != nullptr ? failure.file_name() : "?",
                failure.line_number(), failure.message());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(failures.size() == 0 ? 0 : 1);
    };
    EXPECT_EXIT(in_the_child(), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
    for (const auto& [name, was] : kept) {
        if (was)
            ::setenv(name.c_str(), was->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

// The stand-in audio library as the player loads it, chosen by `mode`.
std::vector<std::pair<std::string, std::string>> stand_in(const char* mode)
{
    return { { "LD_LIBRARY_PATH", BRIMTAL_STAND_IN_AUDIO_FOLDER }, { "STAND_IN_AUDIO", mode } };
}

// The stand-in library's own calls, for the test to read what its outputs
// did; loaded here (the same library as the player's) when the player has
// not loaded it yet.
struct StandIn {
    StandIn()
    {
        void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        heard = reinterpret_cast<long (*)(int)>(::dlsym(library, "stand_in_audio_heard"));
        open_now = reinterpret_cast<int (*)()>(::dlsym(library, "stand_in_audio_open_now"));
        let_go = reinterpret_cast<void (*)()>(::dlsym(library, "stand_in_audio_let_go"));
        opens = reinterpret_cast<int (*)()>(::dlsym(library, "stand_in_audio_opens"));
        opened_nth = reinterpret_cast<int (*)(int, void**, long long*, int*)>(
            ::dlsym(library, "stand_in_audio_opened"));
    }
    [[nodiscard]] bool loaded() const
    {
        return heard != nullptr && open_now != nullptr && let_go != nullptr && opens != nullptr
            && opened_nth != nullptr;
    }

    // One output the stand-in opened.
    struct Opened {
        void* feed = nullptr; // the callback's data: one per helper
        Clock::time_point at;
        bool stopped = false; // found stopped at its first look
    };
    // The outputs opened from the `first`th on, in order.
    [[nodiscard]] std::vector<Opened> opened_from(int first) const
    {
        std::vector<Opened> out;
        for (int nth = first; nth < opens(); ++nth) {
            Opened one;
            long long at_ns = 0;
            int stopped = 0;
            if (opened_nth(nth, &one.feed, &at_ns, &stopped) == 0) break;
            one.at = Clock::time_point(std::chrono::nanoseconds(at_ns));
            one.stopped = stopped != 0;
            out.push_back(one);
        }
        return out;
    }

    long (*heard)(int) = nullptr;
    int (*open_now)() = nullptr;
    void (*let_go)() = nullptr;
    int (*opens)() = nullptr;
    int (*opened_nth)(int, void**, long long*, int*) = nullptr;
};

// Waits until `done` holds, at most WAIT.
bool wait_until(const std::function<bool()>& done)
{
    const auto until = Clock::now() + WAIT;
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The time each of this process's threads has run on a processor, in its
// own code and in the kernel's for it, by thread.
std::map<long, std::chrono::nanoseconds> processor_times()
{
    std::map<long, std::chrono::nanoseconds> out;
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    std::error_code unreadable;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", unreadable)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // After the name in parentheses (which may hold anything): the
        // state, then ten fields, then the user and system times in ticks.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string field;
        for (int skipped = 0; skipped < 11; ++skipped)
            fields >> field;
        long long user = 0;
        long long system = 0;
        if (!(fields >> user >> system) || ticks_per_second <= 0) continue;
        out[std::stol(task.path().filename().native())]
            = std::chrono::nanoseconds((user + system) * 1'000'000'000LL / ticks_per_second);
    }
    return out;
}

// The voluntary switches of each of this process's threads, by thread.
std::map<long, long> voluntary_switches()
{
    std::map<long, long> out;
    std::error_code unreadable;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", unreadable)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:"))
                out[std::stol(task.path().filename().native())] = std::stol(line.substr(line.find(':') + 1));
    }
    return out;
}

// Run alone, so that no test before it has loaded the audio library.
TEST(Player, AnswersThatTheOutputServesAndTakesFramesAtItsPace)
{
    run_alone([] {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        brimtal::launcher::threads::Owner owner;
        Player player(owner);
        auto ends = player.make_helper_pipes();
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
        const auto played
            = std::chrono::milliseconds(1'000 * COUNT * frames::FRAME_SAMPLES / frames::RATE_HZ);
        EXPECT_GT(took, played / 2) << "the frames were taken faster than an output plays them";
        // A frame is taken at the latest when the four after it have been
        // written: the pipe's share of the latency, once the pipe is full.
        std::chrono::microseconds most {};
        for (std::size_t i = COUNT / 4; i + 4 < written.size(); ++i)
            most = std::max(
                most, std::chrono::duration_cast<std::chrono::microseconds>(written[i + 4] - written[i]));
        std::printf("pipe latency at most %.1f ms over %zu frames\n", most.count() / 1000.0, COUNT);
        ::unsetenv("SDL_AUDIODRIVER");
    });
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
    auto ends = player.make_helper_pipes();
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
    EXPECT_GT(*last - first, std::chrono::seconds(1))
        << "the frames were taken faster than an output plays them";
    ::unsetenv("SDL_AUDIODRIVER");
}

// Ten players side by side, each with its own sound: the first output
// each opens finds at its first look that it stopped (a sound server that
// went away while it opened), and closes at once. Each player opens the
// output again, which plays its sound; and again at its next sound after
// a pause, when the first output it opens stops so too. Each is opened
// again because it was lost, before IDLE_CLOSE has passed since its sound
// began: not by the close that follows IDLE_CLOSE without a frame taken,
// and the open at the frames that wait after it.
TEST(Player, AnOutputFoundStoppedAtItsFirstLookIsOpenedAgain)
{
    run_alone(
        [] {
            std::signal(SIGPIPE, SIG_IGN);
            constexpr int RUNS = 10;
            brimtal::launcher::threads::Owner owner;
            std::vector<std::unique_ptr<Player>> players;
            std::vector<HelperEnds> helpers;
            for (int run = 0; run < RUNS; ++run) {
                players.push_back(std::make_unique<Player>(owner));
                auto ends = players.back()->make_helper_pipes();
                ASSERT_TRUE(ends) << ends.error();
                ASSERT_EQ(answer(*ends), frames::OUTPUT_USABLE);
                helpers.push_back(std::move(*ends));
            }
            const StandIn outputs;
            ASSERT_TRUE(outputs.loaded());
            // Each run's samples are a value of its own, so that what the
            // outputs heard tells whose sound played. A run's frames go on
            // until the output has played some of them.
            const auto sound = [&](int first_value, const char* which) {
                const int opens_before = outputs.opens();
                const auto began = Clock::now();
                std::vector<std::thread> writers;
                for (int run = 0; run < RUNS; ++run)
                    writers.emplace_back([&, run] {
                        const auto value = static_cast<std::int16_t>(first_value + run);
                        const auto until = Clock::now() + WAIT;
                        while (outputs.heard(value) == 0 && Clock::now() < until)
                            if (!write_frame(helpers[static_cast<std::size_t>(run)].frames.get(), value))
                                break;
                    });
                for (auto& writer : writers)
                    writer.join();
                for (int run = 0; run < RUNS; ++run)
                    EXPECT_GT(outputs.heard(first_value + run), 0)
                        << "run " << run << ": the " << which << " sound was never played";
                // Each output found stopped, and the one opened next for its
                // helper's frames.
                const std::vector<StandIn::Opened> opened = outputs.opened_from(opens_before);
                int stopped = 0;
                Clock::duration latest {};
                for (auto one = opened.begin(); one != opened.end(); ++one) {
                    if (!one->stopped) continue;
                    ++stopped;
                    const auto again = std::find_if(std::next(one), opened.end(),
                        [&](const StandIn::Opened& later) { return later.feed == one->feed; });
                    ASSERT_NE(again, opened.end()) << "an output lost at the " << which << " sound was not opened again";
                    latest = std::max(latest, again->at - began);
                    EXPECT_LT(again->at - began, frames::IDLE_CLOSE)
                        << "an output lost at the " << which
                        << " sound was opened again only after its frames had stopped being taken for IDLE_CLOSE";
                }
                EXPECT_EQ(stopped, RUNS) << "outputs found stopped at the " << which << " sound";
                std::printf("the %s sound: every output found stopped was opened again within %lld ms of the sound's "
                            "start\n",
                    which,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(latest).count()));
            };
            sound(1, "first");
            // The sound stops: every output is closed once it has been idle.
            EXPECT_TRUE(wait_until([&] { return outputs.open_now() == 0; }))
                << outputs.open_now() << " still open";
            sound(1 + RUNS, "next");
        },
        stand_in("stops-every-other"));
}

// A sound server that accepts an open and never answers: the open asked at
// the first frame is told once, as an unusable output, when it has not come
// back within OPEN_BOUND. The frames are dropped meanwhile; once they stop,
// the player's threads wait with nothing but the bound: at most 10
// voluntary switches in the 5 s after the last frame (a loop that woke
// every 10 ms made some 450), and under a tenth of that time on a
// processor (a loop that polls without waiting makes no switch, and takes
// a processor whole).
TEST(Player, AnOpenThatNeverReturnsIsToldOnceAndThePlayerRests)
{
    run_alone(
        [] {
            std::signal(SIGPIPE, SIG_IGN);
            const auto before_player = voluntary_switches();
            brimtal::launcher::threads::Owner owner;
            Player player(owner);
            auto ends = player.make_helper_pipes();
            ASSERT_TRUE(ends) << ends.error();
            ASSERT_EQ(answer(*ends), frames::OUTPUT_USABLE);
            // A second of sound.
            const auto first = Clock::now();
            Clock::time_point last = first;
            while (last - first < 1s) {
                const auto written = write_frame(ends->frames.get(), 1);
                ASSERT_TRUE(written) << "a frame was not taken";
                last = *written;
            }
            const auto at_last_frame = voluntary_switches();
            const auto times_at_last_frame = processor_times();
            const auto window_began = Clock::now();

            const auto told = answer(*ends, OPEN_BOUND + WAIT);
            const auto told_at = Clock::now();
            EXPECT_EQ(told, frames::OUTPUT_UNUSABLE) << "the held open was never told";
            EXPECT_GE(told_at - first, OPEN_BOUND) << "told before the bound";
            EXPECT_LT(told_at - first, OPEN_BOUND + WAIT);
            std::this_thread::sleep_until(last + 5s);
            const auto after = voluntary_switches();
            const auto times_after = processor_times();
            const auto window = Clock::now() - window_began;
            long switches = 0;
            for (const auto& [thread, count] : after) {
                if (before_player.contains(thread)) continue; // the test's own
                const auto at_last = at_last_frame.find(thread);
                switches += count - (at_last != at_last_frame.end() ? at_last->second : 0);
            }
            std::printf("the player's threads made %ld voluntary switches in the 5 s after the last frame\n",
                switches);
            EXPECT_LE(switches, 10);
            std::chrono::nanoseconds busy {};
            for (const auto& [thread, time] : times_after) {
                if (before_player.contains(thread)) continue; // the test's own
                const auto at_last = times_at_last_frame.find(thread);
                busy += time - (at_last != times_at_last_frame.end() ? at_last->second : 0ns);
            }
            std::printf("the player's threads ran %lld ms on a processor in the %lld ms after the last frame\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(busy).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(window).count()));
            EXPECT_LT(busy * 10, window) << "the player's threads kept a processor busy while they should rest";
            EXPECT_EQ(answer(*ends, 0ms), std::nullopt) << "said more than once";
            // The held open fails now, so that the output's thread ends.
            StandIn().let_go();
        },
        stand_in("held"));
}

} // namespace

} // namespace player_test
