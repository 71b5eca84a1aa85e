// The whole browser's sound against a PulseAudio server of the test's own:
// the confined sound helper mixes, the launcher's player alone talks to
// the server. A recording's sound is heard until its tab closes; while
// nothing plays the player holds no stream, so the sink rests; a server
// that ends and comes back plays the sound again; one that holds the open
// is told as no sound after 5 s; and a machine without an audio output is
// told so once.
#include "brimtal_base/testing/sanitized.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "core/launcher/player_decisions.hpp"
#include "core/testing/browser_run.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/sound_cases.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace browser_run_test {

namespace {

using namespace sound_cases;

// The sink's state word (RUNNING, IDLE, SUSPENDED), empty when pactl
// says nothing of it.
std::string sink_state(const run::SoundServer& server)
{
    const auto sinks = server.pactl({ "list", "short", "sinks" });
    if (!sinks) return {};
    const auto at = sinks->find("brimtal_test\t");
    if (at == std::string::npos) return {};
    const auto line_end = sinks->find('\n', at);
    const std::string line = sinks->substr(at, line_end - at);
    return line.substr(line.rfind('\t') + 1);
}

// The sound recording of a case, written where a test names it.
fs::path write_sound_recording(const fs::path& recording, const SoundCase& sound)
{
    const auto bytes = sound_recording(sound);
    std::ofstream(recording, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return recording;
}

// Records the sink's monitor until it holds a second of sound after
// its onset; the best match of a quarter second against the decoding.
double heard_match(run::SoundServer& server, const fs::path& file, const SoundCase& sound)
{
    constexpr std::size_t STRETCH = 12'000;
    constexpr std::size_t SKIPPED = 2'400;
    const auto onset_in = [](std::span<const std::int16_t> samples) {
        return static_cast<std::size_t>(
            std::ranges::find_if(samples, [](std::int16_t s) { return std::abs(s) > 300; })
            - samples.begin());
    };
    EXPECT_TRUE(server.record(file));
    (void)server.wait_recorded(
        [&](std::span<const std::int16_t> samples) {
            return samples.size() >= onset_in(samples) + SKIPPED + 4 * STRETCH;
        },
        WAIT);
    const std::vector<std::int16_t> playing = server.stop_recording();
    double match = 0;
    for (std::size_t at = onset_in(playing) + SKIPPED; at + STRETCH <= playing.size() && match <= 0.95;
         at += STRETCH)
        match = std::max(match, best_correlation(std::span(playing).subspan(at, STRETCH), sound.reference));
    return match;
}

// The sound plays; the server ends and a new one starts in its place while
// the sound goes on: the player opens the output again and it is heard
// again. Closing the tab ends the sound, and within 3 s the player has let
// go of the output: no stream of the browser's on the server, the sink
// idle.
TEST_F(BrowserRun, TheSinkRestsWhenSoundEndsAndSoundComesBackAfterTheServerRestarts)
{
    SKIP_WITHOUT_PROGRAMS("pulseaudio", "pactl", "parec");
    SKIP_WITHOUT_TESTDATA("ima/ima-256.wav", "ima/ima-256.s16le");
    const SoundCase sound = ima_case();
    std::string why_not;
    auto server = run::SoundServer::start(environment(), pictures / "restart-server.log", why_not);
    if (!server) SKIP_FOR_MISSING("no sound server: " << why_not);
    const fs::path recording = write_sound_recording(root / "sound.t42", sound);
    auto browser = start({ recording.native() }, "restart", BRIMTAL_PROGRAM, { "BRIMTAL_AUDIO_TRACE=1" });
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, " of page 199 "); },
        WAIT))
        << browser->all_text();
    // The sound helper holds no connection: the server knows only the
    // player's, and none of it while nothing plays.
    EXPECT_EQ(server->pactl({ "list", "short", "sink-inputs" }).value_or("?"), "");

    // A second tab, so that closing the recording's leaves the window;
    // then back to the recording's, whose page 150 plays.
    for (const auto& [key, page] : { std::pair { "ctrl+t", " of page 100 of channel 2" },
             std::pair { "ctrl+1", " of page 199 of channel 1" } }) {
        const std::size_t before = browser->lines().size();
        ASSERT_TRUE(run::type_keys(display->name(), *window, { key }));
        ASSERT_TRUE(browser->wait_for(
            [&](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, page); },
            WAIT, before))
            << key << "\n"
            << browser->all_text();
    }
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "5", "0" }));
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-sound: channel ") && contains(l, ": Start {"); },
        WAIT, from))
        << browser->all_text();
    EXPECT_GT(heard_match(*server, pictures / "restart-before.raw", sound), 0.95);
    EXPECT_EQ(sink_state(*server), "RUNNING");

    // The server ends and comes back while the looped sound plays.
    ASSERT_TRUE(server->restart(pictures / "restart-server-again.log", why_not)) << why_not;
    // The player finds the new server within its retries: its stream there
    // is what is recorded (a recording begun sooner may have a loaded
    // machine's second of retries in place of the sound).
    const auto reconnected = run::Clock::now() + WAIT;
    while (server->pactl({ "list", "short", "sink-inputs" }).value_or("").empty()
        && run::Clock::now() < reconnected)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(heard_match(*server, pictures / "restart-after.raw", sound), 0.95)
        << "no sound after the server came back\n"
        << browser->all_text();
    EXPECT_FALSE(contains(browser->all_text(), "no sound")) << browser->all_text();

    // The tab closes, the sound ends, the output is let go.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+w" }));
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-sound: channel ") && (contains(l, ": Reset") || contains(l, ": Stop {"));
        },
        WAIT, from))
        << browser->all_text();
    const auto ended = std::chrono::steady_clock::now();
    std::string state;
    std::string inputs = "?";
    while (std::chrono::steady_clock::now() < ended + 3s) {
        state = sink_state(*server);
        inputs = server->pactl({ "list", "short", "sink-inputs" }).value_or("?");
        if (state != "RUNNING" && inputs.empty()) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(state == "IDLE" || state == "SUSPENDED") << "the sink is " << state;
    EXPECT_EQ(inputs, "") << "the browser still has a stream on the server";

    ASSERT_TRUE(screen.close(*window));
    const auto status = browser->wait_exit(WAIT);
    ASSERT_TRUE(status.has_value()) << browser->all_text();
    EXPECT_EQ(*status, 0) << browser->all_text();
}

