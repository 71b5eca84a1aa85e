// Walking the pages of a channel as a user does, in the whole browser: a
// recording's pages drawn as the decoder's engine draws them, typed page
// numbers, Fastext keys, Back and Forward, links under the pointer, the
// wall and its page sizes, full screen, a page file's link row, and
// transport streams caught up to their broadcast.
#include "core/launcher/source.hpp"
#include "core/links/follow.hpp"
#include "core/start_page.hpp"
#include "core/testing/browser_run.hpp"
#include "core/testing/page_match.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/browser_run_support.hpp"
#include "decoder/engine.hpp"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace browser_run_test {

namespace {

using namespace std::chrono_literals;

TEST_F(BrowserRun, ARecordingShowsItsPagesAndTheWindowFollowsKeys)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P101-New.tti",
        "tti/teefax-mirror/P150-Bamboozle.tti", "tti/teefax-mirror/P199.tti");
    const fs::path recording = four_pages();

    // The pages as the decoder's engine draws them from the bytes the
    // launcher reads for the core, and the start page of a new tab.
    const auto stream = brimtal::launcher::read_source(recording.native());
    ASSERT_TRUE(stream.has_value());
    const std::string start_page = brimtal::start_page::pages({});
    const auto start_bytes
        = std::span(reinterpret_cast<const std::uint8_t*>(start_page.data()), start_page.size());
    std::map<std::string, run::PagePicture> drawn;
    for (const auto& [name, bytes, page] :
        { std::tuple { "100", std::span<const std::uint8_t>(*stream), 0x100 },
            std::tuple { "101", std::span<const std::uint8_t>(*stream), 0x101 },
            std::tuple { "150", std::span<const std::uint8_t>(*stream), 0x150 },
            std::tuple { "199", std::span<const std::uint8_t>(*stream), 0x199 },
            std::tuple { "start", start_bytes, 0x100 } }) {
        auto picture = run::decoder_picture(bytes, static_cast<std::uint16_t>(page));
        ASSERT_TRUE(picture.has_value()) << "the decoder's engine draws no page " << name;
        drawn.emplace(name, std::move(*picture));
    }

    auto browser = start({ recording.native() }, "recording");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    expect_confined(*browser, "brimtal-decoder: confined: ");
    const auto decoder = process_named(*browser, "brimtal-decoder");
    ASSERT_TRUE(decoder.has_value());
    EXPECT_EQ(run::status_field(*decoder, "NoNewPrivs"), "1");
    EXPECT_EQ(run::status_field(*decoder, "Seccomp"), "2");

    const auto frame_of = [](std::string_view page) {
        return [page = std::string(page)](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, " of page " + page + " of channel");
        };
    };
    const auto first = browser->wait_for(frame_of("100"), WAIT);
    if (!first) shoot(screen, *window, "recording-no-page");
    ASSERT_TRUE(first) << "page 100 never reached the window";
    // The wall places its tiles by the pages that came: page 100 is the
    // first of four once the last of them, page 199, is there too.
    ASSERT_TRUE(browser->wait_for(frame_of("199"), WAIT)) << "page 199 never reached the window";
    shoot(screen, *window, "recording-wall");

    // Page 100 is the first tile of the wall: a press on it zooms it into
    // the page view. The pointer then leaves the page, so that no link is
    // hovered and no tooltip shows.
    const auto away = [&] { EXPECT_TRUE(run::move_pointer(display->name(), *window, 60, 860)); };
    ASSERT_TRUE(run::click(display->name(), *window, 700, 300));
    away();
    expect_page_shown(screen, *window, drawn.at("100"), "recording-page-100");

    // Typing a page number brings that page into the page view, and the
    // Fastext links lead where the page files say: page 100's red key to
    // 199 and its green key to 150; page 150's red key back to 100. Once a
    // page is zoomed only it is sent, so a frame of the page means it shows.
    const auto keys = [&](std::vector<std::string> typed, const char* page, const char* picture) {
        const std::size_t from = browser->lines().size();
        EXPECT_TRUE(run::type_keys(display->name(), *window, typed));
        EXPECT_TRUE(browser->wait_for(frame_of(page), WAIT, from)) << typed.back() << " to page " << page;
        expect_page_shown(screen, *window, drawn.at(page), picture);
    };
    keys({ "1", "0", "1" }, "101", "recording-page-101");
    keys({ "1", "0", "0" }, "100", "recording-page-100-typed");
    keys({ "F2" }, "150", "recording-green-key");
    keys({ "F1" }, "100", "recording-red-key-back");
    keys({ "F1" }, "199", "recording-red-key");

    // A new tab opens the start page on a wall of its own; a press on its
    // one tile zooms it.
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+t" }));
    EXPECT_TRUE(browser->wait_for(frame_of("100"), WAIT, from)) << "the start page of the new tab";
    const auto new_tab = shoot(screen, *window, "recording-new-tab");
    ASSERT_TRUE(new_tab.has_value());
    const auto page_view = run::page_view_picture(new_tab->width, new_tab->height);
    ASSERT_TRUE(run::click(display->name(), *window, static_cast<int>((page_view.x0 + page_view.x1) / 2),
        static_cast<int>(page_view.y0 + 100)));
    away();
    expect_page_shown(screen, *window, drawn.at("start"), "recording-new-tab-zoomed");

    // Closing it shows the recording's tab again.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+w" }));
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: frame at ") && contains(l, "presented");
        },
        WAIT, from))
        << "no window frame after the new tab closed";
    const auto tab_closed = shoot(screen, *window, "recording-tab-closed");
    ASSERT_TRUE(tab_closed.has_value());
    EXPECT_NE(tab_closed->pixels, new_tab->pixels);

    // One tab open on the recording, after the walk.
    report_processes(*browser);
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// A user's walk over a recording: Fastext, Back and Forward by the toolbar
// and by the keys, a page number printed on the page pressed, the pointer
// over it, a page chosen at the largest page size, full screen and the
// history of the tab.
// The window is named after the tab it shows, also in the property window
// managers show (_NET_WM_NAME): the name holds a character past ASCII
// (" – Brimtal"), which the X library takes for Latin-1, and drops from
// that property, in a program left in the "C" locale.
TEST_F(BrowserRun, TheWindowIsNamedAfterTheTabItShows)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path file = page_file();
    auto browser = start({ file.native() }, "window-name");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    ASSERT_TRUE(wait_page_100(*browser)) << browser->all_text();
    // The name the interface gave the window last.
    std::string given;
    for (const run::Line& l : browser->lines())
        if (const auto at = l.text.find(" ms: title \""); l.text.starts_with("brimtal-interface: at ") && at != std::string::npos)
            given = l.text.substr(at + 12, l.text.size() - at - 13);
    ASSERT_TRUE(given.ends_with(" \u2013 Brimtal")) << given;
    // WM_NAME too, of the type every client reads, with the same text, as
    // a client in the "C" locale decodes it.
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    const auto named = [&] {
        const auto name = screen.wm_name(*window);
        return screen.title(*window) == given && name && name->type == "UTF8_STRING" && name->text == given;
    };
    const auto until = run::Clock::now() + WAIT;
    while (!named() && run::Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(screen.title(*window), given);
    const auto wm_name = screen.wm_name(*window);
    ASSERT_TRUE(wm_name.has_value()) << "no WM_NAME, or one that does not decode";
    EXPECT_EQ(wm_name->type, "UTF8_STRING");
    EXPECT_EQ(wm_name->text, given);
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

TEST_F(BrowserRun, BackForwardLinksAndThePointerOnARecording)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P101-New.tti",
        "tti/teefax-mirror/P150-Bamboozle.tti", "tti/teefax-mirror/P199.tti");
    const fs::path recording = four_pages();
    // The page file declares the links of its pages: page 100's last
    // sub-page, the one shown, makes its printed "150" (row 11, columns 16
    // to 18) a link to page 150.
    std::ofstream(recording / "P100-Index.tti", std::ios::app) << "LT,11,16,3,150\r\n";
    const auto stream = brimtal::launcher::read_source(recording.native());
    ASSERT_TRUE(stream.has_value());
    std::map<std::uint16_t, run::PagePicture> drawn;
    for (const std::uint16_t page : { 0x100, 0x150, 0x199 }) {
        auto picture = run::decoder_picture(*stream, page);
        ASSERT_TRUE(picture.has_value()) << "the decoder's engine draws no page " << std::hex << page;
        drawn.emplace(page, std::move(*picture));
    }

    // A page number printed on page 100, for the pointer to press.
    const auto& links = drawn.at(0x100).links;
    const auto link = std::ranges::find(links, std::string("150"), &run::LinkCells::target);
    ASSERT_NE(link, links.end()) << "page 100 declares no link to page 150";

    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    // The pointing hand as the X server shows a program's hand cursor.
    const std::vector<run::PointerPicture> hands = screen.hand_pointers();
    ASSERT_FALSE(hands.empty()) << "the X server shows no pointer (XFixes)";

    auto browser = start({ recording.native() }, "walk");
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    const std::string& name = display->name();
    const auto frame_of = [](std::uint16_t page) {
        return [text = fmt::format(" of page {:X} of channel", page)](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, text);
        };
    };
    ASSERT_TRUE(browser->wait_for(frame_of(0x199), WAIT)) << "page 199 never reached the window";
    const auto away = [&] { EXPECT_TRUE(run::move_pointer(name, *window, 60, 860)); };
    ASSERT_TRUE(run::click(name, *window, 700, 300));
    away();
    expect_page_shown(screen, *window, drawn.at(0x100), "walk-100");
    const auto size = shoot(screen, *window, "walk-100-window");
    ASSERT_TRUE(size.has_value());
    const int width = size->width;
    const int height = size->height;

    // Each move is seen in the page the window then shows.
    const auto centre = [](const interface_core::geometry::Rect& r) {
        return std::pair { static_cast<int>((r.x0 + r.x1) / 2), static_cast<int>((r.y0 + r.y1) / 2) };
    };
    const auto moves_to = [&](const std::function<bool()>& act, std::uint16_t page, std::string_view picture) {
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(act()) << picture;
        // On failure the programs' lines say why, a refused press among them.
        EXPECT_TRUE(browser->wait_for(frame_of(page), WAIT, from)) << picture << '\n' << browser->all_text();
        away();
        expect_page_shown(screen, *window, drawn.at(page), picture);
    };
    const auto keys = [&](std::vector<std::string> typed) {
        return [&name, &window, typed] { return run::type_keys(name, *window, typed); };
    };
    const auto press = [&](bool forward) {
        return [&, forward] {
            const auto [x, y] = centre(run::step_button(width, height, forward));
            return run::click(name, *window, x, y);
        };
    };
    moves_to(keys({ "F1" }), 0x199, "walk-red-key");
    moves_to(press(false), 0x100, "walk-back-button");
    moves_to(keys({ "alt+Right" }), 0x199, "walk-forward-key");
    moves_to(keys({ "alt+Left" }), 0x100, "walk-back-key");
    moves_to(press(true), 0x199, "walk-forward-button");
    moves_to(keys({ "alt+Left" }), 0x100, "walk-back-again");
    // The core follows a press on a link only once the link has been shown
    // for a while.
    const auto link_seen = run::Clock::now() + std::chrono::milliseconds(brimtal::links::follow::SEEN_MS);

    // A page number printed on page 100: the pointer over it is the hand,
    // and a press opens its page; Back returns.
    const auto view = run::page_view_picture(width, height);
    const auto [link_x, link_y] = run::link_centre(*link, view);
    const auto a_hand = [&](const run::PointerPicture& p) {
        return std::ranges::any_of(hands, [&](const run::PointerPicture& h) { return p.looks_like(h); });
    };
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::move_pointer(name, *window, link_x, link_y));
    const auto over_link = screen.wait_pointer(a_hand, WAIT);
    ASSERT_TRUE(over_link.has_value());
    EXPECT_TRUE(a_hand(*over_link)) << "the pointer over the link " << link_x << ", " << link_y
                                    << " is not the pointing hand (" << over_link->name << ")";
    // The link under the resting pointer is drawn lit, once: the page then
    // stays as it is. (A page drawn again and again ran ahead of the window
    // by more images than the core keeps, and a slow window's presses were
    // all refused.)
    EXPECT_TRUE(browser->wait_for(frame_of(0x100), WAIT, from)) << "the link under the pointer is not lit";
    from = browser->lines().size();
    EXPECT_FALSE(browser->wait_for(frame_of(0x100), 1s, from))
        << "page 100 is drawn again and again under the resting pointer\n"
        << browser->all_text();
    shoot(screen, *window, "walk-pointer-on-link");
    // Off the link, on the page's first cell, it is not.
    ASSERT_TRUE(run::move_pointer(name, *window, static_cast<int>(view.x0) + 4, static_cast<int>(view.y0) + 4));
    const auto off_link = screen.wait_pointer([&](const run::PointerPicture& p) { return !a_hand(p); }, WAIT);
    EXPECT_TRUE(off_link && !a_hand(*off_link)) << "the pointer stays the hand away from the link";
    std::this_thread::sleep_until(link_seen);
    // The core refuses a press on a link that changed within that while (a
    // slow machine may show the page later than the test saw it): such a
    // press is lost, and a later one is followed.
    moves_to(
        [&] {
            const auto until = run::Clock::now() + WAIT;
            while (true) {
                const std::size_t from = browser->lines().size();
                if (!run::click(name, *window, link_x, link_y)) return false;
                if (browser->wait_for(frame_of(0x150), 3s, from) || run::Clock::now() >= until) return true;
            }
        },
        0x150, "walk-link-pressed");
    moves_to(keys({ "alt+Left" }), 0x100, "walk-link-back");
    // The keyboard reaches the same link: Tab lights it and Return follows
    // it, pressed again while the core still refuses a link just shown.
    ASSERT_TRUE(run::type_keys(name, *window, { "Tab" }));
    moves_to(
        [&] {
            const auto until = run::Clock::now() + WAIT;
            while (true) {
                const std::size_t from = browser->lines().size();
                if (!run::type_keys(name, *window, { "Return" })) return false;
                if (browser->wait_for(frame_of(0x150), 3s, from) || run::Clock::now() >= until) return true;
            }
        },
        0x150, "walk-link-by-keys");
    // Back on page 100 the link is still lit; Escape puts it out.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "alt+Left" }));
    EXPECT_TRUE(browser->wait_for(frame_of(0x100), WAIT, from)) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "walk-link-keys-back-lit", from);
    ASSERT_TRUE(run::type_keys(name, *window, { "Escape" }));
    expect_page_shown(screen, *window, drawn.at(0x100), "walk-link-keys-back");

    // The largest page size on the wall: Right steps the size up until the
    // page view takes the page, Escape returns to the wall at that size.
    // A typed number then brings its page's top into view.
    const std::array<std::uint16_t, 4> listed { 0x100, 0x101, 0x150, 0x199 };
    const run::Placed placed = run::largest_thumbnail_picture(width, height, listed, 0x199);
    ASSERT_GT(placed.picture.y1 - placed.picture.y0, placed.shown.y1 - placed.shown.y0)
        << "at this window size the largest page fits the view";
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "Escape" }));
    const double largest = (placed.picture.x1 - placed.picture.x0) * 504 / 480;
    const int steps = static_cast<int>(std::ceil(8 * std::log2(largest / 320) - 1e-9));
    ASSERT_TRUE(run::type_keys(name, *window, std::vector<std::string>(static_cast<std::size_t>(steps), "Right")));
    EXPECT_TRUE(run::shoot_at_rest(*browser, screen, *window, from, WAIT)) << "the zoom never settles";
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "Escape" }));
    shoot_at_rest(*browser, screen, *window, "walk-largest-size", from);
    ASSERT_TRUE(run::type_keys(name, *window, { "1", "9", "9" }));
    expect_page_shown(screen, *window, drawn.at(0x199), "walk-largest-size-199", placed);

    // Full screen shows page 199 alone; the pointer at rest hides after 2 s.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "F11" }));
    // The window drawn at the screen's size, and at rest.
    const auto full_screen = browser->wait_for(
        [](std::string_view l) { return run::is_presented_frame(l) && contains(l, ", 1920x1200, "); }, WAIT,
        from);
    ASSERT_TRUE(full_screen) << "the window never filled the screen\n" << browser->all_text();
    EXPECT_TRUE(run::shoot_at_rest(*browser, screen, *window, full_screen->number, WAIT));
    ASSERT_TRUE(run::move_pointer(name, *window, width / 2, height / 2));
    const auto rested = run::Clock::now();
    const auto hidden = screen.wait_pointer([](const run::PointerPicture& p) { return p.blank(); }, WAIT);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(run::Clock::now() - rested);
    ASSERT_TRUE(hidden.has_value());
    EXPECT_TRUE(hidden->blank()) << "the pointer never hid";
    EXPECT_GE(after, 1900ms);
    EXPECT_LE(after, 2000ms + WAIT / 10);
    shoot(screen, *window, "walk-full-screen");
    ASSERT_TRUE(run::move_pointer(name, *window, width / 2 + 10, height / 2));
    const auto shown = screen.wait_pointer([](const run::PointerPicture& p) { return !p.blank(); }, WAIT);
    EXPECT_TRUE(shown && !shown->blank()) << "a move does not show the pointer again";
    ASSERT_TRUE(run::type_keys(name, *window, { "Escape" }));

    // The history of the tab lists its pages.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "ctrl+h" }));
    shoot_at_rest(*browser, screen, *window, "walk-history", from);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// The pages of the mirror's first magazine that carry one to three
