// What the window says when something cannot be done, in the whole
// browser: a channel refused on the command line or in the address field,
// text that is no address and an address refused but kept in the field to
// be corrected, a long notice cut to the field, a decoder or a
// fetcher that keeps failing and is given up, and transport streams with
// nothing to show.
#include "brimtal_base/testing/sanitized.hpp"
#include "core/testing/browser_run.hpp"
#include "core/testing/page_match.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/browser_run_support.hpp"
#include "core/trusted_core/local_source.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace browser_run_test {

namespace {

using namespace std::chrono_literals;

// Transport streams that give the window nothing to show say so in words:
// one without teletext, one without program tables and one whose every
// program map fails its checksum are read to their end without a page,
// and the tab's notice says it; one whose pages lie in magazines 2 and 4
// opens on the empty magazine 1, and its wall names the magazines that
// hold pages.
TEST_F(BrowserRun, ATransportStreamWithNothingToShowSaysWhyInItsTab)
{
    struct Case {
        const char* file;
        bool pages; // some page arrives, in another magazine than the first
    };
    const Case cases[] = {
        { "ts/tsduck-test018-it.ts", false },
        { "ts/vbit2-qtm-examples-30s-nopmt.ts", false },
        { "ts/tsduck-test143-subs-crash.ts", false },
        { "ts/tsduck-test108-rai-it.ts", true },
    };
    SKIP_WITHOUT_TESTDATA(cases[0].file, cases[1].file, cases[2].file, cases[3].file);
    for (const Case& c : cases) {
        // Each stream in a browser of its own, not among the last one's tabs.
        fs::remove_all(settings_folder());
        const fs::path recording = brimtal_base::testing::testdata_path(c.file);
        const std::string name = "nothing-to-show-" + fs::path(c.file).stem().string();
        auto browser = start({ recording.native() }, name);
        run::Screen screen(display->name());
        ASSERT_TRUE(screen.is_open());
        const auto window = screen.wait_window(WAIT);
        ASSERT_TRUE(window.has_value()) << browser->all_text();
        const auto wall_words = [](const run::Shot& shot) {
            return pixels_of(shot, 0xFFFFFF, run::page_view_picture(shot.width, shot.height));
        };
        if (!c.pages) {
            // The recording is read to its end (its broadcast catches up at
            // 25 times its pace, then goes at it) before the tab can say so.
            const auto told = wait_notice(*browser, brimtal::trusted_core::READ_WITHOUT_PAGES);
            EXPECT_TRUE(told) << c.file << "\n" << browser->all_text();
            const auto shot = shoot_at_rest(*browser, screen, *window, name, after(told, 0));
            ASSERT_TRUE(shot.has_value());
            EXPECT_EQ(wall_words(*shot), 0u) << c.file;
        } else {
            const auto added = browser->wait_for(
                [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && l.ends_with(" added"); },
                WAIT);
            ASSERT_TRUE(added) << browser->all_text();
            const auto shot = shoot_when(
                screen, *window, name, [&](const run::Shot& picture) { return wall_words(picture) > 0; });
            ASSERT_TRUE(shot.has_value());
            EXPECT_GT(wall_words(*shot), 0u) << c.file << ": the empty magazine's wall has no words";
            EXPECT_EQ(count_lines(*browser, brimtal::trusted_core::READ_WITHOUT_PAGES), 0u) << browser->all_text();
        }
        const std::vector<pid_t> all = browser->descendants();
        ASSERT_TRUE(screen.close(*window));
        expect_clean_end(*browser, all);
    }
}

// A file that cannot be a channel, named on the command line or typed into
// the address field, gets a tab that says why, in the words of the line on
// standard error (which the console holds too); the rest still opens.
TEST_F(BrowserRun, ARefusedChannelShowsWhyInItsTab)
{
    std::error_code failed;
    const fs::path here = fs::current_path(failed);
    ASSERT_FALSE(failed);
    const std::string missing = (here / "no-such-recording.t42").native();
    const fs::path notes = root / "home" / "notes.txt";
    std::ofstream(notes) << "a shopping list, not a recording\n";
    // A sound server of the test's own where one can run: without an audio
    // output the window's notice would be that one, for its ten seconds,
    // before the refusals'.
    std::string why_not;
    const auto server = run::SoundServer::start(environment(), pictures / "refused-server.log", why_not);

    auto browser = start({ "no-such-recording.t42" }, "refused");
    const std::string command_line_notice = missing + ": there is no such file or folder";
    EXPECT_TRUE(browser->wait_for(
        [&](std::string_view l) { return l == "brimtal: " + command_line_notice; }, WAIT))
        << browser->all_text();
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    const auto command_line_shown = wait_notice(*browser, command_line_notice);
    EXPECT_TRUE(command_line_shown) << browser->all_text();
    const auto command_line_shot
        = shoot_at_rest(*browser, screen, *window, "refused-command-line", after(command_line_shown, 0));
    ASSERT_TRUE(command_line_shot.has_value());

    // Typed into the address field: the broker says no more than that it
    // is no channel, and the tab names the file.
    const std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+l" }));
    ASSERT_TRUE(run::type_text(display->name(), *window, notes.native()));
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
    const std::string typed_notice = notes.native() + ": not a channel this browser can open";
    EXPECT_TRUE(browser->wait_for([&](std::string_view l) { return l == "brimtal: " + typed_notice; }, WAIT, from))
        << browser->all_text();
    const auto typed_shown = wait_notice(*browser, typed_notice, from);
    EXPECT_TRUE(typed_shown) << browser->all_text();
    const auto typed_shot
        = shoot_at_rest(*browser, screen, *window, "refused-address-field", after(typed_shown, from));
    ASSERT_TRUE(typed_shot.has_value());
    EXPECT_NE(typed_shot->pixels, command_line_shot->pixels);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// A decoder that crashes at once is started DECODER_END_LIMIT times and then
// given up, which its tab says; a reload tries again.
TEST_F(BrowserRun, ADecoderThatKeepsCrashingIsGivenUpUntilReloaded)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path programs = programs_with({ { "brimtal-decoder", fs::path(BRIMTAL_CRASH_DECODER) } });
    const fs::path recording = page_file();
    // A sound server where one can run, so that the window's notice is the
    // given-up channel's, not the missing audio output's.
    std::string why_not;
    const auto server
        = run::SoundServer::start(environment(), pictures / "crashing-decoder-server.log", why_not);

    auto browser = start({ recording.native() }, "crashing-decoder", programs / "brimtal");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    ASSERT_TRUE(wait_decoder_given_up(*browser)) << browser->all_text();
    const auto given_up_notice = wait_notice(*browser, DECODER_GIVEN_UP_NOTICE);
    EXPECT_TRUE(given_up_notice) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "crashing-decoder", after(given_up_notice, 0));
    // Each end by the signal is told as an end with a reason; no fourth
    // start (nor one before the reload below, whose count shows it). On a
    // loaded machine the core may write to a decoder that has just died
    // before it sees the end: the broken pipe is told as a decoder that
    // stopped reading, which is replaced without counting as a stop.
    const auto replaced = [&] { return count_lines(*browser, " stopped reading and is replaced"); };
    EXPECT_EQ(count_lines(*browser, "brimtal: the decoder started confined: "), 3u + replaced())
        << browser->all_text();
    EXPECT_EQ(count_lines(*browser, " stopped: killed by signal 9 (SIGKILL)"), 3u) << browser->all_text();