// The sound helper's traces of a sound started and stopped.
bool sound_started(std::string_view l)
{
    return l.starts_with("brimtal-sound: channel ") && contains(l, ": Start {");
}

bool sound_stopped(std::string_view l)
{
    return l.starts_with("brimtal-sound: channel ") && contains(l, ": Stop {");
}

// A sound server that takes connections and never answers (its process
// stopped) holds neither the window nor the browser's end: the sound page
// is typed, the window goes on drawing, and Ctrl+Q ends every process
// within 5 s; the settings are let go, so the next start is not refused.
TEST_F(BrowserRun, ASoundServerThatNeverAnswersHoldsNeitherTheWindowNorTheEnd)
{
    SKIP_WITHOUT_PROGRAMS("pulseaudio", "pactl");
    SKIP_WITHOUT_TESTDATA("ima/ima-256.wav", "ima/ima-256.s16le");
    std::string why_not;
    auto server = run::SoundServer::start(environment(), pictures / "wedged-server.log", why_not);
    if (!server) SKIP_FOR_MISSING("no sound server: " << why_not);
    const fs::path recording = write_sound_recording(root / "sound.t42", ima_case());
    auto browser = start({ recording.native() }, "wedged-server", BRIMTAL_PROGRAM, { "BRIMTAL_AUDIO_TRACE=1" });
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, " of page 199 "); },
        WAIT))
        << browser->all_text();

    server->pause();
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "5", "0" }));
    ASSERT_TRUE(browser->wait_for(sound_started, WAIT, from)) << browser->all_text();
    // The window goes on: the page typed next is chosen and drawn, and its
    // sound stopped.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "0", "0" }));
    EXPECT_TRUE(browser->wait_for(sound_stopped, WAIT, from)) << browser->all_text();
    EXPECT_TRUE(browser->wait_for(run::is_presented_frame, WAIT, from)) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "wedged-server", from);

    const std::vector<pid_t> seen = browser->descendants();
    const auto asked = run::Clock::now();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+q" }));
    expect_clean_end(*browser, seen);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(run::Clock::now() - asked);
    std::printf("with the sound server stopped, the browser ended %lld ms after Ctrl+Q\n",
        static_cast<long long>(took.count()));
    // A sanitizer's build ends several times slower.
    EXPECT_LT(took, brimtal_base::testing::SANITIZED ? 15s : 5s) << browser->all_text();

    // The next start takes the settings.
    auto again = start({ recording.native() }, "wedged-server-again");
    const auto next_window = screen.wait_window(WAIT);
    ASSERT_TRUE(next_window.has_value()) << again->all_text();
    EXPECT_FALSE(contains(again->all_text(), "already running")) << again->all_text();
    const std::vector<pid_t> next_seen = again->descendants();
    ASSERT_TRUE(screen.close(*next_window));
    expect_clean_end(*again, next_seen);
    server->resume();
}

