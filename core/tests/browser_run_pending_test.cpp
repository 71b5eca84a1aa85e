// Pages still to come, as a user meets them in the window: a Fastext key to
// a page that has not arrived yet is a step at once, the view says that the
// page is awaited, and the page shows the moment it arrives; once the
// recording has been read to its end, a key to a page it lacks makes no
// step, and a wait still open says that the page is not in the channel.
#include "brimtal_core/packet/packet.hpp"
#include "brimtal_formats/detect/automatic.hpp"
#include "brimtal_formats/item.hpp"
#include "core/launcher/source.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/browser_run_support.hpp"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace browser_run_pending_test {

namespace {

using browser_run_test::BrowserRun;
using browser_run_test::contains;
using browser_run_test::pixels_of;
using browser_run_test::WAIT;
namespace fs = std::filesystem;
namespace run = browser_run;
using namespace std::chrono_literals;

// The rate the core feeds a recording of bare packets: 2,688 bytes a 200 ms
// tick.
constexpr std::size_t BYTES_PER_SECOND = 5 * 2688;

std::vector<std::uint8_t> file_bytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// The packets a broadcaster sends for every page of a page file, as the
// decoder reads the file.
void append_packets(std::vector<std::uint8_t>& stream, const fs::path& file)
{
    const std::vector<std::uint8_t> bytes = file_bytes(file);
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        if (const auto* packet = std::get_if<brimtal_formats::item::Item::Packet>(&item.value))
            stream.insert(stream.end(), packet->packet.bytes.begin(), packet->packet.bytes.end());
    };
    brimtal_formats::detect::AutoReader reader(
        { .format = static_cast<std::uint8_t>(brimtal_formats::detect::Format::Tti), .encode_pages = true });
    reader.feed(std::span<const std::uint8_t>(bytes), sink);
    reader.finish(sink);
}

// A T42 recording of the Teefax service as a broadcast would carry it:
// page 100 first, then the service's other pages (101 first, whose cyan key
// leads to 199) round and round for `before` seconds at the local rate, then page
// 199 (whose green key leads to 198 and cyan key to 150), then the others
// for `after` seconds more. Pages 150, 198 and 200 are not in it, nor those
// `lacking` names (three digits each).
std::vector<std::uint8_t> teefax_recording(
    std::chrono::seconds before, std::chrono::seconds after, const std::set<std::string>& lacking = {})
{
    const fs::path folder = brimtal_base::testing::testdata_path("tti/teefax-mirror");
    std::vector<fs::path> others;
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (!name.ends_with(".tti")) continue;
        const std::string number = name.substr(1, 3);
        if (number == "100" || number == "150" || number == "198" || number == "199" || number == "200") continue;
        if (lacking.contains(number)) continue;
        others.push_back(item.path());
    }
    std::ranges::sort(others);
    std::vector<std::uint8_t> stream;
    append_packets(stream, folder / "P100-Index.tti");
    std::size_t next = 0;
    const auto carousel = [&](std::chrono::seconds span) {
        const std::size_t until = stream.size() + static_cast<std::size_t>(span.count()) * BYTES_PER_SECOND;
        while (stream.size() < until)
            append_packets(stream, others[next++ % others.size()]);
    };
    carousel(before);
    append_packets(stream, folder / "P199.tti");
    carousel(after);
    return stream;
}

bool interface_line(std::string_view l)
{
    return l.starts_with("brimtal-interface: at ");
}

// The middle of the page view, where the card of a page on its way lies.
interface_core::geometry::Rect card_area(const run::Shot& shot)
{
    const auto view = run::page_view_picture(shot.width, shot.height);
    const double cy = (view.y0 + view.y1) / 2;
    return { view.x0, cy - 40, view.x1, cy + 40 };
}

// The card's body colour (0x0C0C10), and the white of its words.
constexpr std::uint32_t CARD = 0x0C0C10;
constexpr std::uint32_t WHITE = 0xFFFFFF;
// The side list's chosen row.
constexpr std::uint32_t SHOWN_BLUE = 0x1A3CFF;

// The pixels of the Back and Forward buttons.
std::vector<std::uint32_t> step_buttons(const run::Shot& shot)
{
    std::vector<std::uint32_t> pixels;
    for (const bool forward : { false, true }) {
        const auto r = run::step_button(shot.width, shot.height, forward);
        for (int y = static_cast<int>(r.y0); y < static_cast<int>(r.y1); ++y)
            for (int x = static_cast<int>(r.x0); x < static_cast<int>(r.x1); ++x)
                pixels.push_back(shot.at(x, y));
    }
    return pixels;
}

