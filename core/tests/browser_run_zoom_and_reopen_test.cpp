// A zoom given up and a recording opened again, in the whole browser on the
// Teefax mirror: a reload of a tab whose page was drawn large shows the
// reloaded channel's wall at the page size the user had before the zoom,
// whose pages zoom and take their keys as before; and the same recording
// opened again while a page is awaited (its address typed, its bookmark, its
// history row) is a step that ends the wait, so the page, when it comes, does
// not pull the view to it.
#include "core/launcher/source.hpp"
#include "core/testing/browser_run.hpp"
#include "core/testing/page_match.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/browser_run_support.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/bank.hpp"
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/testing/recording_canvas.hpp"
#include "interface_core/wall/draw.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser_run_zoom_and_reopen_test {

namespace {

using browser_run_test::BrowserRun;
using browser_run_test::contains;
using browser_run_test::pages_in_view;
using browser_run_test::pixels_of;
using browser_run_test::WAIT;
using interface_core::geometry::Rect;
namespace fs = std::filesystem;
namespace run = browser_run;
namespace ic = interface_core;
using namespace std::chrono_literals;

// Page 200 of the mirror comes some 35 s after the recording is opened,
// at the pace the core feeds a local recording.
constexpr std::chrono::seconds UNTIL_200 = 60s;
// Pages of the first magazine that make the wall's first row full, so that
// page 100's tile, the first, lies where it stays.
constexpr std::size_t FULL_ROW = 6;
// The white of the page view's close button.
constexpr std::uint32_t WHITE = 0xFFFFFF;

bool interface_line(std::string_view l)
{
    return l.starts_with("brimtal-interface: at ");
}

// The interface's line of the pages in view when the page alone is.
auto in_view(std::string_view page)
{
    return [wanted = "pages in view: " + std::string(page)](std::string_view l) {
        return interface_line(l) && l.ends_with(wanted);
    };
}

// The page and channel of an interface line "page P of channel C added"
// for a decimal page of the first magazine.
struct Added {
    std::uint16_t page = 0;
    std::uint32_t channel = 0;
};
std::optional<Added> added_page(std::string_view l)
{
    constexpr std::string_view PAGE = " ms: page ";
    constexpr std::string_view OF = " of channel ";
    const auto at = l.find(PAGE);
    if (!interface_line(l) || at == std::string_view::npos || !l.ends_with(" added")) return std::nullopt;
    const std::string_view number = l.substr(at + PAGE.size(), 3);
    if (number.size() != 3 || number[0] != '1' || !std::ranges::all_of(number, [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    const auto of = l.find(OF, at);
    if (of == std::string_view::npos) return std::nullopt;
    Added added;
    const std::string_view channel = l.substr(of + OF.size());
    if (std::from_chars(channel.data(), channel.data() + channel.size(), added.channel).ec != std::errc {})
        return std::nullopt;
    added.page = static_cast<std::uint16_t>(std::stoul(std::string(number), nullptr, 16));
    return added;
}

// Waits for page 100 of a channel other than `other` to come, from line
// `from` on, and then for pages of the first magazine enough to fill the
// wall's first row; that channel's number, or none.
std::optional<std::uint32_t> wait_channel_opened(
    run::Browser& browser, std::size_t from, std::optional<std::uint32_t> other = std::nullopt)
{
    const auto first = browser.wait_for(
        [&](std::string_view l) {
            const auto added = added_page(l);
            return added && added->page == 0x100 && added->channel != other;
        },
        WAIT, from);
    if (!first) return std::nullopt;
    const std::uint32_t channel = added_page(first->text)->channel;
    std::size_t next = first->number + 1;
    for (std::size_t pages = 1; pages < FULL_ROW; ++pages) {
        const auto line = browser.wait_for(
            [&](std::string_view l) {
                const auto added = added_page(l);
                return added && added->channel == channel;
            },
            WAIT, next);
        if (!line) return std::nullopt;
        next = line->number + 1;
    }
    return channel;
}

// Where a window of this size draws page 100's thumbnail, the first of a
// full row, on a wall at the page size a window starts with (scrolled to
// its top), and the part of the window the wall shows.
run::Placed first_thumbnail(int width, int height)
{
    const ic::browser::Browser browser = ic::browser::Browser::create(true, 0);
    const Rect area = ic::browser::draw::layout_of(browser, width, height, 0).page_area();
    std::vector<ic::browser::draw::BankEntry> entries;
    for (std::uint16_t page = 0x100; page < 0x100 + FULL_ROW * 2; ++page)
        entries.push_back({ .title = "page", .channel = 1, .page = page });
    ic::wall::Wall wall;
    ic::testing::RecordingCanvas canvas;
    (void)ic::wall::draw::draw_wall(wall, canvas, area, entries, std::nullopt, 0);
    const auto tile = std::ranges::find(wall.drawn, ic::canvas::PageKey { 1, 0x100 }, &ic::wall::Drawn::key);
    if (tile == wall.drawn.end()) return {};
    const Rect shown { area.x0 + 1, wall.area.y0, area.x1 - 1, area.y1 - 1 };
    return { ic::wall::draw::draw_page_tile(canvas, 1, 0x100, tile->rect, ic::browser::draw::BLACK), shown };
}

// Where a window of this size draws the close button of a page drawn large.
Rect close_button(int width, int height)
{
    ic::browser::Browser browser = ic::browser::Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = 1;
    for (std::size_t slot = 0; slot < FULL_ROW; ++slot)
        channel.slots[slot] = { "page", 2 };
    browser.set_channel(std::move(channel));
    browser.show(1, 0x100, 0);
    ic::testing::RecordingCanvas canvas;
    for (const std::uint64_t now : { 0, 10'000 }) // the zoom come to rest
        ic::browser::draw::draw_browser(browser, canvas, now, width, height);
    return browser.wall_map.wall.unzoom_area;
}

// Where a window of this size draws the wall's page-size track.
Rect size_track(int width, int height)
{
    ic::browser::Browser browser = ic::browser::Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = 1;
    channel.slots[0] = { "page", 2 };
    browser.set_channel(std::move(channel));
    ic::testing::RecordingCanvas canvas;
    ic::browser::draw::draw_browser(browser, canvas, 0, width, height);
    return browser.wall_map.wall.size_track;
}

// Where a window of this size draws the history panel's first row, one of
// today's, and a point of it that opens its address.
std::optional<std::pair<int, int>> first_history_row(int width, int height, const std::string& address)
{
    ic::browser::Browser browser = ic::browser::Browser::create(true, 0);
    browser.show_history(true);
    ic::browser::history::Page page;
    page.total = 1;
    page.rows.push_back({ .number = 1, .day = "Today: Monday 1 January", .time = "12:00",
        .title = "teefax-mirror", .page = 0, .second = {}, .address = address, .starred = false });
    browser.set_history(std::move(page));
    ic::testing::RecordingCanvas canvas;
    ic::browser::draw::draw_browser(browser, canvas, 0, width, height);
    const auto& rows = browser.history.history_regions.rows;
    if (rows.empty()) return std::nullopt;
    const auto& row = rows.front();
    return std::pair { static_cast<int>((row.select.x1 + row.menu.x0) / 2),
        static_cast<int>((row.rect.y0 + row.rect.y1) / 2) };
}

int middle(double a, double b)
{
    return static_cast<int>((a + b) / 2);
}

} // namespace

// P100 drawn large by a press on the wall, then Ctrl+R: the reloaded
// channel's wall shows several pages at the size before the zoom (page
// 100's thumbnail where it was before the zoom, as the decoder draws it),
// and a press on page 100 draws it large again, with its close button, and
// its red key steps.
TEST_F(BrowserRun, AReloadAfterAZoomShowsTheWallAtItsSizeBeforeTheZoom)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P199.tti");
    const fs::path recording = root / "teefax-mirror";
    fs::copy(brimtal_base::testing::testdata_path("tti/teefax-mirror"), recording);
    // The index page as the decoder's engine draws it from its own file
    // (the whole mirror holds more pages than the engine's store).
    const auto stream = brimtal::launcher::read_source(page_file().native());
    ASSERT_TRUE(stream.has_value());
    const auto page_100 = run::decoder_picture(*stream, 0x100);
    ASSERT_TRUE(page_100.has_value()) << "the decoder's engine draws no page 100";

    Opened opened = open_recording(recording, "zoom-reload");
    ASSERT_NE(opened.window, 0u) << opened.browser->all_text();
    run::Browser& browser = *opened.browser;
    run::Screen& screen = *opened.screen;
    const unsigned long window = opened.window;
    const std::string& name = display->name();
    const auto first = wait_channel_opened(browser, 0);
    ASSERT_TRUE(first) << browser.all_text();
    const auto size = screen.shoot(window);
    ASSERT_TRUE(size.has_value());
    const run::Placed placed = first_thumbnail(size->width, size->height);
    ASSERT_LT(placed.picture.x1 - placed.picture.x0, (placed.shown.x1 - placed.shown.x0) / 2)
        << "at this window size the wall starts with one page a row";
    const Rect close = close_button(size->width, size->height);
    ASSERT_GT(close.x1, close.x0);

    // The wall at the size a window starts with, the pointer on the wall
    // beside its pages (a page under it is lifted, and stays lifted while
    // the pointer is off the wall); a press on page 100 draws it large.
    ASSERT_GT(placed.picture.x0, placed.shown.x0 + 20) << "no room beside the first page";
    const auto beside_the_pages = [&] {
        return run::move_pointer(name, window, static_cast<int>(placed.shown.x0) + 4,
            middle(placed.picture.y0, placed.picture.y1));
    };
    ASSERT_TRUE(beside_the_pages());
    expect_page_shown(screen, window, *page_100, "zoom-reload-wall", placed);
    const auto press_100 = [&](std::string_view picture) {
        std::size_t from = browser.lines().size();
        EXPECT_TRUE(run::click(name, window, middle(placed.picture.x0, placed.picture.x1),
            middle(placed.picture.y0, placed.picture.y1)));
        EXPECT_TRUE(run::move_pointer(name, window, 60, 860));
        const auto zoomed = browser.wait_for(in_view("100"), WAIT, from);
        EXPECT_TRUE(zoomed) << browser.all_text();
        expect_page_shown(screen, window, *page_100, picture);
        const auto shot = shoot_at_rest(browser, screen, window, fmt::format("{}-at-rest", picture), from);
        ASSERT_TRUE(shot.has_value());
        EXPECT_GT(pixels_of(*shot, WHITE, close), 100u) << "no close button over the page drawn large";
    };
    press_100("zoom-reload-zoomed");

    // Ctrl+R: the channel afresh, its wall at the size before the zoom,
    // showing several pages.
    std::size_t from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "ctrl+r" }));
    const auto reloaded = wait_channel_opened(browser, from, first);
    ASSERT_TRUE(reloaded) << browser.all_text();
    ASSERT_TRUE(beside_the_pages());
    (void)shoot_at_rest(browser, screen, window, "zoom-reload-reloaded", from);
    const auto in_view_now = pages_in_view(browser, from);
    EXPECT_GE(in_view_now.size(), 3u) << "the reloaded channel's wall shows fewer than three pages";
    expect_page_shown(screen, window, *page_100, "zoom-reload-reloaded-wall", placed);

    // Page 100 pressed is drawn large again, and its red key steps (to
    // page 199, shown or awaited).
    press_100("zoom-reload-zoomed-again");
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "F1" }));
    const std::string waiting_199 = fmt::format(" ms: waiting for page 199 of channel {}", *reloaded);
    const auto stepped = browser.wait_for(
        [&](std::string_view l) {
            return in_view("199")(l) || (interface_line(l) && l.ends_with(waiting_199));
        },
        WAIT, from);
    EXPECT_TRUE(stepped) << "the red key of page 100 made no step\n" << browser.all_text();
    (void)shoot_at_rest(browser, screen, window, "zoom-reload-red-key", from);

    const std::vector<pid_t> seen = browser.descendants();
    ASSERT_TRUE(screen.close(window));
    expect_clean_end(browser, seen);
}

