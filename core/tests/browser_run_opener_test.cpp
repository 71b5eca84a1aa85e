// The whole browser following a web link, handed to the desktop's opener
// (a stand-in `xdg-open` on PATH). One that finds no web browser exits 3:
// the failure is told where a failure of the opener is told, on standard
// error, in the console and in the window, and the opener's own line
// reaches standard error cleaned. A web browser the opener starts runs on
// after brimtal has ended, unharmed, and brimtal's end waits for neither.
#include "brimtal_base/testing/testdata.hpp"
#include "core/launcher/source.hpp"
#include "core/links/follow.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/browser_run_support.hpp"
#include "web_opener/web_opener.hpp"

#include <fmt/format.h>
#include <functional>

namespace browser_run_test {

namespace {

constexpr std::string_view ADDRESS = "https://w.example/tv/";

// Page 100 of the mirror in `folder`, its printed "150" (row 11, columns 16
// to 18) made a link to ADDRESS: the page as a decoder draws it, and the
// link's cells.
struct WebLinkPage {
    run::PagePicture drawn;
    run::LinkCells link;
};

std::optional<WebLinkPage> web_link_page(const fs::path& folder)
{
    std::ofstream(index_page_in(folder, "P100-Index.tti"), std::ios::app) << "LT,11,16,3,web:" << ADDRESS << "\r\n";
    const auto stream = brimtal::launcher::read_source(folder.native());
    if (!stream) return std::nullopt;
    auto drawn = run::decoder_picture(*stream, 0x100);
    if (!drawn) return std::nullopt;
    const auto link = std::ranges::find_if(
        drawn->links, [](const run::LinkCells& l) { return contains(l.target, "w.example"); });
    if (link == drawn->links.end()) return std::nullopt;
    const run::LinkCells found = *link;
    return WebLinkPage { std::move(*drawn), found };
}

// A folder holding an `xdg-open` of the test's own that runs `script`.
fs::path opener_in(const fs::path& folder, std::string_view script)
{
    fs::create_directories(folder);
    std::ofstream(folder / "xdg-open") << "#!/bin/sh\n" << script;
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    return folder;
}

// Presses at `at` in the window until `seen` has what the press leads to
// (given the number of the browser's lines before the press, it waits at
// most a second for it), again each time it has not, at most WAIT in all.
template <typename Seen>
auto press_until(run::Browser& browser, const std::string& display, unsigned long window, run::Pixel at, Seen seen)
{
    const auto until = run::Clock::now() + WAIT;
    decltype(seen(std::size_t {})) got {};
    while (!got && run::Clock::now() < until) {
        const std::size_t from = browser.lines().size();
        if (!run::click(display, window, at.x, at.y)) break;
        got = seen(from);
    }
    return got;
}

// The page opened from the wall (its one picture, in the middle of the
// right-hand part of the window) into the page view, where `shown` checks
// it, and the pointer on its web link: the window's picture then, and
// where the link is.
struct PageView {
    run::Shot shot;
    run::Pixel link;
};

std::optional<PageView> view_page(const std::string& display, run::Screen& screen, unsigned long window,
    const WebLinkPage& page, const std::function<void()>& shown)
{
    if (!zoom_the_one_page(display, screen, window)) return std::nullopt;
    shown();
    auto shot = screen.shoot(window);
    if (!shot) return std::nullopt;
    const auto link = run::link_centre(page.link, run::page_view_picture(shot->width, shot->height));
    if (!run::move_pointer(display, window, link.x, link.y)) return std::nullopt;
    return PageView { std::move(*shot), link };
}

bool is_prompt_shown(std::string_view line)
{
    return line.starts_with("brimtal-interface: at ") && line.ends_with(" ms: prompt shown");
}

// The middle of the prompt's Open button in a window of this picture's size.
run::Pixel open_button(const run::Shot& shot)
{
    const auto open = run::prompt_accept_button(shot.width, shot.height);
    return { static_cast<int>((open.x0 + open.x1) / 2), static_cast<int>((open.y0 + open.y1) / 2) };
}

TEST_F(BrowserRun, AWebLinkNoWebBrowserCanOpenIsToldInTheWindow)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path recording = root / "pages";
    const auto page = web_link_page(recording);
    ASSERT_TRUE(page.has_value()) << "page 100 declares no web link";
    // The desktop's opener, which finds no web browser.
    const fs::path programs = opener_in(root / "opener",
        "printf '\\033]0;owned\\007xdg-open: no method available for opening %s\\n' \"$1\" >&2\nexit 3\n");

    auto [browser, screen_held, window]
        = open_recording(recording, "opener", { "PATH=" + programs.native() + ":/usr/bin:/bin" });
    ASSERT_NE(window, 0u) << browser->all_text();
    run::Screen& screen = *screen_held;
    const std::string& name = display->name();
    const auto view
        = view_page(name, screen, window, *page, [&] { expect_page_shown(screen, window, page->drawn, "opener-page"); });
    ASSERT_TRUE(view.has_value());

    // A press on the link asks first (the core refuses a press on a link
    // shown for less than a moment: pressed again until it asks).
    const auto asked = press_until(*browser, name, window, view->link,
        [&](std::size_t from) { return browser->wait_for(is_prompt_shown, 1s, from); });
    ASSERT_TRUE(asked.has_value()) << browser->all_text();
    shoot(screen, window, "opener-asked");