// A line of the interface that holds the text.
auto line_with(std::string text)
{
    return [text = std::move(text)](std::string_view l) { return interface_line(l) && contains(l, text); };
}

// The interface's line of the pages in view when the page alone is.
auto in_view(std::string_view page)
{
    return [wanted = "pages in view: " + std::string(page)](std::string_view l) {
        return interface_line(l) && l.ends_with(wanted);
    };
}

bool added_199(std::string_view l)
{
    return interface_line(l) && contains(l, "page 199 of channel") && l.ends_with(" added");
}

// The Teefax recording of teefax_recording written to the file, and the
// decoder's picture of its page 199 as the launcher reads the file back;
// none when the decoder's engine draws no page 199, or draws one of the
// pages the recording must lack.
std::optional<run::PagePicture> write_teefax(const fs::path& file, std::chrono::seconds before,
    std::initializer_list<std::uint16_t> lacking, const std::set<std::string>& left_out = {},
    std::chrono::seconds after = 8s)
{
    const std::vector<std::uint8_t> bytes = teefax_recording(before, after, left_out);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto stream = brimtal::launcher::read_source(file.native());
    if (!stream) return std::nullopt;
    for (const std::uint16_t page : lacking)
        if (run::decoder_picture(*stream, page)) return std::nullopt;
    return run::decoder_picture(*stream, 0x199);
}

// Page 100 drawn large by a press, then page 101 typed there; the pointer
// leaves the page. The line before the number was typed, or none when a
// step failed. It returns once page 101's own picture has come to the
// window, as a user sees it: the page's keys are not its keys before that,
// for the core learns the page's links with its picture (a key pressed
// between the two, on a loaded machine, followed no link).
std::optional<std::size_t> open_101(run::Browser& browser, const std::string& display, unsigned long window)
{
    if (!run::click(display, window, 700, 300) || !run::move_pointer(display, window, 60, 860)) return std::nullopt;
    if (!browser.wait_for(in_view("100"), WAIT)) return std::nullopt;
    const std::size_t from = browser.lines().size();
    if (!run::type_keys(display, window, { "1", "0", "1" })) return std::nullopt;
    const auto shown = browser.wait_for(in_view("101"), WAIT, from);
    if (!shown) return std::nullopt;
    const auto picture = [](std::string_view l) {
        return interface_line(l) && contains(l, " ms: frame ") && contains(l, " of page 101 of channel ");
    };
    if (!browser.wait_for(picture, WAIT, shown->number + 1)) return std::nullopt;
    return from;
}

} // namespace