// A run started while the sound server is stopped: the first sound finds it
// held, and nothing else is; the server goes on, and the next sound page is
// heard through it.
TEST_F(BrowserRun, ASoundServerThatComesBackIsUsedAtTheNextSound)
{
    SKIP_WITHOUT_PROGRAMS("pulseaudio", "pactl", "parec");
    SKIP_WITHOUT_TESTDATA("ima/ima-256.wav", "ima/ima-256.s16le");
    const SoundCase sound = ima_case();
    std::string why_not;
    auto server = run::SoundServer::start(environment(), pictures / "resumed-server.log", why_not);
    if (!server) SKIP_FOR_MISSING("no sound server: " << why_not);
    server->pause();
    const fs::path recording = write_sound_recording(root / "sound.t42", sound);
    auto browser = start({ recording.native() }, "resumed-server", BRIMTAL_PROGRAM, { "BRIMTAL_AUDIO_TRACE=1" });
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, " of page 199 "); },
        WAIT))
        << browser->all_text();
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "5", "0" }));
    ASSERT_TRUE(browser->wait_for(sound_started, WAIT, from)) << browser->all_text();
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "0", "0" }));
    ASSERT_TRUE(browser->wait_for(sound_stopped, WAIT, from)) << browser->all_text();

    // The server goes on; the sound page again.
    server->resume();
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "5", "0" }));
    ASSERT_TRUE(browser->wait_for(sound_started, WAIT, from)) << browser->all_text();
    const auto streamed = run::Clock::now() + WAIT;
    while (server->pactl({ "list", "short", "sink-inputs" }).value_or("").empty() && run::Clock::now() < streamed)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(server->pactl({ "list", "short", "sink-inputs" }).value_or("").empty())
        << "no stream of the browser's on the server\n"
        << browser->all_text();
    EXPECT_GT(heard_match(*server, pictures / "resumed-server.raw", sound), 0.95) << browser->all_text();

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// A sound server that takes the player's open and never answers it (its
// process stopped): the sound's frames are dropped meanwhile, and once the
// open has not come back in 5 s the window says there is no sound, once.
// The server goes on while the sound still plays: the open comes back, the
// player says the output is back, and the sound is heard.
TEST_F(BrowserRun, AnOpenTheSoundServerHoldsIsToldAsNoSoundAfterFiveSeconds)
{
    SKIP_WITHOUT_PROGRAMS("pulseaudio", "pactl", "parec");
    SKIP_WITHOUT_TESTDATA("ima/ima-256.wav", "ima/ima-256.s16le");
    const SoundCase sound = ima_case();
    std::string why_not;
    auto server = run::SoundServer::start(environment(), pictures / "held-open-server.log", why_not);
    if (!server) SKIP_FOR_MISSING("no sound server: " << why_not);
    const fs::path recording = write_sound_recording(root / "sound.t42", sound);
    auto browser = start({ recording.native() }, "held-open", BRIMTAL_PROGRAM, { "BRIMTAL_AUDIO_TRACE=1" });
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, " of page 199 "); },
        WAIT))
        << browser->all_text();

    server->pause();
    const std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "5", "0" }));
    const auto started = browser->wait_for(sound_started, WAIT, from);
    ASSERT_TRUE(started) << browser->all_text();
    const auto notice = wait_notice(*browser, "No sound: the audio output cannot be used", started->number);
    ASSERT_TRUE(notice) << browser->all_text();
    const auto told_after = std::chrono::duration_cast<std::chrono::milliseconds>(notice->at - started->at);
    std::printf("with the sound server stopped, no sound was told %lld ms after the sound started\n",
        static_cast<long long>(told_after.count()));
    // The open is asked at the sound's first frame, just after its start
    // is traced; the lines reach the test a moment later each.
    EXPECT_GT(told_after, brimtal::launcher::player::OPEN_BOUND - 1s) << browser->all_text();
    EXPECT_EQ(count_lines(*browser, "brimtal: audio output: the audio output has not opened within 5 s"), 1U)
        << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "held-open", after(notice, from));

    server->resume();
    const auto streamed = run::Clock::now() + WAIT;
    while (server->pactl({ "list", "short", "sink-inputs" }).value_or("").empty() && run::Clock::now() < streamed)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(heard_match(*server, pictures / "held-open.raw", sound), 0.95) << browser->all_text();
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) { return l == "brimtal: audio output: the audio output is back"; }, WAIT,
        notice->number))
        << browser->all_text();
    EXPECT_EQ(count_lines(*browser, "notice \"No sound: the audio output cannot be used\""), 1U)
        << browser->all_text();

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// The processes now running whose environment holds `entry`.
std::vector<pid_t> processes_with(std::string_view entry)
{
    std::vector<pid_t> found;
    std::error_code unreadable;
    for (const auto& process : fs::directory_iterator("/proc", unreadable)) {
        const std::string name = process.path().filename().native();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream environ(process.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(environ, variable, '\0'))
            if (variable == entry) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
    }
    return found;
}

