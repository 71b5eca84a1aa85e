#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/tests/model_support.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace interface_core::browser {
namespace links_test {
namespace {

using model_support::drain;
using model_support::out;
using model_support::pages_in;
using K = Key::Kind;
using interface_types::channel::Channel;
using interface_types::channel::page_index;

// The PointAt outputs only (pointing also reports the area state).
std::vector<Output> drain_pointing(Browser& browser)
{
    std::vector<Output> pointing;
    for (Output& output : drain(browser))
        if (std::holds_alternative<Output::PointAt>(output.value)) pointing.push_back(std::move(output));
    return pointing;
}

// A window of channel 1 with pages 100 to 104 and 200, the page 0x101 drawn
// large over 480 by 500 pixels (one pixel a page pixel), its image at
// version 7 and three links on it.
Browser with_links()
{
    Browser browser = model_support::on_channel_1({ 0, 1, 2, 3, 4, 100 });
    browser.wall_map.wall.max_width = 900;
    browser.wall_map.wall.width = 200;
    browser.wall_map.wall.page_area = wall::PageArea { { 1, 0x101 }, { 0, 0, 480, 500 } };
    browser.frame_version(1, 0x101, 7);
    links::PageLinks links;
    links.version = 7;
    links.runs = { { 0, 0, 1, 2, 3, 4 }, { 1, 0, 2, 10, 0, 5 }, { 0, 0, 1, 20, 30, 3 } };
    links.pages = { 0x100, 0x300 };
    browser.set_links(1, 0x101, std::move(links));
    browser.outputs.clear();
    return browser;
}

TEST(PageLinks, CellTests)
{
    links::PageLinks links;
    links.runs = { { 1, 0, 1, 24, 0, 3 }, { 0, 0, 1, 3, 250, 10 } };
    links.controls = { { 5, 5, 2, 2 }, { 5, 5, 9, 9 } };
    links.areas = { { 0, 0, 0, 4 } }; // no width: no cell
    // A double-height run at row 24 covers row 25 in the test.
    EXPECT_EQ(links.run_at(2, 25), 0u);
    EXPECT_FALSE(links.run_at(3, 24));
    EXPECT_EQ(links.run_at(254, 3), 1u); // the end stops at 255
    EXPECT_FALSE(links.run_at(255, 3));
    EXPECT_EQ(links.control_at(6, 6), (links::Area { 5, 5, 2, 2 }));
    EXPECT_EQ(links.control_at(8, 8), (links::Area { 5, 5, 9, 9 }));
    EXPECT_FALSE(links.control_at(4, 4));
    EXPECT_FALSE(links.in_pointer_area(0, 0));
    // Pointer cells stop at row 24 all the same.
    Browser browser = with_links();
    browser.pointer = geometry::Point { 1, 499.9 };
    EXPECT_EQ(browser.pointer_cell(), (geometry::Point { 0, 24 }));
    browser.pointer = geometry::Point { 1, 500 };
    EXPECT_FALSE(browser.pointer_cell());
}

TEST(PageLinks, Underline)
{
    const links::Run run { 1, 0, 1, 2, 4, 3 };
    EXPECT_EQ(links::underline({ 0, 0, 400, 250 }, run, 2, 2), (geometry::Rect { 40, 39, 70, 40 }));
}

TEST(Links, PointingPushesOnlyOnChange)
{
    Browser browser = with_links();
    browser.pointer = geometry::Point { 3 * 12 + 1, 2 * 20 + 1 }; // column 3, row 2: run 0
    EXPECT_TRUE(browser.update_pointing());
    EXPECT_EQ(drain(browser),
        (std::vector { out(Output::PointAt { 1, { 1, 0x101 }, 7, 3, 2 }),
            out(Output::PagePressed { 0, { 1, 0x101 }, 2, 3, 4, 1 }) }));
    EXPECT_EQ(browser.link_cursor(), 1);
    browser.pointer = geometry::Point { 10, 10 * 20 + 25 }; // row 11, the double-height run 1
    EXPECT_TRUE(browser.update_pointing());
    EXPECT_EQ(browser.link_cursor(), 2);
    drain(browser);
    const std::size_t before = brimtal_base::testing::allocation_count();
    EXPECT_FALSE(browser.update_pointing());
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before, 0u);
    EXPECT_TRUE(browser.outputs.empty());
    // A new image the links do not belong to: nothing is pointed any more.
    browser.frame_version(1, 0x101, 8);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::PointAt {}), out(Output::PagePressed {}) }));
    EXPECT_FALSE(browser.link_cursor());
}