// On a Teefax recording fed at its pace: page 101 opened early, its cyan
// key steps to page 199 at once, before 199 has come; the view says that it
// waits, and page 199 shows the moment it arrives with no further key. Its
// cyan key to page 150, which the recording lacks, waits too, until the
// recording's end, when the view says that the page is not in the channel.
// Then its green key to page 198 makes no step at all, and says so.
TEST_F(BrowserRun, AKeyToAPageStillToComeWaitsForItAndAfterTheEndMakesNoStep)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P199.tti");
    // Page 199 comes some 15 s into the recording (more in a sanitizer
    // build, whose window starts slower), the end some to_end after it.
    const std::chrono::seconds before = brimtal_base::testing::SANITIZED ? 45s : 15s;
    // The key to page 150 is pressed once page 199 shows, before the end:
    // on two loaded processors a sanitized run's pages were seen to reach
    // the window 15 s behind the recording's pace.
    const std::chrono::seconds to_end = brimtal_base::testing::SANITIZED ? 30s : 15s;
    const fs::path recording = root / "teefax.t42";
    const auto page_199 = write_teefax(recording, before, { 0x150, 0x198, 0x200 }, {}, to_end);
    ASSERT_TRUE(page_199.has_value()) << "no page 199, or a page the recording lacks, in the decoder's engine";

    Opened opened = open_recording(recording, "pending");
    ASSERT_NE(opened.window, 0u) << opened.browser->all_text();
    run::Browser& browser = *opened.browser;
    run::Screen& screen = *opened.screen;
    const unsigned long window = opened.window;
    const std::string& name = display->name();

    const auto on_101 = open_101(browser, name, window);
    ASSERT_TRUE(on_101) << browser.all_text();
    std::size_t from = *on_101;
    const auto before_key = shoot_at_rest(browser, screen, window, "pending-101", from);
    ASSERT_TRUE(before_key.has_value());

    // The cyan key: a step at once, and the view waits for page 199.
    from = browser.lines().size();
    ASSERT_FALSE(browser.wait_for(added_199, 0ms))
        << "page 199 came before its key was pressed: the recording is too short for this machine";
    ASSERT_TRUE(run::type_keys(name, window, { "F4" }));
    const auto waiting = browser.wait_for(line_with("waiting for page 199 of channel"), WAIT, from);
    ASSERT_TRUE(waiting) << browser.all_text();
    const auto waits = shoot_at_rest(browser, screen, window, "pending-waiting-for-199", after(waiting, from));
    ASSERT_TRUE(waits.has_value());
    EXPECT_GT(pixels_of(*waits, CARD, card_area(*waits)), 2000u) << "no card in the page view";
    EXPECT_GT(pixels_of(*waits, WHITE, card_area(*waits)), 100u) << "no words on the card";
    EXPECT_NE(step_buttons(*waits), step_buttons(*before_key)) << "Back is not possible after the step";
    // It waited: page 199 came only after the key.
    const auto came = browser.wait_for(added_199, WAIT + before, from);
    ASSERT_TRUE(came) << browser.all_text();
    EXPECT_GT(came->number, waiting->number);
    // And shows with no further key.
    expect_page_shown(screen, window, *page_199, "pending-199-came");

    // The cyan key to page 150, which the recording lacks: a wait until
    // the recording's end, when the view says the page will not come.
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "F4" }));
    const auto waiting_150 = browser.wait_for(line_with("waiting for page 150 of channel"), WAIT, from);
    ASSERT_TRUE(waiting_150) << browser.all_text();
    (void)shoot_at_rest(browser, screen, window, "pending-waiting-for-150", after(waiting_150, from));
    const auto ended = browser.wait_for(line_with("page 150 of channel"), WAIT + to_end, after(waiting_150, from));
    ASSERT_TRUE(ended) << browser.all_text();
    EXPECT_TRUE(ended->text.ends_with(" will not come")) << ended->text;
    EXPECT_TRUE(browser.wait_for(
        [](std::string_view l) { return l == "brimtal: Page 150 is not in this channel"; }, WAIT, from))
        << browser.all_text();
    const auto absent = shoot_at_rest(browser, screen, window, "pending-150-not-in-channel", after(ended, from));
    ASSERT_TRUE(absent.has_value());
    EXPECT_GT(pixels_of(*absent, CARD, card_area(*absent)), 2000u) << "no card in the page view";
    EXPECT_GT(pixels_of(*absent, CARD, card_area(*absent)), pixels_of(*waits, CARD, card_area(*waits)) + 2000)
        << "the card did not widen for its longer words";

    // Back to page 199, then its green key to page 198, after the end: no
    // step, the page stays, and the address field says why. The card goes
    // no sooner than the window draws the buttons of the step (page 150's
    // entry lies ahead): page 199 never shows under those the wait had.
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "alt+Left" }));
    expect_page_shown(screen, window, *page_199, "pending-back-to-199");
    const auto stepped = browser.wait_for(line_with("steps shown: back on, forward on"), WAIT, from);
    ASSERT_TRUE(stepped) << browser.all_text();
    const auto card_gone = browser.wait_for(line_with("card gone"), WAIT, from);
    ASSERT_TRUE(card_gone) << browser.all_text();
    EXPECT_GT(card_gone->number, stepped->number) << "page 199 showed under the wait's Back and Forward\n"
                                                  << browser.all_text();
    const auto on_199 = shoot_at_rest(browser, screen, window, "pending-199-again", after(stepped, from));
    ASSERT_TRUE(on_199.has_value());
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "F2" }));
    const std::string notice = "Page 198 is not in this channel";
    EXPECT_TRUE(browser.wait_for([&](std::string_view l) { return l == "brimtal: " + notice; }, WAIT, from))
        << browser.all_text();
    const auto told = wait_notice(browser, notice, from);
    ASSERT_TRUE(told) << browser.all_text();
    const auto refused = shoot_at_rest(browser, screen, window, "pending-198-refused", after(told, from));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(step_buttons(*refused), step_buttons(*on_199)) << "Back or Forward changed";
    EXPECT_EQ(pixels_of(*refused, CARD, card_area(*refused)), pixels_of(*on_199, CARD, card_area(*on_199)));
    EXPECT_FALSE(browser.wait_for(line_with("waiting for page 198"), 0ms, from));
    expect_page_shown(screen, window, *page_199, "pending-still-199");

    const std::vector<pid_t> seen = browser.descendants();
    ASSERT_TRUE(screen.close(window));
    expect_clean_end(browser, seen);
}