// Started without a session bus's address, the launcher's libraries would
// start a bus of their own (dbus-launch --autolaunch), which would outlive
// the browser: after a run that played sound, no process of the run's is
// left.
TEST_F(BrowserRun, WithoutASessionBusNoBusOfTheRunsIsLeftAfterIt)
{
    SKIP_WITHOUT_PROGRAMS("pulseaudio", "pactl", "dbus-launch");
    SKIP_WITHOUT_TESTDATA("ima/ima-256.wav", "ima/ima-256.s16le");
    std::string why_not;
    auto server = run::SoundServer::start(environment(), pictures / "no-bus-server.log", why_not);
    if (!server) SKIP_FOR_MISSING("no sound server: " << why_not);
    const fs::path recording = write_sound_recording(root / "sound.t42", ima_case());
    const std::string home = "HOME=" + (root / "home").native();
    const std::vector<pid_t> before = processes_with(home); // the sound server's
    std::vector<std::string> without_bus = environment();
    std::erase_if(without_bus, [](const std::string& e) { return e.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    without_bus.push_back("BRIMTAL_AUDIO_TRACE=1");
    run::Browser browser(BRIMTAL_PROGRAM, { "--no-keychain", recording.native() }, without_bus,
        pictures / "no-bus.log");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(browser.wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, " of page 199 "); },
        WAIT))
        << browser.all_text();
    const std::size_t from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "5", "0" }));
    ASSERT_TRUE(browser.wait_for(sound_started, WAIT, from)) << browser.all_text();
    // The player's stream: the audio library was loaded and the server reached.
    const auto streamed = run::Clock::now() + WAIT;
    while (server->pactl({ "list", "short", "sink-inputs" }).value_or("").empty() && run::Clock::now() < streamed)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(server->pactl({ "list", "short", "sink-inputs" }).value_or("").empty()) << browser.all_text();

    const std::vector<pid_t> seen = browser.descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(browser, seen);
    for (const pid_t pid : processes_with(home))
        if (std::ranges::find(before, pid) == before.end()) {
            ADD_FAILURE() << "left running after the run: " << pid << " " << run::command_of(pid);
            ::kill(pid, SIGKILL);
        }
}