// The core sends an image's links just before the image. Until the image
// comes, the pointer stays on the image shown: the link under it stays
// pointed and lit, and the image then re-points without asking for another
// look. (Letting go at the links made the decoder draw the page unlit, then
// lit again, without end while the pointer rested on a link.)
TEST(Links, LinksAheadOfTheirImageKeepThePointer)
{
    Browser browser = with_links();
    browser.pointer = geometry::Point { 3 * 12 + 1, 2 * 20 + 1 }; // column 3, row 2: run 0
    browser.update_pointing();
    drain(browser);
    links::PageLinks next = browser.links.at({ 1, 0x101 });
    next.version = 8;
    browser.set_links(1, 0x101, next);
    EXPECT_TRUE(browser.outputs.empty());
    EXPECT_EQ(browser.pointing, (Output::PointAt { 1, { 1, 0x101 }, 7, 3, 2 }));
    browser.frame_version(1, 0x101, 8);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::PointAt { 1, { 1, 0x101 }, 8, 3, 2 }) }));
    EXPECT_EQ(browser.link_cursor(), 1);
    // Links of the image shown (decided again) re-point at once.
    next.runs.clear();
    browser.set_links(1, 0x101, next);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::PointAt {}), out(Output::PagePressed {}) }));
}

TEST(Links, PressAndAreaState)
{
    Browser browser = with_links();
    browser.pointer = geometry::Point { 37, 41 };
    browser.links_pressed(0);
    const Output::PagePressed pressed { 1, { 1, 0x101 }, 2, 3, 4, 1 };
    EXPECT_EQ(browser.outputs.back(), out(pressed));
    drain(browser);
    browser.pointer = geometry::Point { 1, 201 }; // another run
    browser.update_area();
    EXPECT_EQ(drain(browser), (std::vector { out(Output::PagePressed { 0, { 1, 0x101 }, 10, 0, 5, 2 }) }));
    browser.pointer = geometry::Point { 470, 5 }; // no run
    browser.update_area();
    EXPECT_EQ(drain(browser), (std::vector { out(Output::PagePressed {}) }));
    browser.update_area();
    EXPECT_TRUE(browser.outputs.empty());
}

TEST(Links, TabFocusesRunsAndEnterFollows)
{
    Browser browser = with_links();
    for (const std::size_t expected : { 0u, 1u, 2u, 0u }) {
        EXPECT_TRUE(browser.key(Key::of(K::Tab), 0, 0));
        EXPECT_EQ(browser.focus_index, expected);
    }
    EXPECT_EQ(browser.pointing, (Output::PointAt { 1, { 1, 0x101 }, 7, 3, 2 }));
    EXPECT_EQ(drain_pointing(browser).size(), 4u);
    EXPECT_TRUE(browser.key(Key::of(K::Enter), 0, 0));
    EXPECT_FALSE(browser.key(Key::of(K::Enter), REPEAT, 0));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::FollowLink { { 1, 0x101 }, 7, 2 * 256 + 3 }) }));
    EXPECT_TRUE(browser.key(Key::of(K::Escape), 0, 0));
    EXPECT_FALSE(browser.link_focus);

    Browser other = with_links();
    EXPECT_TRUE(other.key(Key::of(K::Tab), SHIFT, 0));
    EXPECT_EQ(other.focus_index, 2u);
    // A run under the pointer ends the keyboard focus.
    other.pointer = geometry::Point { 1, 201 };
    other.update_pointing();
    EXPECT_FALSE(other.link_focus);
}