// The pages of the magazine that the interface traced as added, from the
// line on.
std::vector<std::uint16_t> pages_added(const run::Browser& browser, std::uint16_t magazine, std::size_t from)
{
    std::set<std::uint16_t> pages;
    const std::vector<run::Line> lines = browser.lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string_view l = lines[i].text;
        const auto at = l.find(" ms: page ");
        if (!interface_line(l) || at == std::string_view::npos || !l.ends_with(" added")) continue;
        const std::string number(l.substr(at + 10, 3));
        const auto page = static_cast<std::uint16_t>(std::stoul(number, nullptr, 16));
        if (page >> 8 == magazine) pages.insert(page);
    }
    return { pages.begin(), pages.end() };
}

// Escape while a page is awaited: on page 101, first, its cyan key waits
// for page 199 and a step away follows (Home, a bookmark, an address typed):
// the wait ends with its step taken back, so Back leads to page 101 again,
// in the recording opened anew, and never to the wait. Then its red key
// waits for page 434, which the recording lacks, then its cyan key for page
// 199 in its place; Escape returns to the wall and the card goes. When page 199
// comes, the wall stays and the page only joins the side list, and at the
// recording's end nothing says that either page is not in the channel;
// the page's row is there to be chosen by its number.
TEST_F(BrowserRun, EscapeEndsAWaitAndThePageWhenItComesOnlyJoinsTheList)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P199.tti");
    // Page 199 comes some 25 s into the recording (more in a sanitizer
    // build), long after the keys; the end some 8 s after it.
    const std::chrono::seconds before = brimtal_base::testing::SANITIZED ? 60s : 25s;
    const fs::path recording = root / "teefax.t42";
    const auto page_199 = write_teefax(recording, before, { 0x434, 0x173 }, { "434", "173" });
    ASSERT_TRUE(page_199.has_value()) << "no page 199, or a page the recording lacks, in the decoder's engine";
    // The service's index, page 100, comes in eight sub-pages: the side
    // list shares its room with their list.
    const std::vector<std::uint16_t> subpaged { 0x100 };

    // A bookmark on the bar: the service's index, a page file alone.
    const fs::path page_100 = page_file();
    fs::create_directories(settings_folder());
    std::ofstream(settings_folder() / "bookmarks.txt")
        << "brimtal-bookmarks 1\nfolder\t1\t0\tBookmarks bar\nfolder\t2\t0\tOther bookmarks\nbookmark\t3\t1\tIndex\t"
        << "file://" << page_100.native() << "\n";

    Opened opened = open_recording(recording, "escape-wait");
    ASSERT_NE(opened.window, 0u) << opened.browser->all_text();
    run::Browser& browser = *opened.browser;
    run::Screen& screen = *opened.screen;
    const unsigned long window = opened.window;
    const std::string& name = display->name();
    const auto not_in_channel = [&](std::string_view page) {
        return count_lines(browser, fmt::format("Page {} is not in this channel", page));
    };
    ASSERT_TRUE(open_101(browser, name, window)) << browser.all_text();

    // A step away from each wait, in turn.
    const auto bar_item = [&] {
        const auto shot = screen.shoot(window);
        if (!shot) return false;
        const auto item = run::bar_bookmark_picture(shot->width, shot->height, "Index");
        return run::click(name, window, static_cast<int>((item.x0 + item.x1) / 2),
                   static_cast<int>((item.y0 + item.y1) / 2))
            && run::move_pointer(name, window, 60, 860) && run::type_keys(name, window, { "ctrl+shift+b" });
    };
    struct StepAway {
        const char* name;
        std::function<bool()> step;
    };
    const std::vector<StepAway> steps_away {
        { "home", [&] { return run::type_keys(name, window, { "alt+Home" }); } },
        { "bookmark",
            [&] {
                const std::size_t at = browser.lines().size();
                return run::type_keys(name, window, { "ctrl+shift+b" })
                    && shoot_at_rest(browser, screen, window, "escape-step-bar", at).has_value() && bar_item();
            } },
        { "address",
            [&] {
                return run::type_keys(name, window, { "ctrl+l" }) && run::type_text(name, window, page_100.native())
                    && run::type_keys(name, window, { "Return" });
            } },
    };
    std::size_t reopened = 0;
    for (const StepAway& away : steps_away) {
        SCOPED_TRACE(away.name);
        ASSERT_FALSE(browser.wait_for(added_199, 0ms, reopened))
            << "page 199 came before its key was pressed: the recording is too short for this machine";
        std::size_t from = browser.lines().size();
        ASSERT_TRUE(run::type_keys(name, window, { "F4" }));
        ASSERT_TRUE(browser.wait_for(line_with("waiting for page 199 of channel"), WAIT, from)) << browser.all_text();
        from = browser.lines().size();
        ASSERT_TRUE(away.step());
        ASSERT_TRUE(browser.wait_for(in_view("100"), WAIT, from)) << browser.all_text();
        const std::size_t stepped = from;
        (void)shoot_at_rest(browser, screen, window, fmt::format("escape-step-{}", away.name), from);
        // Back: the recording again, as a channel opened anew, on page 101.
        reopened = browser.lines().size();
        ASSERT_TRUE(run::type_keys(name, window, { "alt+Left" }));
        const auto shown = browser.wait_for(in_view("101"), WAIT, reopened);
        ASSERT_TRUE(shown) << browser.all_text();
        const auto picture = [](std::string_view l) {
            return interface_line(l) && contains(l, " ms: frame ") && contains(l, " of page 101 of channel ");
        };
        ASSERT_TRUE(browser.wait_for(picture, WAIT, shown->number + 1)) << browser.all_text();
        EXPECT_FALSE(browser.wait_for(line_with("waiting for page 199"), 0ms, stepped))
            << "Back led to the wait left by the step away\n"
            << browser.all_text();
        // Escape: the wall, then page 101 drawn large again by its row.
        from = browser.lines().size();
        ASSERT_TRUE(run::type_keys(name, window, { "Escape" }));
        const auto wall = shoot_at_rest(browser, screen, window, fmt::format("escape-step-{}-wall", away.name), from);
        ASSERT_TRUE(wall.has_value());
        const auto row_101 = run::page_row_picture(
            wall->width, wall->height, std::vector<std::uint16_t> { 0x100, 0x101 }, subpaged, 0x101);
        ASSERT_TRUE(run::click(name, window, static_cast<int>((row_101.x0 + row_101.x1) / 2),
            static_cast<int>((row_101.y0 + row_101.y1) / 2)));
        ASSERT_TRUE(run::move_pointer(name, window, 60, 860));
        from = browser.lines().size();
        ASSERT_TRUE(run::type_keys(name, window, { "Return" }));
        ASSERT_TRUE(browser.wait_for(in_view("101"), WAIT, from)) << browser.all_text();
    }
    ASSERT_FALSE(browser.wait_for(added_199, 0ms, reopened))
        << "page 199 came before its key was pressed: the recording is too short for this machine";

    // The red key waits for page 434, then the cyan key for page 199.
    std::size_t from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "F1" }));
    ASSERT_TRUE(browser.wait_for(line_with("waiting for page 434 of channel"), WAIT, from)) << browser.all_text();
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "F4" }));
    const auto waiting = browser.wait_for(line_with("waiting for page 199 of channel"), WAIT, from);
    ASSERT_TRUE(waiting) << browser.all_text();
    const auto waits = shoot_at_rest(browser, screen, window, "escape-wait-for-199", after(waiting, from));
    ASSERT_TRUE(waits.has_value());
    const std::size_t card_pixels = pixels_of(*waits, CARD, card_area(*waits));
    EXPECT_GT(card_pixels, 2000u) << "no card in the page view";

    // Escape: the wall, with no card, and the core told.
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "Escape" }));
    const auto left = browser.wait_for(line_with("no longer waiting for page 199 of channel"), WAIT, from);
    ASSERT_TRUE(left) << browser.all_text();
    ASSERT_FALSE(browser.wait_for(added_199, 0ms, reopened))
        << "page 199 came before Escape: the recording is too short for this machine";
    const auto wall = shoot_at_rest(browser, screen, window, "escape-wall", after(left, from));
    ASSERT_TRUE(wall.has_value());
    EXPECT_LT(pixels_of(*wall, CARD, card_area(*wall)), card_pixels / 4) << "the card stayed";
    // The wait for page 434 ended with the key that stepped to page 199.
    EXPECT_FALSE(browser.wait_for(line_with("no longer waiting for page 434"), 0ms));

    // Page 199 comes: the wall stays where it was, and nothing draws page
    // 199 large.
    const auto came = browser.wait_for(added_199, WAIT + before, after(left, from));
    ASSERT_TRUE(came) << browser.all_text();
    const auto still_wall = shoot_at_rest(browser, screen, window, "escape-199-came", came->number);
    ASSERT_TRUE(still_wall.has_value());
    EXPECT_TRUE(run::compare_page(*still_wall, run::page_view_picture(still_wall->width, still_wall->height),
        *page_199))
        << "page 199 was drawn large when it came";
    EXPECT_FALSE(browser.wait_for(in_view("199"), 0ms, came->number)) << browser.all_text();
    EXPECT_EQ(pixels_of(*still_wall, CARD, card_area(*still_wall)), pixels_of(*wall, CARD, card_area(*wall)));

    // Page 101 chosen again in the side list and drawn large (Enter); its
    // green key to page 173, which the recording lacks, is told to be not
    // in the channel once the recording has been read to its end.
    const auto row_101 = run::page_row_picture(
        still_wall->width, still_wall->height, std::vector<std::uint16_t> { 0x100, 0x101 }, subpaged, 0x101);
    ASSERT_GT(row_101.y1, row_101.y0);
    ASSERT_TRUE(run::click(name, window, static_cast<int>((row_101.x0 + row_101.x1) / 2),
        static_cast<int>((row_101.y0 + row_101.y1) / 2)));
    ASSERT_TRUE(run::move_pointer(name, window, 60, 860));
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "Return" }));
    ASSERT_TRUE(browser.wait_for(in_view("101"), WAIT, from)) << browser.all_text();
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "F2" }));
    EXPECT_TRUE(browser.wait_for(
        [](std::string_view l) { return l == "brimtal: Page 173 is not in this channel"; }, WAIT + 20s, from))
        << browser.all_text();
    // The recording has been read to its end: nothing was said of the
    // pages left.
    EXPECT_EQ(not_in_channel("199"), 0u) << browser.all_text();
    EXPECT_EQ(not_in_channel("434"), 0u) << browser.all_text();

    // Back on the wall, page 199 typed: its row in the side list, with its
    // title, is chosen and scrolled into view, at the list's foot.
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "Escape" }));
    ASSERT_TRUE(shoot_at_rest(browser, screen, window, "escape-wall-again", from).has_value());
    from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(name, window, { "1", "9", "9" }));
    // Page 199 never came into view, in any of the channels.
    EXPECT_FALSE(browser.wait_for(in_view("199"), 0ms)) << browser.all_text();
    const std::vector<std::uint16_t> listed = pages_added(browser, 1, reopened);
    ASSERT_TRUE(std::ranges::binary_search(listed, std::uint16_t { 0x199 }));
    const auto row_199 = run::page_row_picture(still_wall->width, still_wall->height, listed, subpaged, 0x199);
    ASSERT_GT(row_199.y1, row_199.y0);
    const auto half_row = static_cast<std::size_t>((row_199.x1 - row_199.x0) * (row_199.y1 - row_199.y0) / 2);
    const auto chosen = shoot_at_rest(browser, screen, window, "escape-199-in-the-list", from);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_GT(pixels_of(*chosen, SHOWN_BLUE, row_199), half_row)
        << "page 199's row is not chosen in the list at (" << row_199.x0 << ", " << row_199.y0 << ", "
        << row_199.x1 << ", " << row_199.y1 << ") among " << listed.size() << " pages";
    EXPECT_GT(pixels_of(*chosen, WHITE, row_199), 50u) << "no number or title in the row";

    const std::vector<pid_t> seen = browser.descendants();
    ASSERT_TRUE(screen.close(window));
    expect_clean_end(browser, seen);
}

