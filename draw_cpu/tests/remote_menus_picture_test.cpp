// The remote control, the phone keyboard card and the in-window menus drawn
// by the painter in a whole 1,440 x 900 window without bookmarks bar,
// checked at a few pixels and compared with the reference pictures in
// pictures/ (a picture that differs is written beside the test's output with
// a difference picture), and the remote over a real page of the Teefax
// mirror.
#include "brimtal_base/testing/testdata.hpp"
#include "draw_cpu/painter.hpp"
#include "draw_cpu/testing/teefax_pages.hpp"
#include "draw_cpu/tests/frame_png.hpp"
#include "draw_cpu/tests/golden_png.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/frame.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace remote_menus_picture_test {

namespace {

using draw_cpu::Painter;
using interface_core::browser::Browser;
using interface_core::browser::PageControls;
using interface_core::browser::PhoneState;
using interface_core::geometry::Point;
using interface_core::geometry::Rect;
namespace remote = interface_core::browser::remote;

std::uint32_t pixel(const Painter& painter, int x, int y)
{
    return painter.frame[static_cast<std::size_t>(y) * painter.width + static_cast<std::size_t>(x)] & 0xFFFFFF;
}

void draw(Painter& painter, Browser& browser, std::uint64_t now)
{
    painter.begin(1440, 900, 1.0);
    interface_core::browser::draw::draw_browser(browser, painter, now, 1440, 900);
    browser.outputs.clear();
    painter.render();
}

void expect_like_reference(Painter& painter, const std::string& name)
{
    const std::string mismatch = draw_cpu::testing::compare_with_reference(painter, name);
    EXPECT_TRUE(mismatch.empty()) << mismatch;
}

// A 21-module code as the core sends it: its size, then the modules' bits.
interface_core::browser::phone::QrCode code_21()
{
    interface_core::browser::phone::QrCode code { 21, {} };
    for (int i = 0; i < 56; ++i)
        code.modules.push_back(static_cast<std::uint8_t>(i * 37 % 251));
    return code;
}

TEST(RemoteMenusPicture, DockedRemoteAndPhoneCard)
{
    Painter painter;
    Browser browser = Browser::create(true, 0);
    browser.bookmarks_bar.bar_shown = false;
    browser.toggle_remote(1000);
    browser.phone_keyboard.phone = PhoneState { 4, 2, code_21(), "1234" };
    browser.phone_keyboard.phone_panel_open = true;
    draw(painter, browser, 1300);
    expect_like_reference(painter, "remote_docked_phone_pin");
    EXPECT_EQ(pixel(painter, 1213, 454), 0xFF2222U); // the red key's frame
    EXPECT_EQ(pixel(painter, 1235, 454), 0x0C0C10U); // no red link: dark inside
    EXPECT_EQ(pixel(painter, 1188, 475), 0x0C0C10U); // the handle
    const auto card = browser.overlays.phone_close;
    EXPECT_EQ(card.x1,
        browser.wall_map.wall.area.x0 + (browser.wall_map.wall.area.x1 - browser.wall_map.wall.area.x0) / 2
            + 230 - 20);
}

TEST(RemoteMenusPicture, PhoneCardPreparingAndMainMenu)
{
    Painter painter;
    Browser browser = Browser::create(true, 0);
    browser.bookmarks_bar.bar_shown = false;
    browser.phone_keyboard.phone_panel_open = true;
    draw(painter, browser, 1000);
    // The card (734, 219, 1194, 779) centred on the page area of a window
    // without remote, the pages overview strip hidden.
    EXPECT_EQ(browser.overlays.phone_close, (interface_core::geometry::Rect { 1142, 239, 1174, 271 }));
    EXPECT_EQ(pixel(painter, 734, 500), 0x3A3C42U);
    EXPECT_EQ(pixel(painter, 820, 300), 0x0C0C10U);
    expect_like_reference(painter, "remote_closed_phone_preparing");
    browser.phone_keyboard.phone_panel_open = false;

    browser.menus.menu_open = true;
    browser.pointer = interface_core::geometry::Point { 1300, 170 };
    draw(painter, browser, 1100);
    expect_like_reference(painter, "main_menu_ctrl");
    EXPECT_EQ(pixel(painter, 1140, 160), 0x1A3CFFU);
    EXPECT_EQ(pixel(painter, 1140, 110), 0x000000U);
}

TEST(RemoteMenusPicture, FloatingRemoteWithTheCodeThenFinished)
{
    Painter painter;
    Browser browser = Browser::create(true, 0);
    browser.bookmarks_bar.bar_shown = false;
    browser.set_remote_place({ 20, 150, interface_core::browser::remote::Mode::Floating }, 1000);
    browser.phone_keyboard.phone = PhoneState { 1, 0, code_21(), std::nullopt };
    browser.phone_keyboard.phone_panel_open = true;
    draw(painter, browser, 1300);
    EXPECT_EQ(browser.remote.remote_regions.panel.x0, 20);
    EXPECT_NE(browser.overlays.phone_finish, Rect {});
    expect_like_reference(painter, "remote_floating_phone_code");

    browser.phone_keyboard.phone = PhoneState { 6, 0, std::nullopt, std::nullopt };
    draw(painter, browser, 1400);
    EXPECT_EQ(browser.overlays.phone_finish, Rect {});
    expect_like_reference(painter, "phone_finished");
}

TEST(RemoteMenusPicture, CommandFormMenuStepListAndSuggestions)
{
    Painter painter;
    Browser browser = Browser::create(false, 0);
    browser.bookmarks_bar.bar_shown = false;
    browser.menus.menu_open = true;
    browser.pointer = Point { 1300, 400 };
    draw(painter, browser, 1000);
    EXPECT_EQ(pixel(painter, 1140, 400), 0x1A3CFFU);
    expect_like_reference(painter, "main_menu_cmd");

    browser.menus.menu_open = false;
    namespace menu = interface_core::browser::menu;
    browser.menus.step_list = menu::StepList { false,
        { menu::StepRow { 1, 0x100, "Index", "" }, menu::StepRow { 2, 0x1A0, "News", "" },
            menu::StepRow { 3, 0, "teletext.example.org", "https://teletext.example.org/" } },
        {} };
    browser.pointer = Point { 100, 140 };
    draw(painter, browser, 1100);
    expect_like_reference(painter, "step_list");

    browser.menus.step_list.reset();
    browser.start_editing();
    interface_core::browser::Suggestions answer;
    // Even rows are bookmarks with a star; the last has no title.
    for (std::uint32_t i = 0; i < 6; ++i)
        answer.rows.push_back({ 100 + i, "teletext://teefax/" + std::to_string(100 + 10 * i),
            i == 5 ? "" : "Teefax page " + std::to_string(100 + 10 * i), i % 2 == 0 });
    browser.suggestions = answer;
    browser.address_field.suggestion_chosen = true;
    browser.address_field.suggestion_index = 1;
    browser.pointer = Point { 400, 86 + 30 * 3 + 10 };
    draw(painter, browser, 1200);
    ASSERT_EQ(browser.regions.suggestion_rows.size(), 6U);
    const auto address = browser.regions.address;
    const int star_x = static_cast<int>(address.x0) + 19;
    const int first_middle = static_cast<int>(address.y1) + 1 + 15;
    EXPECT_EQ(pixel(painter, star_x, first_middle), 0xFFC800U); // a bookmark's star
    EXPECT_EQ(pixel(painter, star_x, first_middle + 30), 0x1A3CFFU); // the chosen row, no star
    EXPECT_EQ(pixel(painter, star_x, first_middle + 60), 0xFFC800U);
    EXPECT_EQ(pixel(painter, star_x, first_middle + 90), 0x24262BU); // hovered, no star
    expect_like_reference(painter, "suggestions");
}

// What the core sends for the Teefax index page: its eight sub-pages and,
// from the page file's link line, the Fastext keys that have a page (red,
// green, yellow, cyan, then the index link as the fifth).
std::optional<PageControls> teefax_index_controls()
{
    std::ifstream file(draw_cpu::testing::TEEFAX_PAGES + "P100-Index.tti");
    if (!file) return std::nullopt;
    PageControls controls { 0x100, 0, std::nullopt, 0, 0, 0 };
    std::string links;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("SC,")) ++controls.subpage_count;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("FL,")) links = line.substr(3);
    }
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t comma; (comma = links.find(',', at)) != std::string::npos; at = comma + 1)
        fields.push_back(links.substr(at, comma - at));
    fields.push_back(links.substr(at));
    if (fields.size() != 6) return std::nullopt;
    // 8FF is no page: the key has no link.
    const auto linked = [](const std::string& page) { return page.size() == 3 && page != "8ff" && page != "8FF"; };
    for (std::uint8_t key = 0; key < 4; ++key)
        if (linked(fields[key])) controls.fastext_keys |= static_cast<std::uint8_t>(1U << key);
    if (linked(fields[5])) controls.fastext_keys |= 1U << 4;
    return controls;
}