TEST(Prompts, EnterAcceptsOnlyAfterTheGuardAndNeverOnARepeat)
{
    Browser browser = with_links();
    browser.set_prompt(Prompt { 9, "Buy?", 0 }, 1000);
    EXPECT_TRUE(browser.key(Key::of(K::Enter), 0, 1600));
    EXPECT_TRUE(browser.outputs.empty()); // no choice made yet
    EXPECT_TRUE(browser.key(Key::of(K::Tab), 0, 1000));
    EXPECT_EQ(browser.prompt_choice, 0);
    EXPECT_TRUE(browser.key(Key::of(K::Enter), 0, 1499));
    EXPECT_TRUE(browser.key(Key::of(K::Enter), REPEAT, 1600));
    EXPECT_TRUE(browser.key(Key::of(K::Enter), 0, 999)); // a time before the prompt
    EXPECT_TRUE(browser.outputs.empty());
    EXPECT_TRUE(browser.key(Key::of(K::Enter), 0, 1500));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::PromptAccept { 9 }) }));
    EXPECT_TRUE(browser.key(Key::of(K::Tab), 0, 1500));
    EXPECT_TRUE(browser.key(Key::of(K::Enter), 0, 1500));
    EXPECT_TRUE(browser.key(Key::of(K::Escape), 0, 1500));
    EXPECT_EQ(
        drain(browser), (std::vector { out(Output::PromptRefuse { 9 }), out(Output::PromptRefuse { 9 }) }));
    EXPECT_FALSE(prompt_key(browser, Key::typed("x"), 0, 1500));
    browser.set_prompt(std::nullopt, 2000);
    EXPECT_FALSE(browser.prompt);
}

TEST(Links, TypedNumbersOpenLinkTargetsAndAliases)
{
    Browser browser = with_links();
    for (const char* digit : { "1", "0", "0" })
        browser.key(Key::typed(digit), 0, 0);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::OpenPage { 0x100, 1, { 1, 0x101 }, 7 }) }));
    EXPECT_FALSE(browser.page_list.selected);
    // An alias of the current channel opens too; links of another image do not count.
    browser.set_aliases(1, { 0x555 });
    for (const char* digit : { "5", "5", "5" })
        browser.key(Key::typed(digit), 0, 0);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::OpenPage { 0x555, 1, { 1, 0x101 }, 7 }) }));
    browser.frame_version(1, 0x101, 8);
    drain(browser);
    for (const char* digit : { "5", "5", "5" })
        browser.key(Key::typed(digit), 0, 0);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::OpenPage { 0x555, 0, { 1, 0x101 }, 0 }) }));
    for (const char* digit : { "3", "0", "0" })
        browser.key(Key::typed(digit), 0, 0);
    EXPECT_TRUE(browser.outputs.empty()); // a target of the old image only
    // Aliases of another channel do not count: 200 exists and is selected.
    browser.set_aliases(2, { 0x200 });
    for (const char* digit : { "2", "0", "0" })
        browser.key(Key::typed(digit), 0, 0);
    EXPECT_TRUE(browser.outputs.empty());
    EXPECT_EQ(browser.page_list.selected, 100u);
    EXPECT_EQ(browser.page_list.list_bank, 1);

    // From the wall, with no page drawn large, an alias still opens through
    // the core, naming no page; a link target of the page left is chosen on
    // the wall.
    browser.set_aliases(1, { 0x555 });
    browser.wall_map.wall.page_area.reset();
    for (const char* digit : { "5", "5", "5" })
        browser.key(Key::typed(digit), 0, 0);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::OpenPage { 0x555, 0, {}, 0 }) }));
    browser.frame_version(1, 0x101, 7);
    drain(browser);
    for (const char* digit : { "1", "0", "0" })
        browser.key(Key::typed(digit), 0, 0);
    EXPECT_TRUE(browser.outputs.empty());
    EXPECT_EQ(browser.page_list.selected, 0u);
}