// The sound of a recording, as the desktop's sound server plays it: a
// PulseAudio server of the test's own with a null sink, the browser started
// through its launcher (so the sound helper runs confined) on a recording
// of two pages whose looped sound plays while page 150 is shown. The sink's
// monitor must carry the sound's decoding, and fall silent once the tab
// that plays it is closed. The sound comes in IMA ADPCM blocks and in Opus
// blocks; the references are independent decodings of the same blocks.
class SoundRun : public BrowserRun, public testing::WithParamInterface<SoundCase (*)()> { };

TEST_P(SoundRun, ARecordingsSoundPlaysThroughTheSoundServerUntilItsTabCloses)
{
    SKIP_WITHOUT_TESTDATA(
        "ima/ima-256.wav", "ima/ima-256.s16le", "opus/celt-fb-64k-cbr.bit", "opus/celt-fb-64k-cbr.dec");
    const SoundCase sound = GetParam()();
    ASSERT_FALSE(sound.blocks.empty());
    const std::string name = std::string("sound-") + sound.name;
    SKIP_WITHOUT_PROGRAMS("pulseaudio", "pactl", "parec");
    std::string why_not;
    auto server = run::SoundServer::start(environment(), pictures / (name + "-server.log"), why_not);
    if (!server) SKIP_FOR_MISSING("no sound server: " << why_not);

    const fs::path recording = write_sound_recording(root / "sound.t42", sound);
    auto browser = start({ recording.native() }, name, BRIMTAL_PROGRAM, { "BRIMTAL_AUDIO_TRACE=1" });
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    expect_confined(*browser, "brimtal-sound: confined: ");
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, " of page 199 ");
        },
        WAIT))
        << "the recording was not read to its end\n"
        << browser->all_text();
    EXPECT_FALSE(contains(browser->all_text(), "no sound")) << browser->all_text();

    // A second tab (the start page's, channel 2), then back to the
    // recording's, whose page 150 plays once it is typed: nothing sounds
    // before. Each tab is shown, and the window at rest, before the next key.
    const auto shows_tab = [&](const std::string& key, std::string_view page) {
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(run::type_keys(display->name(), *window, { key }));
        const auto shown = browser->wait_for(
            [&](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, page); },
            WAIT, from);
        ASSERT_TRUE(shown) << key << " did not show" << page << "\n" << browser->all_text();
        EXPECT_TRUE(run::shoot_at_rest(*browser, screen, *window, shown->number, WAIT)) << key;
    };
    shows_tab("ctrl+t", " of page 100 of channel 2");
    shows_tab("ctrl+1", " of page 199 of channel 1");
    ASSERT_TRUE(server->record(pictures / (name + "-playing.raw")));
    std::size_t from = browser->lines().size();
    EXPECT_EQ(count_lines(*browser, ": Start {"), 0U) << "a sound started before its page showed";
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "5", "0" }));
    for (const char* command : { ": Define {", ": Start {" })
        ASSERT_TRUE(browser->wait_for(
            [&](std::string_view l) {
                return l.starts_with("brimtal-sound: channel ") && contains(l, command);
            },
            WAIT, from))
            << "the sound helper never had" << command << "\n"
            << browser->all_text();
    // Stretches of a quarter second each, the first 50 ms after the sound
    // starts sounding (its onset): a slow machine may let the output run
    // dry for a moment, which breaks one stretch, not all. The recording
    // goes on until it holds four of them (or the wait runs out).
    constexpr std::size_t STRETCH = 12'000;
    constexpr std::size_t SKIPPED = 2'400;
    const auto onset_in = [](std::span<const std::int16_t> samples) {
        return std::ranges::find_if(samples, [](std::int16_t s) { return std::abs(s) > 300; })
            - samples.begin();
    };
    (void)server->wait_recorded(
        [&](std::span<const std::int16_t> samples) {
            return samples.size() >= static_cast<std::size_t>(onset_in(samples)) + SKIPPED + 4 * STRETCH;
        },
        WAIT);
    const auto sink_inputs = server->pactl({ "list", "short", "sink-inputs" });
    const std::vector<std::int16_t> playing = server->stop_recording();
    shoot_at_rest(*browser, screen, *window, name, from);
    ASSERT_TRUE(sink_inputs.has_value());
    EXPECT_FALSE(sink_inputs->empty()) << "the sound helper has no stream on the server";

    // The recording holds the sound, from where it starts sounding.
    const auto onset = playing.begin() + onset_in(playing);
    ASSERT_NE(onset, playing.end()) << "the sink's monitor stayed silent over " << playing.size()
                                    << " samples";
    std::size_t at = static_cast<std::size_t>(onset - playing.begin()) + SKIPPED;
    ASSERT_GE(playing.size(), at + STRETCH) << "less than a quarter second of sound was recorded";
    double match = 0;
    for (int tries = 0; tries < 4 && match <= 0.95 && at + STRETCH <= playing.size(); ++tries, at += STRETCH)
        match = std::max(match, best_correlation(std::span(playing).subspan(at, STRETCH), sound.reference));
    EXPECT_GT(match, 0.95) << "the sink's monitor does not carry the sound's decoding";

    // Closing the tab stops it.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+w" }));
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-sound: channel ")
                && (contains(l, ": Reset") || contains(l, ": Stop {"));
        },
        WAIT, from))
        << "the sound helper was never told to stop\n"
        << browser->all_text();
    // Recorded from then on: the first half second lets the sound already
    // on its way out drain; the 0.8 s after it must be silent.
    constexpr std::size_t DRAINED = run::SoundServer::RATE_HZ / 2;
    constexpr std::size_t SILENT = run::SoundServer::RATE_HZ * 8 / 10;
    ASSERT_TRUE(server->record(pictures / (name + "-closed.raw")));
    (void)server->wait_recorded(
        [&](std::span<const std::int16_t> samples) { return samples.size() >= DRAINED + SILENT; }, WAIT);
    const std::vector<std::int16_t> recorded = server->stop_recording();
    const std::span<const std::int16_t> closed
        = std::span(recorded).subspan(std::min(recorded.size(), DRAINED));
    ASSERT_GT(closed.size(), 4'800U) << "the sink's monitor was not recorded";
    EXPECT_LE(peak_of(closed), 16) << "the sound goes on after its tab closed";

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SoundRun, testing::Values(&ima_case, &opus_case),
    [](const testing::TestParamInfo<SoundCase (*)()>& info) {
        return info.index == 0 ? std::string("ImaAdpcm") : std::string("Opus");
    });