TEST(RemoteMenusPicture, TheTeefaxIndexLightsTheKeysIndexAndTheStepper)
{
    Painter painter;
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    auto held = draw_cpu::testing::load_teefax(painter, 3, 1);
    const auto controls = teefax_index_controls();
    ASSERT_TRUE(held && !held->pages.empty() && controls)
        << "cannot render or read " << draw_cpu::testing::TEEFAX_PAGES << "P100-Index.tti";
    EXPECT_EQ(controls->subpage_count, 8);
    EXPECT_EQ(controls->fastext_keys, 0b11111);

    Browser browser = Browser::create(true, 0);
    browser.bookmarks_bar.bar_shown = false;
    browser.set_channel(std::move(held->channel));
    browser.tab_strip.tabs = { { 0, 3, 0, "Teefax", "teefax" } };
    browser.strip.address = "teefax";
    draw(painter, browser, 0);
    browser.show(3, 0x100, 0);
    browser.page_controls.controls = controls;
    browser.toggle_remote(1000);
    draw(painter, browser, 10'000);
    ASSERT_EQ(browser.wall_map.wall.zoomed_page(), (interface_core::canvas::PageKey { 3, 0x100 }));
    expect_like_reference(painter, "remote_teefax_index");

    // The four keys filled with their colours, "Index" and "8 ↻" in white.
    namespace remote = interface_core::browser::remote;
    // Pixels of a label near white (the dimmed labels are 0x5C6068).
    const auto white_in = [&](Rect r) {
        int white = 0;
        for (int y = static_cast<int>(r.y0) + 3; y < static_cast<int>(r.y1) - 3; ++y)
            for (int x = static_cast<int>(r.x0) + 3; x < static_cast<int>(r.x1) - 3; ++x)
                white += (pixel(painter, x, y) & 0xC0C0C0U) == 0xC0C0C0U;
        return white;
    };
    const std::uint32_t colours[] = { 0xFF2222, 0x22E822, 0xFFF022, 0x22F0FF };
    int keys = 0;
    for (const remote::Button& b : browser.remote.remote_regions.buttons) {
        const int cx = static_cast<int>((b.rect.x0 + b.rect.x1) / 2);
        const int cy = static_cast<int>((b.rect.y0 + b.rect.y1) / 2);
        if (b.kind == remote::ButtonKind::PageControl && b.control == 0 && b.detail < 4) {
            EXPECT_EQ(pixel(painter, cx, cy), colours[b.detail]) << int { b.detail };
            ++keys;
        }
        if (b.kind == remote::ButtonKind::PageControl && b.control == 0 && b.detail == 4) {
            EXPECT_GT(white_in(b.rect), 20) << "Index";
        }
        if (b.kind == remote::ButtonKind::Latest) {
            EXPECT_GT(white_in(b.rect), 20) << "8 ↻";
        }
    }
    EXPECT_EQ(keys, 4);
}

} // namespace

} // namespace remote_menus_picture_test