TEST(Selection, MovingAndChangingMagazine)
{
    Browser browser = with_links();
    browser.regions.page_list = { 0, 0, 100, 54 }; // two rows
    browser.move_selection(true, 0);
    EXPECT_EQ(browser.page_list.selected, 0u);
    for (int i = 0; i < 6; ++i)
        browser.key(Key::of(K::Down), 0, 0);
    EXPECT_EQ(browser.page_list.selected, 4u);
    EXPECT_EQ(browser.page_list.list_scroll, 3 * 27.0);
    browser.key(Key::of(K::Up), 0, 0);
    EXPECT_EQ(browser.page_list.selected, 3u);
    EXPECT_EQ(browser.wall_map.wall.reveal, (PageKey { 1, 0x103 }));
    // Zoomed, Up and Down step the zoomed page and the selection follows.
    browser.wall_map.wall.pages = { { 1, 0x102 }, { 1, 0x103 }, { 1, 0x104 } };
    browser.key(Key::of(K::Enter), 0, 0); // nothing: the list has no keyboard
    browser.wall_map.wall.zoom(1, 0x103, 0);
    browser.key(Key::of(K::Up), 0, 0);
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 1, 0x102 }));
    EXPECT_EQ(browser.page_list.selected, 2u);
    // Choosing a page of another magazine returns the wall to the grid.
    browser.page_list.list_scroll = 40;
    browser.wall_map.wall.scroll = 300;
    browser.select_slot(100);
    EXPECT_EQ(browser.page_list.list_scroll, 0.0);
    EXPECT_EQ(browser.wall_map.wall.scroll, 0.0);
    EXPECT_FALSE(browser.wall_map.wall.zoomed);
    EXPECT_EQ(browser.bank_pages(), (std::vector<std::size_t> { 100 }));
    EXPECT_EQ(browser.opened(), (PageKey { 1, 0x200 }));
    // Left and Right step the width; Escape with the menu open only closes it.
    browser.wall_map.wall.zoom(1, 0x200, 0);
    browser.menus.menu_open = true;
    EXPECT_TRUE(browser.key(Key::of(K::Escape), 0, 0));
    EXPECT_TRUE(browser.wall_map.wall.zoomed);
    EXPECT_TRUE(browser.key(Key::of(K::Escape), 0, 0));
    EXPECT_FALSE(browser.wall_map.wall.zoomed);
    const float width = browser.wall_map.wall.width;
    EXPECT_TRUE(browser.key(Key::of(K::Right), 0, 0));
    EXPECT_FLOAT_EQ(browser.wall_map.wall.width, width * std::exp2(0.125F));
}

TEST(Show, ZoomsAtOnceOrWhenThePageArrives)
{
    Browser browser = with_links();
    browser.show(2, 0x102, 0); // another channel
    EXPECT_FALSE(browser.pending_show);
    browser.show(1, 0x102, 0);
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 1, 0x102 }));
    EXPECT_EQ(browser.page_list.selected, 2u);
    browser.show(1, 0x350, 0);
    EXPECT_EQ(browser.pending_show, (PageKey { 1, 0x350 }));
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 1, 0x102 }));
    browser.add_page(1, 0x350, "late", 10);
    EXPECT_FALSE(browser.pending_show);
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 1, 0x350 }));
    EXPECT_EQ(browser.page_list.list_bank, 2);
}

TEST(Subpages, ListsPerChannel)
{
    Browser browser = with_links();
    const std::vector<SubpageRow> rows { { 1, "one" }, { 2, "two" } };
    browser.set_subpages(1, 0x102, rows);
    EXPECT_EQ(*browser.subpages_of(2), rows);
    EXPECT_TRUE(browser.magazine_has_subpages());
    browser.set_subpages(1, 0x102, { { 1, "one" } });
    EXPECT_FALSE(browser.subpages_of(2));
    browser.set_subpages(1, 0x10A, rows); // not a decimal page
    EXPECT_FALSE(browser.magazine_has_subpages());
    browser.set_subpages(2, 0x103, rows); // another channel's lists are not shown
    EXPECT_FALSE(browser.subpages_of(3));
    EXPECT_EQ(browser.split_at({ 0, 10, 100, 160 }), (Split { 91, 81 }));
    EXPECT_EQ(browser.split_at({ 0, 0, 100, 1000 }), (Split { 600, 600 }));
}