    const std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+r" }));
    EXPECT_TRUE(wait_decoder_given_up(*browser, from)) << browser->all_text();
    EXPECT_EQ(count_lines(*browser, "brimtal: the decoder started confined: "), 6u + replaced())
        << browser->all_text();

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// A refusal longer than the address field is cut to fit it with "…" at
// its end: in the window's picture the notice's last few pixel columns
// hold only the ellipsis' dots, low on the line, not the strokes of a
// letter cut in two at the field's edge.
TEST_F(BrowserRun, ALongNoticeIsCutWithAnEllipsis)
{
    const fs::path notes = root / "home" / (std::string(120, 'n') + "-a-shopping-list-not-a-recording.txt");
    std::ofstream(notes) << "a shopping list, not a recording\n";
    auto browser = start({}, "long-notice");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+l" }));
    ASSERT_TRUE(run::type_text(display->name(), *window, notes.native()));
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
    const auto shown = wait_notice(*browser, notes.native() + ": not a channel this browser can open");
    ASSERT_TRUE(shown) << browser->all_text();
    const auto shot = shoot_at_rest(*browser, screen, *window, "long-notice", shown->number + 1);
    ASSERT_TRUE(shot.has_value());

    // The notice's pixels: red over the field's light grey ground (the
    // star beside it is black).
    const auto area = run::address_text(shot->width, shot->height);
    const auto inked = [&](int x, int y) {
        const std::uint32_t p = shot->at(x, y);
        return static_cast<int>((p >> 16) & 0xFF) - static_cast<int>((p >> 8) & 0xFF) > 0x30;
    };
    int right = -1;
    int top = shot->height;
    int bottom = -1;
    for (int x = static_cast<int>(area.x0); x < static_cast<int>(area.x1); ++x)
        for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y)
            if (inked(x, y)) {
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GT(right, static_cast<int>(area.x0)) << "no notice in the address field";
    int end_top = shot->height;
    int end_bottom = -1;
    for (int x = right - 10; x <= right; ++x)
        for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y)
            if (inked(x, y)) {
                end_top = std::min(end_top, y);
                end_bottom = std::max(end_bottom, y);
            }
    EXPECT_LE(end_bottom - end_top, 3) << "the notice does not end with the ellipsis' dots";
    EXPECT_GE(end_top, top + (bottom - top) / 2) << "the notice's end is not low on the line";

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// A network channel where no fetcher can run. None is installed here (the
// fetcher is a program outside this repository): the launcher refuses to
// start it, and the tab says so at once, alone, beside a recording's tab
// (whose sleeping decoder makes every turn of the core's loop sweep the
// channels) and in the session restored from such a run. A fetcher that
// crashes at once is started three times and given up. Neither is started
// again: the core's own test shows that its periodic sweeps leave a given
// up channel alone; here no further start may follow within a while.
TEST_F(BrowserRun, ANetworkChannelWithoutAWorkingFetcherSaysWhyAndIsNotStartedAgain)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path recording = page_file();
    const std::string network = "https://teletext.example/";
    const std::string missing_notice = "This browser cannot open network channels here: its fetcher cannot be started";
    const std::string crash_notice
        = "This channel's fetcher stopped 3 times within 180 seconds; reload the tab to try again";
    std::string why_not;
    const auto server = run::SoundServer::start(environment(), pictures / "no-fetcher-server.log", why_not);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool select_second_tab; // the network tab is the second, in the background until chosen
        bool restores;          // the run before it left its session to restore
        bool crashing;          // a fetcher that crashes at once is installed
    } cases[] = {
        { "alone", { network }, false, false, false },
        { "help", { "--help" }, false, false, false },
        { "help-beside-a-recording", { "--help", recording.native() }, false, false, false },
        { "beside-a-recording", { recording.native(), network }, true, false, false },
        { "restored", {}, false, true, false },
        { "crashing-beside-a-recording", { recording.native(), network }, true, false, true },
    };
    // A sanitizer build's programs run several times slower.
    const auto soon = brimtal_base::testing::SANITIZED ? 8s : 2s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.restores) fs::remove_all(settings_folder());
        std::map<std::string, std::optional<fs::path>> helpers { { "brimtal-fetcher", std::nullopt } };
        if (c.crashing) helpers["brimtal-fetcher"] = fs::path(BRIMTAL_CRASH_DECODER);
        const fs::path programs = programs_with(helpers);
        const std::string log = std::string("no-fetcher-") + c.name;
        auto browser = start(c.arguments, log, programs / "brimtal");
        run::Screen screen(display->name());
        ASSERT_TRUE(screen.is_open());
        const auto window = screen.wait_window(WAIT);
        ASSERT_TRUE(window.has_value()) << browser->all_text();
        const auto first_frame = browser->wait_for(run::is_presented_frame, WAIT);
        ASSERT_TRUE(first_frame) << browser->all_text();
        const std::string_view notice = c.crashing ? crash_notice : missing_notice;
        const auto attempts = [&] {
            return c.crashing ? count_lines(*browser, "brimtal: the fetcher started confined: ")
                              : count_lines(*browser, "brimtal: cannot start the fetcher: ");
        };
        if (c.crashing) {
            EXPECT_TRUE(browser->wait_for(
                [](std::string_view l) {
                    return l.starts_with("brimtal: the fetcher for channel ")
                        && l.ends_with(" stopped 3 times within 180 seconds; the channel is given up until it is "
                                       "reloaded");
                },
                WAIT))
                << browser->all_text();
        } else {
            EXPECT_TRUE(browser->wait_for(
                [&](std::string_view l) {
                    return l
                        == "brimtal: cannot start the fetcher: " + (programs / "brimtal-fetcher").native()
                        + ": No such file or directory";
                },
                WAIT))
                << browser->all_text();
        }
        // The tab says why as soon as it shows: at once when it is the
        // first, or once it is chosen.
        auto asked = first_frame->at;
        std::size_t from = 0;
        if (c.select_second_tab) {
            from = browser->lines().size();
            asked = run::Clock::now() - browser->started();
            ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+2" }));
        }
        const auto shown = wait_notice(*browser, notice, from);
        ASSERT_TRUE(shown) << browser->all_text();
        EXPECT_LE(shown->at - asked, soon) << "the tab said why only "
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(shown->at - asked).count()
                                           << " ms after it showed";
        shoot_at_rest(*browser, screen, *window, log, after(shown, from));
        // Tried once (a crashing one three times), and not again.
        const std::size_t tried = attempts();
        EXPECT_EQ(tried, c.crashing ? 3u : 1u) << browser->all_text();
        const std::size_t now = browser->lines().size();
        EXPECT_FALSE(browser->wait_for(
            [](std::string_view l) {
                return l.starts_with("brimtal: cannot start the fetcher")
                    || l.starts_with("brimtal: the fetcher started confined: ")
                    || l.starts_with("brimtal: the fetcher for channel ");
            },
            2s, now))
            << browser->all_text();
        EXPECT_EQ(count_lines(*browser, "brimtal-sandbox: cannot run"), 0u) << browser->all_text();
        // Told once, in the window too.
        EXPECT_EQ(count_lines(*browser, "notice \"" + std::string(notice) + "\""), 1u) << browser->all_text();
        // A reload tries once more.
        std::size_t reloads = 0;
        if (std::string_view(c.name) == "alone") {
            from = browser->lines().size();
            ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+r" }));
            EXPECT_TRUE(browser->wait_for(
                [](std::string_view l) { return l.starts_with("brimtal: cannot start the fetcher: "); }, WAIT, from))
                << browser->all_text();
            // The tab's notice stays as it was.
            shoot(screen, *window, log + "-reloaded");
            EXPECT_EQ(count_lines(*browser, "notice \""), 1u) << browser->all_text();
            reloads = 1;
        }

        const std::vector<pid_t> seen = browser->descendants();
        ASSERT_TRUE(screen.close(*window));
        expect_clean_end(*browser, seen);
        EXPECT_EQ(attempts(), tried + reloads) << browser->all_text();
    }
}