// From a wait (page 100 drawn large, its yellow key to page 200, which comes
// some 35 s into the recording), the same recording opened again by its
// typed address, its bookmark and its history row: each is a step to the
// recording at its start, which ends the wait; the new channel waits for no
// page, and when page 200 comes the view stays on the wall. A reload during
// a wait (Ctrl+R) keeps it, as ever.
TEST_F(BrowserRun, TheSameRecordingOpenedAgainDuringAWaitEndsIt)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P200.tti");
    const fs::path recording = root / "teefax-mirror";
    fs::copy(brimtal_base::testing::testdata_path("tti/teefax-mirror"), recording);
    const std::string address = "file://" + recording.native();
    // A bookmark on the bar: the recording.
    fs::create_directories(settings_folder());
    std::ofstream(settings_folder() / "bookmarks.txt")
        << "brimtal-bookmarks 1\nfolder\t1\t0\tBookmarks bar\nfolder\t2\t0\tOther bookmarks\n"
        << "bookmark\t3\t1\tTeefax\t" << address << "\n";

    Opened opened = open_recording(recording, "reopen-wait");
    ASSERT_NE(opened.window, 0u) << opened.browser->all_text();
    run::Browser& browser = *opened.browser;
    run::Screen& screen = *opened.screen;
    const unsigned long window = opened.window;
    const std::string& name = display->name();
    auto channel = wait_channel_opened(browser, 0);
    ASSERT_TRUE(channel) << browser.all_text();
    const auto size = screen.shoot(window);
    ASSERT_TRUE(size.has_value());
    const int width = size->width;
    const int height = size->height;
    const run::Placed placed = first_thumbnail(width, height);
    const auto history_row = first_history_row(width, height, address);
    ASSERT_TRUE(history_row.has_value());

    const auto came_200 = [&](std::uint32_t number) {
        return [text = fmt::format(" ms: page 200 of channel {} added", number)](
                   std::string_view l) { return interface_line(l) && l.ends_with(text); };
    };
    const auto waiting_200 = [&](std::uint32_t number) {
        return [text = fmt::format(" ms: waiting for page 200 of channel {}", number)](
                   std::string_view l) { return interface_line(l) && l.ends_with(text); };
    };
    // Page 100 pressed on the wall, then its yellow key: a wait for page
    // 200 of the channel.
    const auto wait_for_200 = [&](std::uint32_t number, std::string_view picture) {
        ASSERT_FALSE(browser.wait_for(came_200(number), 0ms))
            << "page 200 came before its key was pressed: the recording is too short for this machine";
        std::size_t from = browser.lines().size();
        ASSERT_TRUE(run::click(name, window, middle(placed.picture.x0, placed.picture.x1),
            middle(placed.picture.y0, placed.picture.y1)));
        ASSERT_TRUE(run::move_pointer(name, window, 60, 860));
        ASSERT_TRUE(browser.wait_for(in_view("100"), WAIT, from)) << browser.all_text();
        from = browser.lines().size();
        ASSERT_TRUE(run::type_keys(name, window, { "F3" }));
        const auto waiting = browser.wait_for(waiting_200(number), WAIT, from);
        ASSERT_TRUE(waiting) << browser.all_text();
        (void)shoot_at_rest(browser, screen, window, picture, waiting->number);
    };

    ASSERT_NO_FATAL_FAILURE(wait_for_200(*channel, "reopen-waiting"));
    // Ctrl+R keeps the wait: the channel afresh waits for page 200 again.
    {
        const std::size_t from = browser.lines().size();
        ASSERT_TRUE(run::type_keys(name, window, { "ctrl+r" }));
        const auto again = browser.wait_for(
            [&](std::string_view l) {
                return interface_line(l) && contains(l, " ms: waiting for page 200 of channel ")
                    && !l.ends_with(fmt::format(" {}", *channel));
            },
            WAIT, from);
        ASSERT_TRUE(again) << "a reload during the wait did not keep it\n" << browser.all_text();
        channel = wait_channel_opened(browser, from, channel);
        ASSERT_TRUE(channel) << browser.all_text();
        EXPECT_TRUE(waiting_200(*channel)(again->text)) << again->text;
    }

    struct Way {
        std::string_view name;
        std::function<bool()> open;
    };
    const std::vector<Way> ways {
        { "typed",
            [&] {
                return run::type_keys(name, window, { "ctrl+l" })
                    && run::type_text(name, window, recording.native())
                    && run::type_keys(name, window, { "Return" });
            } },
        { "bookmark",
            [&] {
                const std::size_t from = browser.lines().size();
                if (!run::type_keys(name, window, { "ctrl+shift+b" })
                    || !shoot_at_rest(browser, screen, window, "reopen-bar", from))
                    return false;
                const Rect item = run::bar_bookmark_picture(width, height, "Teefax");
                return run::click(name, window, middle(item.x0, item.x1), middle(item.y0, item.y1))
                    && run::move_pointer(name, window, 60, 860)
                    && run::type_keys(name, window, { "ctrl+shift+b" });
            } },
        { "history-row",
            [&] {
                const std::size_t from = browser.lines().size();
                if (!run::type_keys(name, window, { "ctrl+h" })
                    || !shoot_at_rest(browser, screen, window, "reopen-history", from))
                    return false;
                return run::click(name, window, history_row->first, history_row->second)
                    && run::move_pointer(name, window, 60, 860);
            } },
    };
    for (std::size_t i = 0; i < ways.size(); ++i) {
        const Way& way = ways[i];
        SCOPED_TRACE(way.name);
        if (i > 0) {
            // A new wait, in the channel reloaded afresh.
            const std::size_t from = browser.lines().size();
            ASSERT_TRUE(run::type_keys(name, window, { "ctrl+r" }));
            channel = wait_channel_opened(browser, from, channel);
            ASSERT_TRUE(channel) << browser.all_text();
            ASSERT_NO_FATAL_FAILURE(wait_for_200(*channel, fmt::format("reopen-{}-waiting", way.name)));
        }
        const std::size_t from = browser.lines().size();
        ASSERT_TRUE(way.open());
        const auto reopened = wait_channel_opened(browser, from, channel);
        ASSERT_TRUE(reopened) << browser.all_text();
        channel = reopened;
        (void)shoot_at_rest(browser, screen, window, fmt::format("reopen-{}", way.name), from);
        EXPECT_FALSE(browser.wait_for(waiting_200(*channel), 0ms, from))
            << "the recording opened again waits for page 200\n"
            << browser.all_text();
        // Page 200 comes, and the view stays where it is.
        const auto came = browser.wait_for(came_200(*channel), WAIT + UNTIL_200, from);
        ASSERT_TRUE(came) << browser.all_text();
        const std::string came_picture = fmt::format("reopen-{}-200-came", way.name);
        (void)shoot_at_rest(browser, screen, window, came_picture, came->number);
        EXPECT_FALSE(browser.wait_for(in_view("200"), 0ms, from))
            << "page 200 pulled the view to it when it came\n"
            << browser.all_text();
    }

    const std::vector<pid_t> seen = browser.descendants();
    ASSERT_TRUE(screen.close(window));
    expect_clean_end(browser, seen);
}