TEST(Star, MessagesKeysAndDone)
{
    Browser browser = with_links();
    browser.set_star(StarMessage { true, "Ceefax", 2, { { 1, 0, "Bar" }, { 2, 0, "News" } }, false });
    EXPECT_TRUE(browser.star.star_open);
    EXPECT_EQ(browser.star.star_name.selection(), (std::pair<std::size_t, std::size_t> { 0, 6 }));
    browser.star.star_name_focus = true;
    EXPECT_TRUE(browser.key(Key::typed("  My TV  "), 0, 0));
    // An open message while the name is being typed keeps the typing.
    browser.set_star(StarMessage { true, "Other", 1, {}, false });
    EXPECT_EQ(browser.star.star_name.text, "  My TV  ");
    EXPECT_EQ(browser.star.star_folder, 1u);
    EXPECT_EQ(browser.focused_editor(), &browser.star.star_name);
    EXPECT_TRUE(browser.key(Key::of(K::Escape), 0, 0));
    EXPECT_EQ(drain(browser),
        (std::vector { out(Output::Editing { false }),
            out(Output::StarRequest { { output::StarRequest::Save { "My TV", 1 } } }),
            out(Output::StarRequest { { output::StarRequest::Done {} } }) }));
    EXPECT_FALSE(browser.star.star_open);
    // Without the name field's keyboard only Enter and Escape close it.
    browser.set_star(StarMessage { true, "Ceefax", 3, {}, false });
    EXPECT_FALSE(browser.star_key(Key::of(K::Down), 0));
    browser.close_panels();
    EXPECT_EQ(drain(browser).size(), 2u);
    EXPECT_FALSE(browser.star.star_open);
    // A closing message takes the keyboard from a focused name.
    browser.set_star(StarMessage { true, "Ceefax", 3, {}, false });
    browser.star.star_name_focus = true;
    browser.star.star_folder_list = true;
    browser.set_star(StarMessage { false, "Ceefax", 3, {}, false });
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Editing { false }) }));
    EXPECT_FALSE(browser.star.star_folder_list);
}

TEST(RealData, TeefaxPagesFillTheMagazinesInOrder)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/");
    const std::filesystem::path folder = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/teefax-mirror/";
    const std::set<std::uint16_t> pages = pages_in(folder);
    Browser browser = Browser::create(true, 0);
    std::array<std::size_t, 8> per_bank {};
    std::size_t decimal = 0;
    for (const std::uint16_t page : pages) {
        browser.add_page(0, page, "title", 0);
        if (const auto slot = page_index(page)) {
            ++decimal;
            ++per_bank[*slot / 100];
        }
    }
    ASSERT_GT(decimal, 50u);
    ASSERT_LT(decimal, pages.size()); // the recording holds hexadecimal pages too
    EXPECT_EQ(browser.channel.counts(), (Channel::Counts { decimal, decimal }));
    for (std::size_t bank = 0; bank < 8; ++bank) {
        EXPECT_EQ(browser.channel.bank_count(bank), per_bank[bank]);
        if (per_bank[bank] == 0) continue;
        browser.select_slot(bank * 100 + 99);
        browser.page_list.selected.reset();
        std::vector<std::uint16_t> walked;
        for (std::size_t i = 0; i < per_bank[bank] + 2; ++i) {
            browser.key(Key::of(K::Down), 0, 0);
            const std::uint16_t page = interface_types::channel::page_number(
                static_cast<std::uint16_t>(*browser.page_list.selected));
            if (walked.empty() || walked.back() != page) walked.push_back(page);
        }
        std::vector<std::uint16_t> expected;
        for (const std::uint16_t page : pages)
            if (page_index(page) && *page_index(page) / 100 == bank) expected.push_back(page);
        EXPECT_EQ(walked, expected) << "magazine " << bank + 1;
    }
}

} // namespace

} // namespace links_test
} // namespace interface_core::browser