// Text typed into the address field that is no address the browser can
// open is told there, in the words of the line on standard error.
TEST_F(BrowserRun, ATypedTextThatIsNoAddressIsToldInTheAddressField)
{
    std::string why_not;
    const auto server = run::SoundServer::start(environment(), pictures / "typed-refused-server.log", why_not);
    auto browser = start({}, "typed-refused");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    ASSERT_TRUE(browser->wait_for(run::is_presented_frame, WAIT)) << browser->all_text();
    const std::pair<const char*, const char*> typed_cases[] = {
        { "hello world", "That host name cannot be opened" },
        { "ftp://example.org/", "ftp: addresses cannot be opened; use https or http" },
    };
    std::optional<run::Shot> previous;
    for (const auto& [typed, refusal] : typed_cases) {
        SCOPED_TRACE(typed);
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+l" }));
        ASSERT_TRUE(run::type_text(display->name(), *window, typed));
        ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
        EXPECT_TRUE(browser->wait_for(
            [&](std::string_view l) { return l == std::string("brimtal: ") + refusal; }, WAIT, from))
            << browser->all_text();
        const auto shown = wait_notice(*browser, refusal, from);
        EXPECT_TRUE(shown) << browser->all_text();
        const std::string picture = std::string("typed-refused-") + (typed[0] == 'h' ? "hello-world" : "ftp");
        const auto shot = shoot_at_rest(*browser, screen, *window, picture, after(shown, from));
        ASSERT_TRUE(shot.has_value());
        if (previous) {
            EXPECT_NE(shot->pixels, previous->pixels);
        }
        previous = shot;
    }
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// An address the browser cannot take, typed and entered: the text stays in
// the field, selected, with the refusal under it, and typing over it opens
// what the user meant.
TEST_F(BrowserRun, ARefusedAddressStaysInTheFieldToBeCorrected)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path recording = index_page_in(root / "recordings", "index.tti");
    auto browser = start({}, "refused-typed");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    (void)shoot_at_rest(*browser, screen, *window, "refused-typed-start", 0);

    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+l" }));
    ASSERT_TRUE(run::type_text(display->name(), *window, "not an address"));
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
    const auto refused = browser->wait_for(
        [](std::string_view l) { return contains(l, "That host name cannot be opened"); }, WAIT, from);
    ASSERT_TRUE(refused.has_value()) << browser->all_text();
    const auto shot = shoot_at_rest(*browser, screen, *window, "refused-typed-kept", refused->number + 1);
    ASSERT_TRUE(shot.has_value());

    // The field holds the text, selected (light blue behind dark letters);
    // under it, the refusal in red.
    const auto field = run::address_text(shot->width, shot->height);
    EXPECT_GT(pixels_of(*shot, 0xA8C0FFU, field), 200u) << "no selected text in the address field";
    const auto box = run::refusal_box(shot->width, shot->height);
    int red = 0;
    for (int x = static_cast<int>(box.x0); x < static_cast<int>(box.x1); ++x)
        for (int y = static_cast<int>(box.y0); y < static_cast<int>(box.y1); ++y) {
            const std::uint32_t p = shot->at(x, y);
            if (static_cast<int>((p >> 16) & 0xFF) - static_cast<int>((p >> 8) & 0xFF) > 0x60) ++red;
        }
    EXPECT_GT(red, 50) << "no refusal under the address field";

    // Typed over, the selected text goes and the recording opens.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_text(display->name(), *window, recording.native()));
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
    const auto opened = wait_page_100(*browser, from);
    ASSERT_TRUE(opened.has_value()) << browser->all_text();
    (void)shoot_at_rest(*browser, screen, *window, "refused-typed-corrected", opened->number + 1);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

} // namespace

} // namespace browser_run_test