// sub-pages, and its index: 24 pages, more than a wall of the first
// window's size shows at once.
fs::path first_magazine(const fs::path& root)
{
    const fs::path recording = root / "magazine-1";
    fs::create_directories(recording);
    for (const char* page : { "P100-Index.tti", "P101-New.tti", "P102-Changes.tti", "P103.tti",
             "P142-WorldClock.tti", "P150-Bamboozle.tti", "P151.tti", "P152.tti", "P153.tti", "P154.tti",
             "P160-LA_News.tti", "P161.tti", "P162.tti", "P163.tti", "P164.tti", "P167.tti", "P172.tti",
             "P174.tti", "P181.tti", "P183.tti", "P185.tti", "P190.tti", "P198.tti", "P199.tti" })
        fs::copy_file(brimtal_base::testing::testdata_path(std::string("tti/teefax-mirror/") + page),
            recording / page);
    return recording;
}

// A page chosen by its number while another is zoomed stays the chosen
// one when Escape returns to the wall: the wall shows it, wherever it lies
// among the magazine's pages, not the place the zoomed page had.
TEST_F(BrowserRun, EscapeFromAZoomedPageShowsThePageTypedThere)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P199.tti");
    const fs::path recording = first_magazine(root);
    auto browser = start({ recording.native() }, "escape-typed");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, "page 199 of channel")
                && l.ends_with(" added");
        },
        WAIT))
        << "page 199 never reached the window\n"
        << browser->all_text();
    std::size_t from = browser->lines().size();
    shoot_at_rest(*browser, screen, *window, "escape-typed-wall", 0);

    // The first tile, page 100, zooms; 1 0 3 brings page 103 into the page
    // view; Escape returns to the wall.
    const std::string& name = display->name();
    ASSERT_TRUE(run::click(name, *window, 700, 300));
    EXPECT_TRUE(run::move_pointer(name, *window, 60, 860));
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "1", "0", "3" }));
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, " of page 103 of channel");
        },
        WAIT, from))
        << "page 103 never showed";
    shoot_at_rest(*browser, screen, *window, "escape-typed-103", from);
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "Escape" }));
    shoot_at_rest(*browser, screen, *window, "escape-typed-back-on-the-wall", from);
    const std::vector<std::string> shown = pages_in_view(*browser, from);
    std::string listed;
    for (const std::string& page : shown)
        listed += " " + page;
    EXPECT_NE(std::ranges::find(shown, "103"), shown.end())
        << "the wall does not show page 103 after Escape; in view:" << listed;

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// A page file whose labelled links make its row 24, zoomed in the window:
// the page is drawn as the decoder draws it, and its link row as the
// page's own packets draw it, every label at its width: "Green 777" in
// columns 11 to 19, the arrow of the web link and "Yellow w" in columns 21
// to 29.
TEST_F(BrowserRun, APageFilesLinkRowShowsEveryLabel)
{
    const fs::path file = labelled_links_page_in(root / "links", "links.tti");
    const auto stream = brimtal::launcher::read_source(file.native());
    ASSERT_TRUE(stream.has_value());
    const auto drawn = run::decoder_picture(*stream, 0x100);
    const auto sent = run::sent_picture(*stream, 0x100);
    ASSERT_TRUE(drawn.has_value() && sent.has_value()) << "the decoder's engine draws no page 100";

    auto [browser, screen_held, window] = open_recording(file, "link-row");
    ASSERT_NE(window, 0u) << browser->all_text();
    run::Screen& screen = *screen_held;
    ASSERT_TRUE(zoom_the_one_page(display->name(), screen, window));
    expect_page_shown(screen, window, *drawn, "link-row-page");

    const auto shot = screen.shoot(window);
    ASSERT_TRUE(shot.has_value());
    const auto view = run::page_view_picture(shot->width, shot->height);
    for (const auto& [first, last, picture] : { std::tuple { 11, 19, "link-row-green" },
             std::tuple { 21, 29, "link-row-yellow" } })
        expect_page_shown(
            screen, window, *sent, picture, run::Placed { view, run::cells_in_window(24, first, last, view) });

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(window));
    expect_clean_end(*browser, seen);
}