// Without an audio output nothing is said at the start: the player opens
// nothing until sound comes. The first sound finds no output, and the
// window says so once, beside the lines on standard error; the sound
// helper goes on, so that a later sound would try the output again.
TEST_F(BrowserRun, WithoutAnAudioOutputTheWindowSaysSoOnce)
{
    SKIP_WITHOUT_TESTDATA("ima/ima-256.wav", "ima/ima-256.s16le");
    const SoundCase sound = ima_case();
    const fs::path recording = write_sound_recording(root / "sound.t42", sound);
    auto browser = start({ recording.native() }, "no-sound", BRIMTAL_PROGRAM, { "SDL_AUDIODRIVER=none" });
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, " of page 199 "); },
        WAIT))
        << browser->all_text();
    EXPECT_EQ(count_lines(*browser, "no sound"), 0U) << browser->all_text();
    EXPECT_EQ(count_lines(*browser, "audio output"), 0U) << browser->all_text();
    const auto helper = process_named(*browser, "brimtal-sound");
    ASSERT_TRUE(helper) << browser->all_text();

    const std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "5", "0" }));
    const auto notice = wait_notice(*browser, "No sound: the audio output cannot be used", from);
    ASSERT_TRUE(notice) << browser->all_text();
    EXPECT_EQ(count_lines(*browser, "brimtal: audio output: no audio output device: "), 1U) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "no-sound", after(notice, from));
    EXPECT_EQ(count_lines(*browser, "notice \"No sound: the audio output cannot be used\""), 1U);
    EXPECT_TRUE(run::is_running(*helper)) << browser->all_text();
    EXPECT_EQ(count_lines(*browser, "the sound helper ended"), 0U) << browser->all_text();
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
    // Nor later in the run.
    EXPECT_EQ(count_lines(*browser, "notice \"No sound: the audio output cannot be used\""), 1U);
}

} // namespace

} // namespace browser_run_test