    // Its Open button accepts it once it has been shown for a moment.
    const std::string told
        = fmt::format("brimtal: {}: the web browser could not be opened: xdg-open exited with status 3", ADDRESS);
    const auto failed = press_until(*browser, name, window, open_button(view->shot), [&](std::size_t from) {
        return browser->wait_for([&](std::string_view l) { return l == told; }, 1s, from);
    });
    ASSERT_TRUE(failed.has_value()) << browser->all_text();
    const auto pointing = browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && l.ends_with(" ms: pointing \"Could not open your web browser\"");
        },
        WAIT, failed->number > 20 ? failed->number - 20 : 0);
    ASSERT_TRUE(pointing.has_value()) << browser->all_text();
    shoot_at_rest(*browser, screen, window, "opener-failed", pointing->number);

    // The opener's own line, cleaned of its control sequence, and never a
    // word that the address was handed over.
    EXPECT_EQ(count_lines(*browser, fmt::format("xdg-open: no method available for opening {}", ADDRESS)), 1u)
        << browser->all_text();
    EXPECT_FALSE(contains(browser->all_text(), "\x1b]0;owned")) << browser->all_text();
    EXPECT_FALSE(contains(browser->all_text(), fmt::format("handed {} to the web browser", ADDRESS)))
        << browser->all_text();

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(window));
    expect_clean_end(*browser, seen);
}

// A web browser the opener started writes to the standard error it got
// from the opener once brimtal has ended (the test says when): on a
// desktop without an environment of its own (openbox, say) xdg-open runs
// it in the foreground and waits for it; elsewhere it leaves it behind and
// ends. brimtal ends without waiting for either, however long they run.
// The opener's standard error is a file of its own, not a pipe of
// brimtal's, so that the browser's line neither holds brimtal's end nor
// kills the browser (SIGPIPE, status 141) once brimtal has gone.
TEST_F(BrowserRun, AWebBrowserTheOpenerStartedOutlivesBrimtalUnharmed)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path recording = root / "pages";
    const auto page = web_link_page(recording);
    ASSERT_TRUE(page.has_value()) << "page 100 declares no web link";
    struct Case {
        const char* name;
        // How xdg-open runs the browser, which writes "ended" to $STATUS
        // with its status.
        const char* runs;
    };
    const Case cases[] {
        { "foreground", "browser\n" },
        { "behind", "browser &\nexit 0\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / (std::string("opener-") + c.name);
        const fs::path started = folder / "started";
        const fs::path status = folder / "status";
        const fs::path errors = folder / "errors";
        const fs::path go = folder / "go";
        // Said however the case ends, so that no browser waits on.
        struct Say {
            fs::path go;
            ~Say() { std::ofstream(go) << ""; }
        } const say_go { go };
        const fs::path programs = opener_in(folder,
            fmt::format("echo \"$1\" > {}\nbrowser() {{ (readlink /proc/self/fd/2 > {}; n=0; while [ ! -e {} ] && [ $n -lt 2400 ]; "
                        "do sleep 0.05; n=$((n+1)); done; echo 'browser: a late line' >&2); echo $? > {}; }}\n{}",
                started.native(), errors.native(), go.native(), status.native(), c.runs));

        auto [browser, screen_held, window] = open_recording(
            recording, std::string("opener-browser-") + c.name, { "PATH=" + programs.native() + ":/usr/bin:/bin" });
        ASSERT_NE(window, 0u) << browser->all_text();
        run::Screen& screen = *screen_held;
        const std::string& name = display->name();
        const auto view = view_page(name, screen, window, *page,
            [&] { expect_page_shown(screen, window, page->drawn, std::string("opener-browser-page-") + c.name); });
        ASSERT_TRUE(view.has_value());
        ASSERT_TRUE(press_until(*browser, name, window, view->link,
            [&](std::size_t from) { return browser->wait_for(is_prompt_shown, 1s, from); }))
            << browser->all_text();
        // Open: the opener starts, and runs the web browser.
        const bool opened = press_until(*browser, name, window, open_button(view->shot), [&](std::size_t) {
            const auto until = run::Clock::now() + 1s;
            while (!fs::exists(started) && run::Clock::now() < until)
                std::this_thread::sleep_for(20ms);
            return fs::exists(started);
        });
        ASSERT_TRUE(opened) << browser->all_text();

        // Every process of brimtal's ends with it; the opener and the web
        // browser are the user's, and run on.
        std::vector<pid_t> seen = browser->descendants();
        std::erase_if(seen, [&](pid_t pid) {
            const std::string command = browser->command_seen(pid);
            return contains(command, "xdg-open") || command.starts_with("sleep");
        });
        const auto before = run::Clock::now();
        ASSERT_TRUE(run::type_keys(name, window, { "ctrl+q" }));
        const auto ended = browser->wait_exit(WAIT);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(run::Clock::now() - before);
        ASSERT_TRUE(ended.has_value()) << "brimtal did not end\n" << browser->all_text();
        std::printf("%s: brimtal ended %lld ms after Ctrl+Q\n", c.name, static_cast<long long>(took.count()));
        // The web browser waits for the word, so brimtal ended before it;
        // and an end that waited for the opener in the foreground would
        // have waited the whole of the opener's time.
        EXPECT_FALSE(fs::exists(status)) << "the web browser ended before brimtal";
        EXPECT_LT(took, web_opener::OPENER_WAIT) << browser->all_text();
        expect_clean_end(*browser, seen);
        std::ofstream(go) << "";

        // The browser's standard error was the opener's file, no pipe of
        // brimtal's; it wrote its line after brimtal had gone, and ended well.
        std::ifstream written_to(errors);
        std::string file;
        std::getline(written_to, file);
        EXPECT_TRUE(file.starts_with("/memfd:")) << "the web browser's standard error: " << file;
        const auto until = run::Clock::now() + WAIT;
        while (!fs::exists(status) && run::Clock::now() < until)
            std::this_thread::sleep_for(50ms);
        std::ifstream in(status);
        std::string said;
        std::getline(in, said);
        EXPECT_EQ(said, "0") << "the web browser ended with status " << said;
    }
}

} // namespace

} // namespace browser_run_test