// A recorded transport stream catches up to the page its tab opens at,
// then goes at the pace of its broadcast. The French capture's page 100,
// 2.5 s into its broadcast, is in the window within 2 s of the window's
// first frame. The multiplex with four teletext services (3.76 MB, 1.34 s
// of broadcast, no page 100) shows its first page as soon, and every page
// of the service the decoder chose (the first the program tables
// announce) once the stream has been fed.
TEST_F(BrowserRun, ATransportStreamShowsItsFirstPageAtOnceAndThenEveryPageOfItsService)
{
    struct Case {
        const char* file;
        std::optional<std::uint16_t> first; // the page to see first, when the stream has it
        bool every_page;                     // wait for every page of the service
    };
    const Case cases[] = {
        { "ts/tsduck-test012-arte-fr.ts", 0x100, false },
        { "ts/tsduck-test108-rai-it.ts", std::nullopt, true },
    };
    SKIP_WITHOUT_TESTDATA(cases[0].file, cases[1].file);
    for (const Case& c : cases) {
        const fs::path recording = brimtal_base::testing::testdata_path(c.file);

        // The pages the decoder's engine finds in the whole stream.
        const auto stream = brimtal::launcher::read_source(recording.native());
        ASSERT_TRUE(stream.has_value());
        std::set<std::uint16_t> pages;
        auto engine = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
        for (std::size_t at = 0; at < stream->size(); at += 65'536)
            for (const auto& added : engine.feed(
                     std::span(*stream).subspan(at, std::min<std::size_t>(65'536, stream->size() - at))))
                pages.insert(added.page);
        for (const auto& added : engine.finish())
            pages.insert(added.page);
        ASSERT_FALSE(pages.empty());
        if (c.first) {
            ASSERT_TRUE(pages.contains(*c.first)) << c.file;
        }

        const std::string name = fs::path(c.file).stem().string();
        auto browser = start({ recording.native() }, name);
        run::Screen screen(display->name());
        ASSERT_TRUE(screen.is_open());
        const auto window = screen.wait_window(WAIT);
        ASSERT_TRUE(window.has_value());
        const auto page_of = [](std::string_view l) -> std::optional<std::uint16_t> {
            if (!l.starts_with("brimtal-interface: at ") || !l.ends_with(" added")) return std::nullopt;
            const std::size_t at = l.find(" page ") + 6;
            return static_cast<std::uint16_t>(std::stoul(std::string(l.substr(at, 3)), nullptr, 16));
        };
        // A deadline 2 s after the window's first frame (longer in a
        // sanitizer build, whose programs run several times slower): how
        // long the programs take to start on a loaded machine is not the
        // stream's.
        const auto shown = browser->wait_for(
            [](std::string_view l) { return l.starts_with("brimtal-interface: frame at "); }, WAIT);
        ASSERT_TRUE(shown) << "the window never drew a frame\n" << browser->all_text();
        const auto deadline = browser->started() + shown->at + (brimtal_base::testing::SANITIZED ? WAIT : 2s);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - run::Clock::now());
        const auto first = browser->wait_for(
            [&](std::string_view l) {
                const auto page = page_of(l);
                return page && (!c.first || *page == *c.first);
            },
            std::max(left, 0ms));
        if (!first) shoot(screen, *window, name + "-no-page");
        ASSERT_TRUE(first) << c.file << ": no page within 2 s of the window's first frame\n"
                           << browser->all_text();

        const auto seen = [&] {
            std::set<std::uint16_t> out;
            for (const run::Line& line : browser->lines())
                if (const auto page = page_of(line.text)) out.insert(*page);
            return out;
        };
        const auto until = run::Clock::now() + WAIT;
        while (c.every_page && seen() != pages && run::Clock::now() < until)
            std::this_thread::sleep_for(50ms);
        if (c.every_page) {
            EXPECT_EQ(seen(), pages) << c.file;
        }
        shoot(screen, *window, name + "-wall");

        const std::vector<pid_t> all = browser->descendants();
        ASSERT_TRUE(screen.close(*window));
        expect_clean_end(*browser, all);
    }
}

} // namespace

} // namespace browser_run_test