// On a 1,280 x 800 screen under a window manager, the wall of four pages:
// a press 6 pixels short of the page-size track's right end (on the knob's
// width at the end) gives the largest size, and so page 100 drawn large in
// the page view, with its close button; its green key (F2) steps to page
// 150, drawn large in its place; Escape leaves the page view for the wall.
TEST_F(BrowserRun, ThePageSizeTracksEndDrawsAPageLargeWhoseKeysStep)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P150-Bamboozle.tti");
    SKIP_WITHOUT_PROGRAMS("openbox");
    std::string why_not;
    const auto manager = small_screen_under_openbox(why_not);
    ASSERT_TRUE(manager.has_value()) << why_not;
    const fs::path pages = four_pages();
    const auto picture_of = [&](std::string_view file, std::uint16_t page) {
        const auto stream = brimtal::launcher::read_source((pages / file).native());
        return stream ? run::decoder_picture(*stream, page) : std::nullopt;
    };
    const auto page_100 = picture_of("P100-Index.tti", 0x100);
    const auto page_150 = picture_of("P150-Bamboozle.tti", 0x150);
    ASSERT_TRUE(page_100 && page_150) << "the decoder's engine draws no page 100 or 150";

    auto started = start({ pages.native() }, "size-track-end");
    run::Browser& browser = *started;
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto frame = screen.wait_framed_window(WAIT);
    ASSERT_TRUE(frame.has_value()) << "the window manager did not frame the window\n" << browser.all_text();
    const unsigned long window = screen.client_of(*frame);
    const std::string& name = display->name();
    for (const std::string_view page : { "100", "101", "150", "199" })
        ASSERT_TRUE(browser.wait_for(
            [&](std::string_view l) {
                return interface_line(l) && contains(l, fmt::format(" ms: page {} of channel ", page))
                    && l.ends_with(" added");
            },
            WAIT))
            << browser.all_text();
    const auto wall = shoot_at_rest(browser, screen, window, "size-track-end-wall", 0);
    ASSERT_TRUE(wall.has_value());
    const Rect track = size_track(wall->width, wall->height);
    ASSERT_GT(track.x1 - track.x0, 100) << "no page-size track at " << wall->width << " x " << wall->height;
    const Rect close = close_button(wall->width, wall->height);
    EXPECT_EQ(pixels_of(*wall, WHITE, close), 0u) << "a close button over the wall";

    // The press, and the pointer off the wall.
    std::size_t from = browser.lines().size();
    ASSERT_TRUE(run::click(name, window, static_cast<int>(track.x1) - 6, middle(track.y0, track.y1)));
    ASSERT_TRUE(run::move_pointer(name, window, 60, wall->height - 20));
    EXPECT_TRUE(browser.wait_for(in_view("100"), WAIT, from)) << browser.all_text();
    expect_page_shown(screen, window, *page_100, "size-track-end-100");
    const auto large = shoot_at_rest(browser, screen, window, "size-track-end-100-at-rest", from);
    ASSERT_TRUE(large.has_value());
    EXPECT_GT(pixels_of(*large, WHITE, close), 100u) << "no close button over the page drawn large";

    // Its green key steps.
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "F2" }));
    EXPECT_TRUE(browser.wait_for(in_view("150"), WAIT, from)) << "page 100's green key made no step\n"
                                                              << browser.all_text();
    expect_page_shown(screen, window, *page_150, "size-track-end-150");

    // Escape leaves the page view: no close button, and page 150 no longer
    // where the page view draws its page.
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "Escape" }));
    const auto left = shoot_when(screen, window, "size-track-end-left",
        [&](const run::Shot& s) { return pixels_of(s, WHITE, close) == 0; });
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(pixels_of(*left, WHITE, close), 0u) << "the page view's close button stayed";
    const auto rested = shoot_at_rest(browser, screen, window, "size-track-end-left-at-rest", from);
    ASSERT_TRUE(rested.has_value());
    EXPECT_EQ(pixels_of(*rested, WHITE, close), 0u) << "the page view's close button came back";
    EXPECT_TRUE(run::compare_page(*rested, run::page_view_picture(rested->width, rested->height), *page_150))
        << "page 150 still drawn large";

    const std::vector<pid_t> seen = browser.descendants();
    ASSERT_TRUE(screen.close(window));
    expect_clean_end(browser, seen);
}

} // namespace browser_run_zoom_and_reopen_test