// Page 102 of the Teefax service leads by its red key to page 104, which
// this page file (the page alone) lacks. While the file is read, the key is
// a step whose page is awaited, and the view says at the file's end that
// it will not come; once the file has been read to its end, the key makes
// no step: the page stays, the address field says why, and Back stays as
// it was.
TEST_F(BrowserRun, AFastextKeyToAPageTheRecordingLacksMakesNoStep)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P102-Changes.tti");
    const fs::path recording = page_file("P102-Changes.tti");
    const auto stream = brimtal::launcher::read_source(recording.native());
    ASSERT_TRUE(stream.has_value());
    const auto page = run::decoder_picture(*stream, 0x102);
    ASSERT_TRUE(page.has_value());
    std::string why_not;
    const auto server = run::SoundServer::start(environment(), pictures / "absent-page-server.log", why_not);

    auto browser = start({ recording.native() }, "absent-page");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    const auto frame_of_102 = [](std::string_view l) {
        return interface_line(l) && contains(l, " of page 102 of channel");
    };
    ASSERT_TRUE(browser->wait_for(frame_of_102, WAIT)) << "page 102 never reached the window\n"
                                                     << browser->all_text();
    // A press on its one tile, amid the wall, zooms it; the pointer then
    // leaves the page.
    const auto wall = shoot(screen, *window, "absent-page-wall");
    ASSERT_TRUE(wall.has_value());
    const auto view = run::page_view_picture(wall->width, wall->height);
    ASSERT_TRUE(run::click(display->name(), *window, static_cast<int>((view.x0 + view.x1) / 2),
        static_cast<int>(view.y0 + 100)));
    ASSERT_TRUE(run::move_pointer(display->name(), *window, 60, 860));
    expect_page_shown(screen, *window, *page, "absent-page-102");
    const auto before = shoot(screen, *window, "absent-page-before");
    ASSERT_TRUE(before.has_value());
    const auto back = run::step_button(before->width, before->height, false);
    const auto button_pixels = [&](const run::Shot& shot) {
        std::vector<std::uint32_t> pixels;
        for (int y = static_cast<int>(back.y0); y < static_cast<int>(back.y1); ++y)
            for (int x = static_cast<int>(back.x0); x < static_cast<int>(back.x1); ++x)
                pixels.push_back(shot.at(x, y));
        return pixels;
    };

    const std::string notice = "Page 104 is not in this channel";
    const auto refused_line = [&](std::string_view l) { return l == "brimtal: " + notice; };
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "F1" }));
    // A file this short is read to its end a moment after it opens: the key
    // came either before that, and waited, or after it.
    const auto answer = browser->wait_for(
        [&](std::string_view l) { return refused_line(l) || contains(l, "waiting for page 104 of channel"); }, WAIT,
        from);
    ASSERT_TRUE(answer) << browser->all_text();
    if (!refused_line(answer->text)) {
        // The wait ends with the file's end: the view says so, and Back
        // leads to page 102 again.
        const auto ended = browser->wait_for(
            [](std::string_view l) {
                return interface_line(l) && contains(l, "page 104 of channel") && l.ends_with(" will not come");
            },
            WAIT, from);
        ASSERT_TRUE(ended) << browser->all_text();
        (void)shoot_at_rest(*browser, screen, *window, "absent-page-not-in-channel", after(ended, from));
        ASSERT_TRUE(run::type_keys(display->name(), *window, { "alt+Left" }));
        expect_page_shown(screen, *window, *page, "absent-page-back-from-wait");
        from = browser->lines().size();
        ASSERT_TRUE(run::type_keys(display->name(), *window, { "F1" }));
        EXPECT_TRUE(browser->wait_for(refused_line, WAIT, from)) << browser->all_text();
    }
    const auto shown = wait_notice(*browser, notice, from);
    ASSERT_TRUE(shown) << browser->all_text();
    const auto told = shoot_at_rest(*browser, screen, *window, "absent-page-red-key", after(shown, from));
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(button_pixels(*told), button_pixels(*before)) << "the Back button changed";
    expect_page_shown(screen, *window, *page, "absent-page-still-102");

    // Nowhere to go back to: no other page comes, and page 102 stays.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "alt+Left" }));
    EXPECT_FALSE(browser->wait_for(
        [](std::string_view l) {
            return interface_line(l) && contains(l, " ms: frame ") && !contains(l, " of page 102 of channel");
        },
        1s, from))
        << browser->all_text();
    expect_page_shown(screen, *window, *page, "absent-page-back");

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

} // namespace browser_run_pending_test
