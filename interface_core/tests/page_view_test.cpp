// The page view's pieces: bank entries, page tiles, link underlines, the
// input-trace line and the full-screen hint, through the recording canvas.
#include "interface_core/browser/draw/bank.hpp"
#include "interface_core/browser/draw/page_view.hpp"
#include "interface_core/testing/recording_canvas.hpp"
#include "interface_core/wall/draw.hpp"

#include <gtest/gtest.h>

namespace interface_core {
namespace page_view_test {
namespace {

using browser::Browser;
using browser::Stamp;
using browser::draw::bank_entries;
using canvas::PageKey;
using geometry::Rect;
using interface_types::channel::Channel;
using testing::RecordingCanvas;
using theme::rgb;
namespace call = testing::call;

// Slot numbers index the slot list directly, so each must lie within it. The title carries the
// slot's number, which lets a test tell entries apart.
Channel channel_with(std::initializer_list<std::size_t> slots)
{
    Channel channel = Channel::empty();
    channel.number = 7;
    for (const std::size_t slot : slots)
        channel.slots[slot] = interface_types::channel::PageSlot { "Page " + std::to_string(slot), 2 };
    return channel;
}

TEST(BankEntries, ListPagesInOrderWithTheirFirstUpdate)
{
    const Channel channel = channel_with({ 0, 5, 42, 99, 100, 799 });
    // Stamps name slots, not page numbers. Slot 42 appears twice, and its earlier place in the
    // list decides, not the later time.
    const std::vector<Stamp> updates { { 42, 1000 }, { 5, 2000 }, { 42, 3000 } };

    // The range is of slots and leaves out its end. Page numbers keep their decimal digits in
    // hexadecimal: slot 42 is page 142, written 0x142, and slot 799 is 0x899.
    const auto first = bank_entries(channel, updates, 0, 100);
    ASSERT_EQ(first.count, 4U);
    EXPECT_EQ(first.held[0].page, 0x100);
    EXPECT_EQ(first.held[1].page, 0x105);
    EXPECT_EQ(first.held[2].page, 0x142);
    EXPECT_EQ(first.held[3].page, 0x199);
    EXPECT_EQ(first.held[0].channel, 7U);
    EXPECT_EQ(first.held[2].title, "Page 42");
    EXPECT_FALSE(first.held[0].updated);
    EXPECT_TRUE(first.held[1].updated);
    EXPECT_EQ(first.held[1].updated_ms, 2000U);
    EXPECT_EQ(first.held[2].updated_ms, 1000U); // the first match wins

    const auto last = bank_entries(channel, updates, 700, 800);
    ASSERT_EQ(last.count, 1U);
    EXPECT_EQ(last.held[0].page, 0x899);

    EXPECT_EQ(bank_entries(channel, updates, 200, 300).count, 0U);
    EXPECT_EQ(bank_entries(channel, updates, 50, 50).count, 0U);
    EXPECT_EQ(bank_entries(channel, updates, 790, 900).count, 1U); // nothing above 799
}

TEST(BankEntries, ARangePastTheSlotListStopsAtItsEnd)
{
    Channel channel = channel_with({ 100, 120, 140 });
    // Cutting the list to 130 slots takes slot 140 away and ends the list inside the range asked
    // for, so the walk has to stop at the list's own end; slots 100 and 120 remain.
    channel.slots.resize(130);
    const auto entries = bank_entries(channel, {}, 100, 200);
    ASSERT_EQ(entries.count, 2U);
    EXPECT_EQ(entries.held[1].page, 0x220);
}

TEST(PageTile, HoldsThePageIn480By500UnitsOfA504UnitTile)
{
    RecordingCanvas canvas;
    const PageKey key { 7, 0x100 };
    canvas.pages[key] = rgb(0x0000FF);
    const Rect tile { 10, 20, 262, 520 }; // 252 wide: half a page
    // The scale is 252 / 504 = 0.5, so the page is 240 by 250. Centred in the tile, it starts at x
    // = 10 + (252 - 240) / 2 = 16 and y = 20 + (500 - 250) / 2 = 145.
    const Rect page = wall::draw::draw_page_tile(canvas, 7, 0x100, tile, rgb(0x121214));
    EXPECT_EQ(page, (Rect { 16, 145, 256, 395 }));
    const auto fills = canvas.of<call::Fill>();
    ASSERT_EQ(fills.size(), 1U);
    // The whole tile takes the colour the canvas holds for the page, so the margins match it; the
    // fallback passed in is not used.
    EXPECT_EQ(fills[0], (call::Fill { tile, 0, rgb(0x0000FF) }));
    EXPECT_EQ(canvas.of<call::Page>(), (std::vector<call::Page> { { key, page } }));

    // No picture: the fallback colour alone, never a stale image.
    RecordingCanvas empty;
    EXPECT_EQ(wall::draw::draw_page_tile(empty, 7, 0x100, tile, rgb(0x121214)), page);
    EXPECT_EQ(empty.of<call::Fill>(), (std::vector<call::Fill> { { tile, 0, rgb(0x121214) } }));
    EXPECT_TRUE(empty.of<call::Page>().empty());
}

TEST(PageTile, MiddleOfHugeEdgesStaysFinite)
{
    RecordingCanvas canvas;
    const double big = std::numeric_limits<double>::max();
    // Adding the two edges would overflow, as 1.9 times the largest double is infinity. The middle
    // has to be found without that sum.
    const Rect page = wall::draw::draw_page_tile(canvas, 7, 0x100, Rect { 0, big * 0.9, 504, big }, rgb(0));
    EXPECT_TRUE(std::isfinite(page.y0));
    EXPECT_TRUE(std::isfinite(page.y1));
}

TEST(LinkUnderlines, ThicknessFollowsThePageHeight)
{
    // Row 10, starting at column 4, six characters long: with cells 12 wide the line runs from x
    // 48 to 120.
    const links::Run run { 0, 0, 1, 10, 4, 6 };
    struct Case {
        double height;
        double thickness; // 0: nothing drawn
        bool marked;
    };
    // The line is 1 thick from a height of 375 and 2 from 1,000, and a mark adds one more, which
    // is why 999 marked gives 2.
    for (const Case c : { Case { 374, 0, false }, Case { 375, 1, false }, Case { 999, 2, true },
             Case { 1000, 2, false }, Case { 1000, 3, true } }) {
        RecordingCanvas canvas;
        const Rect page { 0, 0, 480, c.height };
        const std::vector<links::Run> runs { run };
        browser::draw::draw_link_underlines(
            canvas, page, runs, std::nullopt, c.marked ? std::optional<std::size_t> { 0 } : std::nullopt);
        const auto fills = canvas.of<call::Fill>();
        if (c.thickness == 0) {
            EXPECT_TRUE(fills.empty()) << c.height;
            continue;
        }
        // The halo must be filled before the line or it would cover it. It reaches one unit above
        // and below: at height 375 the line spans 164 to 165 and the halo 163 to 166.
        ASSERT_EQ(fills.size(), 2U) << c.height;
        const double bottom = 11 * c.height / 25;
        EXPECT_EQ(fills[1], (call::Fill { { 48, bottom - c.thickness, 120, bottom }, 0, rgb(0x3D8BFF) }))
            << c.height;
        EXPECT_EQ(
            fills[0], (call::Fill { { 48, bottom - c.thickness - 1, 120, bottom + 1 }, 0, rgb(0xFFFFFF) }))
            << c.height;
    }
}

TEST(LinkUnderlines, DoubleHeightDarkHaloAndTheFocusFrame)
{
    RecordingCanvas canvas;
    const Rect page { 100, 50, 580, 550 }; // 500 tall: cells 12 by 20
    const std::vector<links::Run> runs { { 1, 1, 1, 3, 2, 5 }, { 0, 0, 1, 20, 0, 3 } };
    // Run 0 has the focus and none is marked. Either one thickens the line, but a mark brings no
    // frame: the marked runs in the test above have just two fills.
    browser::draw::draw_link_underlines(canvas, page, runs, 0, std::nullopt);
    const auto fills = canvas.of<call::Fill>();
    ASSERT_EQ(fills.size(), 8U); // halo, line, four frame bars, halo, line
    // Below its second row (rows 3 and 4 end at y = 50 + 5 x 20), two pixels as it is focused.
    EXPECT_EQ(fills[0], (call::Fill { { 124, 147, 184, 151 }, 0, rgb(0x000000) }));
    EXPECT_EQ(fills[1], (call::Fill { { 124, 148, 184, 150 }, 0, rgb(0x3D8BFF) }));
    // The frame covers both rows, two pixels outside the cells.
    const Rect frame { 122, 108, 186, 152 };
    EXPECT_EQ(fills[2], (call::Fill { { frame.x0, frame.y0, frame.x1, frame.y0 + 2 }, 0, rgb(0x3D8BFF) }));
    EXPECT_EQ(fills[5], (call::Fill { { frame.x1 - 2, frame.y0, frame.x1, frame.y1 }, 0, rgb(0x3D8BFF) }));
    // The second run has no focus, so its line is 1 thick, ending below row 20 at 50 + 21 x 20 =
    // 470.
    EXPECT_EQ(fills[7], (call::Fill { { 100, 469, 136, 470 }, 0, rgb(0x3D8BFF) }));
}

Browser browser_with_page_view()
{
    Browser browser = Browser::create(true, 0);
    browser.wall_map.wall.page_area = wall::PageArea { { 7, 0x100 }, Rect { 100, 50, 580, 550 } };
    return browser;
}

TEST(InputTrace, LineTextAndColourByRepeats)
{
    struct Case {
        std::uint32_t repeats;
        std::string line;
        std::uint32_t colour;
    };
    // A single input shows no count. From the second on, the count follows the text and the colour
    // changes, the same at 40 as at 2.
    for (const Case& c : { Case { 1, "#7 key a", 0xFFF022 }, Case { 2, "#7 key a  x2", 0xFF8C1A },
             Case { 40, "#7 key a  x40", 0xFF8C1A } }) {
        Browser browser = browser_with_page_view();
        browser.input_trace = browser::InputTrace { "key a", c.repeats, 7 };
        RecordingCanvas canvas;
        browser::draw::draw_input_trace(browser, canvas);
        const Rect band { 100, 50, 580, 70 };
        EXPECT_EQ(canvas.of<call::Fill>(), (std::vector<call::Fill> { { band, 0, rgb(0) } }));
        // The clip keeps a line longer than the band from spilling over the page.
        EXPECT_EQ(canvas.of<call::PushClip>(), (std::vector<call::PushClip> { { band } }));
        const auto texts = canvas.of<call::Text>();
        ASSERT_EQ(texts.size(), 1U);
        EXPECT_EQ(texts[0].text, c.line);
        EXPECT_EQ(texts[0].colour, rgb(c.colour));
        EXPECT_EQ(texts[0].rect, (Rect { 106, 50, 580, 70 }));
        EXPECT_EQ(texts[0].style, (canvas::Style { .size = 16.0F, .mono = true, .bold = true }));
    }
    // Without a trace, or without the page view, nothing.
    Browser quiet = browser_with_page_view();
    RecordingCanvas canvas;
    browser::draw::draw_input_trace(quiet, canvas);
    quiet.input_trace = browser::InputTrace { "key a", 1, 7 };
    quiet.wall_map.wall.page_area.reset();
    browser::draw::draw_input_trace(quiet, canvas);
    // Both calls drew on one canvas, so this single check covers the missing trace and the missing
    // page area.
    EXPECT_TRUE(canvas.calls.empty());
}

TEST(FullScreenHint, SitsBesideAboveOrNowhere)
{
    const Rect screen { 0, 0, 1440, 900 };
    const double w = 28 * 10 + 20; // 28 characters of 10 units, and the margins
    struct Case {
        Rect page;
        std::optional<double> x;
    };
    // w is 300. The hint goes beside the page when the left gap holds it with 12 units on each
    // side, 324 in all. At 323 it goes above, centred from x = 720 - 150 = 570, if the top gap
    // holds its height of 30 with 12 on each side, 54. At 53, or with the page filling the screen,
    // it is left out.
    for (const Case& c :
        { Case { { w + 24, 0, 1440, 900 }, 12.0 }, Case { { w + 23, 54, 1440, 900 }, 720 - w / 2 },
            Case { { w + 23, 53, 1440, 900 }, std::nullopt }, Case { screen, std::nullopt } }) {
        RecordingCanvas canvas;
        browser::draw::draw_full_screen_hint(canvas, screen, c.page);
        const auto fills = canvas.of<call::Fill>();
        if (!c.x) {
            EXPECT_TRUE(fills.empty());
            continue;
        }
        ASSERT_EQ(fills.size(), 5U);
        EXPECT_EQ(fills[0], (call::Fill { { *c.x, 12, *c.x + w, 42 }, 4, rgb(0x0C0C10) }));
        EXPECT_EQ(fills[1].colour, rgb(0x3A3C42));
        const auto texts = canvas.of<call::Text>();
        ASSERT_EQ(texts.size(), 1U);
        EXPECT_EQ(texts[0].text, "Full screen: Escape to leave");
        EXPECT_EQ(texts[0].rect.x0, *c.x + 10);
        EXPECT_EQ(texts[0].rect.y0, 17); // (12 + 42 - 20) / 2
        EXPECT_EQ(texts[0].colour, rgb(0xFFFFFF));
    }
}

} // namespace

} // namespace page_view_test
} // namespace interface_core
