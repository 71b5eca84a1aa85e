// The certificate screen, the magazine column and the page lists through
// the recording canvas (every character 10 wide, every line 20 high), and
// presses on them through the whole frame.
#include "interface_core/browser/draw/certificate.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/browser/draw/lists.hpp"
#include "interface_core/browser/draw/press.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace interface_core::browser::draw {
namespace draw_lists_test {
namespace {

using interface_types::channel::Channel;
using testing::RecordingCanvas;
using testing::lookups::has_fill;
namespace call = testing::call;

// Update times are written as NOW minus an age in milliseconds, so this has to exceed the largest
// age used, or the unsigned subtraction would wrap.
constexpr std::uint64_t NOW = 100'000;
constexpr ListsFrame FRAME { 106, 892, 488 }; // T, B, L of a 1440 x 900 window

// A browser whose channel lists `count` pages of a magazine, from its
// page x00 on, titled "Page N".
Browser with_pages(std::size_t magazine, std::size_t count)
{
    // Slots are numbered across the whole channel, 100 to a magazine, and magazines count from 0:
    // slot 2 of magazine 0 is page 102. A count above 100 would spill into the next magazine.
    Browser browser = Browser::create(true, 0);
    Channel channel = Channel::empty();
    channel.number = 3;
    channel.address = "https://teletext.example.org";
    for (std::size_t i = 0; i < count; ++i)
        channel.slots[100 * magazine + i]
            = interface_types::channel::PageSlot { "Page " + std::to_string(i), 2 };
    browser.set_channel(std::move(channel));
    // Selects the magazine that was just filled, so the page list shows its pages without a press.
    browser.page_list.list_bank = static_cast<std::uint8_t>(magazine);
    return browser;
}

std::vector<call::Text> texts_of(const RecordingCanvas& canvas)
{
    return canvas.of<call::Text>();
}

// A found text points into the list: never into a temporary one.
const call::Text* find_text(std::vector<call::Text>&&, std::string_view) = delete;

const call::Text* find_text(const std::vector<call::Text>& texts, std::string_view text)
{
    // Compares the whole text, not a part of it, and gives the first match in drawing order. "3"
    // therefore finds a badge and not the 3 inside "Page 3".
    const auto found = std::ranges::find(texts, std::string(text), &call::Text::text);
    return found == texts.end() ? nullptr : &*found;
}

// ---- fitting without allocating ----

TEST(Fit, CutsAndWrapsAsTheAllocatingHelpers)
{
    RecordingCanvas canvas;
    const Style style { .size = 15.0F };
    struct Case {
        // The cases cover an exact fit ("ab cd" in 50), a cut, a width too small even for the
        // ellipsis (5), characters of several bytes, leading, double and trailing spaces, a word
        // wider than the line, and an empty text.
        std::string_view text;
        double width;
    };
    for (const Case& c : { Case { "ab cd", 50 }, Case { "ab cd", 40 }, Case { "ab cd", 30 }, Case { "ab cd", 5 },
             Case { "x", 5 }, Case { "x", 10 }, Case { "Pages 100-199 (37)", 95 }, Case { "\u00e9t\u00e9 \u00e0", 35 },
             Case { "  a", 10 }, Case { "a  b", 500 }, Case { "alpha beta", 60 }, Case { "one two three four", 95 },
             Case { "wordwiderthanthewidth and more", 60 }, Case { "   ", 100 }, Case { "", 100 } }) {
        FitBuffer buffer;
        // The helper that allocates serves as the reference, so the two versions cannot drift
        // apart on any of these cases.
        EXPECT_EQ(fit(canvas, c.text, style, c.width, buffer), elide(canvas, c.text, style, c.width))
            << c.text << " in " << c.width;
        std::vector<std::string> lines;
        const std::size_t count
            = wrap_lines(canvas, c.text, style, c.width, [&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(lines, wrap_words(canvas, c.text, style, c.width)) << c.text << " in " << c.width;
        // The return value has to agree with the number of lines handed over, because a caller may
        // use it for measuring before anything is drawn.
        EXPECT_EQ(count, lines.size());
    }
}

TEST(Fit, ATextLongerThanTheBufferIsStillCut)
{
    RecordingCanvas canvas;
    // Two thousand characters cut to a width of 100: ten characters fit, one of them the ellipsis,
    // which leaves nine letters.
    const std::string text(2000, 'a');
    FitBuffer buffer;
    EXPECT_EQ(fit(canvas, text, Style { .size = 15.0F }, 100, buffer), std::string(9, 'a') + "\u2026");
}

// ---- certificate screen ----

const Rect PAGE_AREA { 496, 106, 1432, 892 };

using interface_types::states::CertificateProblem;

// Puts the problem and flags straight into the strip and draws just this screen. The browser is
// taken by reference because the button rectangles are recorded in its overlays, where the tests
// read them afterwards.
RecordingCanvas certificate(Browser& browser, CertificateProblem problem, std::uint8_t flags, Rect area = PAGE_AREA)
{
    browser.strip.certificate_problem = problem;
    browser.strip.flags = flags;
    RecordingCanvas canvas;
    draw_certificate_screen(browser, canvas, area);
    return canvas;
}

// The card's texts joined, one space between lines.
std::string card_text(const RecordingCanvas& canvas)
{
    std::string joined;
    for (const call::Text& text : texts_of(canvas)) {
        // Button labels are left out so that the joined text ends with the card's last sentence;
        // the check on how the text ends depends on that.
        if (text.text == "Try again" || text.text == "Go back" || text.text == "Close tab") continue;
        // Wrapping drops the space at a line's end; putting one back makes a sentence that was
        // broken over two lines searchable as a whole.
        if (!joined.empty()) joined += ' ';
        joined += text.text;
    }
    return joined;
}

TEST(CertificateScreen, EachReasonSaysWhyAndOnlyDateProblemsHintAtTheClock)
{
    const std::string hint(CERTIFICATE_DATE_HINT);
    // Problems 1 to 7 are the reasons in their order.
    for (std::uint8_t reason = 0; reason < 7; ++reason) {
        Browser browser = with_pages(0, 1);
        // The list of reasons counts from 0 and the problems from 1, hence the added one.
        const std::string text = card_text(certificate(browser, static_cast<CertificateProblem>(reason + 1), 0));
        EXPECT_TRUE(text.starts_with("This channel's certificate was refused https://teletext.example.org "))
            << text;
        EXPECT_NE(text.find(CERTIFICATE_REASONS[reason]), std::string::npos) << text;
        EXPECT_NE(text.find("There is no way past this screen."), std::string::npos);
        // Reasons 0 and 1 are the ones about dates. This check wants the hint at the end for them,
        // and the next one makes sure it appears nowhere in the text for the others.
        EXPECT_EQ(text.ends_with(hint), reason <= 1) << int { reason };
        EXPECT_EQ(text.find(hint) != std::string::npos, reason <= 1) << int { reason };
    }
}

TEST(CertificateScreen, CardIsCentredAndSizedByItsWrappedLines)
{
    Browser browser = with_pages(0, 1);
    const RecordingCanvas canvas = certificate(browser, CertificateProblem::NoSecureConnection, STRIP_CAN_GO_BACK);
    EXPECT_TRUE(has_fill(canvas, PAGE_AREA, BLACK));
    // Card 640 wide, text 584: title, address and reason one line each, the
    // product sentence (89 characters) two: 88 + 3 x 36 + (2 x 24 + 12).
    const double ch = 256;
    // Centred on the page area, whose middle is ((496 + 1432) / 2, (106 + 892) / 2) = (964, 499).
    // With a height of 256 the card runs from y = 371 to 627.
    const Rect card { 964 - 320, 499 - ch / 2, 964 + 320, 499 + ch / 2 };
    EXPECT_TRUE(std::ranges::any_of(canvas.of<call::Fill>(),
        [&](const call::Fill& f) { return f.rect == card && f.radius == 8 && f.colour == BLACK; }));
    const auto texts = texts_of(canvas);
    ASSERT_GE(texts.size(), 5U);
    EXPECT_EQ(texts[0].rect.x0, card.x0 + 28);
    EXPECT_EQ(texts[0].rect.y0, card.y0 + 28 + 2); // 20 high in a band of 24
    EXPECT_EQ(texts[0].colour, CERTIFICATE_RED);
    // The text width of 584 holds 58 characters. This sentence has 56, so the next word no longer
    // fits and the second sentence starts a line of its own.
    EXPECT_EQ(texts[3].text, "Brimtal does not open a channel whose certificate fails.");
    EXPECT_EQ(texts[4].text, "There is no way past this screen.");

    const overlays::Drawn& drawn = browser.overlays;
    // Below the padding of 28 come three blocks of 36 and one of 60: 371 + 28 + 108 + 60 = 567.
    // The buttons are 32 high and end at 599, which is 28 above the card's bottom.
    const double y = card.y0 + 28 + 3 * 36 + 60;
    EXPECT_EQ(drawn.certificate_retry, (Rect { card.x0 + 28, y, card.x0 + 160, y + 32 }));
    // Each button is 132 wide with a gap of 12, a step of 144: they start 28, 172 and 316 in from
    // the card's left edge.
    EXPECT_EQ(drawn.certificate_back.x0, card.x0 + 172);
    EXPECT_EQ(drawn.certificate_close.x0, card.x0 + 316);
    EXPECT_EQ(drawn.certificate_close.y1, card.y1 - 28);
}

// When the tab cannot go back, "Close tab" moves up into the second place instead of leaving a
// hole, and the missing button's rectangle is empty so that no press can find it.
TEST(CertificateScreen, WithoutGoBackTwoButtons144Apart)
{
    Browser browser = with_pages(0, 1);
    const RecordingCanvas canvas = certificate(browser, CertificateProblem::Expired, 0);
    const overlays::Drawn& drawn = browser.overlays;
    EXPECT_EQ(drawn.certificate_close.x0 - drawn.certificate_retry.x0, 144);
    EXPECT_EQ(drawn.certificate_back, Rect {});
    const auto texts = texts_of(canvas);
    EXPECT_NE(find_text(texts, "Try again"), nullptr);
    EXPECT_NE(find_text(texts, "Close tab"), nullptr);
    EXPECT_EQ(find_text(texts, "Go back"), nullptr);
}

TEST(CertificateScreen, ACardTallerThanTheAreaStartsTwelveBelowItsTop)
{
    Browser browser = with_pages(0, 1);
    // The area is 204 x 194. Twelve units stay free on each side, so the card is 180 wide, and its
    // wrapped lines need more height than there is.
    const Rect area { 496, 106, 700, 300 }; // card 180 wide: many lines
    const RecordingCanvas canvas = certificate(browser, CertificateProblem::UntrustedIssuer, 0, area);
    const auto fills = canvas.of<call::Fill>();
    const auto card = std::ranges::find_if(fills, [](const call::Fill& f) { return f.radius == 8; });
    ASSERT_NE(card, fills.end());
    // Centring a card that is too tall would push its title above the area; it starts at 106 + 12
    // = 118 instead and runs over at the bottom.
    EXPECT_EQ(card->rect.y0, 118);
    EXPECT_GT(card->rect.y1, area.y1);
    EXPECT_EQ(card->rect.x1 - card->rect.x0, 180);
}

TEST(CertificateScreen, NoProblemDrawsNothingAndClearsTheButtons)
{
    Browser browser = with_pages(0, 1);
    // Stands for a button left from an earlier draw. It has to be cleared although nothing is
    // drawn, or a press at that place would still reload.
    browser.overlays.certificate_retry = Rect { 1, 1, 2, 2 };
    const RecordingCanvas canvas = certificate(browser, NO_CERTIFICATE_PROBLEM, STRIP_CAN_GO_BACK);
    EXPECT_TRUE(canvas.calls.empty());
    EXPECT_EQ(browser.overlays.certificate_retry, Rect {});
}

// ---- magazine column ----

TEST(MagazineColumn, EightRowsSixtyHighWithTheSelectedOneFramed)
{
    Browser browser = with_pages(0, 37);
    browser.channel.magazines[1] = "News";
    // Counted from 0, so the hovered row is the third, at 152 + 2 x 66 = 284.
    browser.page_list.list_hover.magazine = 2;
    RecordingCanvas canvas;
    draw_magazine_column(browser, canvas, FRAME);
    ASSERT_EQ(browser.regions.magazines.size(), 8U);
    for (std::size_t k = 0; k < 8; ++k) {
        const double y = 152 + 66 * static_cast<double>(k);
        EXPECT_EQ(browser.regions.magazines[k], (Rect { 14, y, 214, y + 60 })) << k;
        // Each row carries a stripe 6 wide in its magazine's colour, kept 8 away from the row's
        // top and bottom.
        EXPECT_TRUE(has_fill(canvas, Rect { 26, y + 8, 32, y + 52 }, magazine_colour(k))) << k;
    }
    // Magazine 1 selected: raised, a 3-px frame in red; 3 hovered; 2 plain.
    EXPECT_TRUE(has_fill(canvas, Rect { 14, 152, 214, 212 }, rgb(0x0C0C10)));
    EXPECT_TRUE(has_fill(canvas, Rect { 14, 152, 17, 212 }, rgb(0xFF2222)));
    EXPECT_TRUE(has_fill(canvas, Rect { 211, 152, 214, 212 }, rgb(0xFF2222)));
    EXPECT_TRUE(has_fill(canvas, Rect { 14, 284, 214, 344 }, rgb(0x2A2D35)));
    EXPECT_TRUE(has_fill(canvas, Rect { 14, 218, 214, 278 }, BLACK));
    EXPECT_TRUE(has_fill(canvas, Rect { 14, 218, 214, 219 }, rgb(0x24262B)));

    const auto texts = texts_of(canvas);
    const call::Text* range = find_text(texts, "200-299");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->colour, rgb(0x22E822));
    // The two lines (20 each) centred on the row's middle 248, raised by 2.
    EXPECT_EQ(range->rect, (Rect { 44, 226, 214, 246 }));
    // The second line follows straight below the first: 226 + 20 = 246.
    const call::Text* name = find_text(texts, "News");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->rect.y0, 246);
    const call::Text* count = find_text(texts, "37");
    ASSERT_NE(count, nullptr);
    // Two characters are 20 wide and end 12 before the row's right edge, 214 - 12 = 202, so they
    // start at 182.
    EXPECT_EQ(count->rect.x0, 182); // ends at 202
    EXPECT_EQ(count->rect.y0, 152 + 6);
    EXPECT_EQ(count->colour, rgb(0xA8ABB3));
    // Magazines without pages show a 0 rather than no number; just the first one has pages here.
    EXPECT_EQ(std::ranges::count(texts, std::string("0"), &call::Text::text), 7);
}

// Rows are never shorter than their label (lines 20 high here): in a
// column too short for two-line rows the gaps narrow and the name goes
// beside the range; shorter still, the rows keep one line's height, the
// column scrolls under the wheel and a magazine chosen is scrolled into
// view.
TEST(MagazineColumn, RowsNeverShorterThanTheirLabel)
{
    // The expected heights follow from the space between 152 and 6 above b. For b = 570 that is
    // 412; less seven gaps of 2 and shared by eight rows it gives 49.75, cut to 49. For 450 it
    // gives 34. For 338 it would give 20, below the 26 that one line of 20 with 3 on each side
    // needs, so the rows stay at 26 and the column scrolls.
    struct Case {
        double b;
        double row;  // height
        double step; // from row to row
        // Two lines need 2 x 20 + 2 x 3 = 46, so rows of 49 still hold them and rows of 34 do not.
        bool two_lines;
        bool scrolls;
    };
    // From the window of 1,440 x 900 down to one under the largest console.
    for (const Case& c : { Case { 892, 60, 66, true, false }, Case { 570, 49, 51, true, false },
             Case { 450, 34, 36, false, false }, Case { 338, 26, 28, false, true } }) {
        Browser browser = with_pages(0, 3);
        browser.channel.magazines[1] = "News";
        RecordingCanvas canvas;
        draw_magazine_column(browser, canvas, ListsFrame { 106, c.b, 488 });
        ASSERT_EQ(browser.regions.magazines.size(), 8U) << c.b;
        const Rect first = browser.regions.magazines[0];
        EXPECT_EQ(first, (Rect { 14, 152, 214, 152 + c.row })) << c.b;
        EXPECT_EQ(browser.regions.magazines[1].y0 - first.y0, c.step) << c.b;
        // The column's own region is recorded just when it scrolls; an empty one means there is
        // nothing to turn the wheel on.
        EXPECT_EQ(browser.regions.magazine_list != Rect {}, c.scrolls) << c.b;
        const auto texts = texts_of(canvas);
        const call::Text* range = find_text(texts, "200-299");
        const call::Text* name = find_text(texts, "News");
        ASSERT_TRUE(range && name) << c.b;
        const Rect row = browser.regions.magazines[1];
        for (const call::Text* text : { range, name }) {
            // Three units stay free above and below each label, whichever way the two texts are
            // arranged.
            EXPECT_GE(text->rect.y0, row.y0 + 3) << c.b << " " << text->text;
            EXPECT_LE(text->rect.y0 + 20, row.y1 - 3) << c.b << " " << text->text;
        }
        EXPECT_EQ(name->rect.y0 > range->rect.y0, c.two_lines) << c.b;
        if (!c.scrolls) {
            // The last row has to end at least 6 above the frame's bottom, which a height rounded
            // up instead of down could miss.
            EXPECT_LE(browser.regions.magazines[7].y1, c.b - 6) << c.b;
        }
    }

    // The scrolling column: magazine 8 is out of view, the wheel brings it
    // to the bottom, as choosing it does.
    Browser browser = with_pages(0, 3);
    RecordingCanvas canvas;
    // The same frame as the last case: rows of 26 in steps of 28. Unscrolled, the eighth starts at
    // 152 + 7 x 28 = 348, below the list's end at 337.
    const ListsFrame short_frame { 106, 338, 488 };
    draw_magazine_column(browser, canvas, short_frame);
    EXPECT_EQ(browser.regions.magazine_list, (Rect { 9, 146, 219, 337 }));
    // The list of regions keeps its eight places so that the index still names the magazine; a row
    // out of view has an empty rectangle.
    EXPECT_EQ(browser.regions.magazines[7], Rect {});
    // The wheel acts on what lies under the pointer, so the pointer has to be inside the column
    // first.
    browser.pointer = geometry::Point { 100, 200 };
    browser.scroll_by(0, 500);
    // The column is drawn by itself here, without a whole frame around it, so the test empties the
    // regions before each further draw.
    browser.regions.clear();
    draw_magazine_column(browser, canvas, short_frame);
    // Far more was asked for, but the scroll stops once the last row stands 6 above the frame's
    // bottom: 348 + 26 - 332 = 42.
    EXPECT_EQ(browser.page_list.magazine_scroll, 42);
    EXPECT_EQ(browser.regions.magazines[7], (Rect { 14, 306, 214, 332 }));
    EXPECT_EQ(browser.regions.magazines[0], Rect {});
    // Scrolled by 42 the row would start at 138. Its region is cut to the list's top at 146, so a
    // press above the list does not reach it.
    EXPECT_EQ(browser.regions.magazines[1], (Rect { 14, 146, 214, 164 })); // its top cut
    browser.scroll_by(0, -500);
    browser.regions.clear();
    draw_magazine_column(browser, canvas, short_frame);
    EXPECT_EQ(browser.regions.magazines[7], Rect {});
    // Chosen without the wheel, from a column scrolled back to its top: the next draw has to move
    // the row into view by itself, to the same place as before.
    browser.page_list.list_bank = 7;
    browser.regions.clear();
    draw_magazine_column(browser, canvas, short_frame);
    EXPECT_EQ(browser.regions.magazines[7], (Rect { 14, 306, 214, 332 }));
}

TEST(MagazineColumn, FocusFrameOnlyWithTheKeyboard)
{
    // A focus of 0 is the magazine column and 1 the page list; the frame may show for the column's
    // own value and for no other one tried.
    for (const std::uint8_t focus : { 0, 1, 2 }) {
        Browser browser = with_pages(0, 1);
        browser.page_list.list_focus = focus;
        RecordingCanvas canvas;
        draw_magazine_column(browser, canvas, FRAME);
        EXPECT_EQ(has_fill(canvas, Rect { 8, 106, 10, 892 }, rgb(0x3D8BFF)), focus == 0) << int { focus };
    }
}

// ---- page list ----

TEST(PageList, HeaderTitledByTheMagazineInTextReadableOnItsColour)
{
    // A magazine with a name is titled by its first page and that name, one without by "Magazine"
    // and its number from 1. The text is white or black depending on the magazine's colour behind
    // it.
    struct Case {
        std::size_t magazine;
        std::string name;
        std::size_t pages;
        std::string title;
        std::string subtitle;
        theme::Colour text;
    };
    for (const Case& c : { Case { 0, "", 37, "Magazine 1", "Pages 100-199 (37)", WHITE },
             Case { 0, "News", 37, "100 News", "Pages 100-199 (37)", WHITE },
             Case { 2, "", 0, "Magazine 3", "Pages 300-399 (0)", BLACK },
             Case { 3, "Sport", 5, "400 Sport", "Pages 400-499 (5)", BLACK },
             Case { 5, "", 1, "Magazine 6", "Pages 600-699 (1)", WHITE } }) {
        Browser browser = with_pages(c.magazine, c.pages);
        browser.channel.magazines[c.magazine] = c.name;
        RecordingCanvas canvas;
        draw_page_list(browser, canvas, FRAME, NOW);
        // The title band is 60 high and fills the page list's column, from 228 to the frame's
        // right edge at 488.
        EXPECT_TRUE(has_fill(canvas, Rect { 228, 106, 488, 166 }, magazine_colour(c.magazine)));
        const auto texts = texts_of(canvas);
        const call::Text* title = find_text(texts, c.title);
        ASSERT_NE(title, nullptr) << c.title;
        EXPECT_EQ(title->colour, c.text) << c.title;
        EXPECT_EQ(title->rect.x0, 240);
        const call::Text* subtitle = find_text(texts, c.subtitle);
        ASSERT_NE(subtitle, nullptr) << c.subtitle;
        EXPECT_EQ(subtitle->colour, c.text);
        EXPECT_EQ(subtitle->rect.y0, 140);
    }
}

// A row is filled from both ends: number at 240 and title at 296 on the left, badge and update
// label on the right. The title gets what remains between them and is cut to fit.
TEST(PageList, RowsShowNumberTitleBadgeAndUpdate)
{
    Browser browser = with_pages(0, 3);
    // Slot 2 is page 102, the row that also gets a badge and an update label below, so its title
    // has the least room of the three.
    browser.channel.slots[2].title = "A title far too long for the row it is drawn in";
    browser.set_subpages(3, 0x102, { { 1, "One" }, { 2, "Two" }, { 3, "Three" } });
    browser.page_updated(3, 0x101, NOW - 1500);
    browser.page_updated(3, 0x102, NOW - 4000);
    RecordingCanvas canvas;
    draw_page_list(browser, canvas, FRAME, NOW);

    ASSERT_EQ(browser.regions.page_rows.size(), 3U);
    // Page 102 has sub-pages: the rows end at the sub-page list's splitter.
    EXPECT_EQ(browser.regions.page_list,
        (Rect { 228, 192, 488, browser.split_at(Rect { 228, 192, 488, 892 }).divider_y }));
    // Rows are 27 high, so the second one starts at 192 + 27 = 219. The 1 is the slot within the
    // channel, which is what a press hands on.
    EXPECT_EQ(browser.regions.page_rows[1], (regions::PageRow { Rect { 228, 219, 488, 246 }, 1 }));
    const auto texts = texts_of(canvas);
    const call::Text* number = find_text(texts, "100");
    ASSERT_NE(number, nullptr);
    // A line of 20 centred in a row of 27 starts 3.5 below its top.
    EXPECT_EQ(number->rect, (Rect { 240, 195.5, 488, 219 }));
    EXPECT_EQ(number->style, ROW_NUMBER_STYLE);
    ASSERT_NE(find_text(texts, "Page 0"), nullptr);
    EXPECT_EQ(find_text(texts, "Page 0")->rect.x0, 296);

    // Updated 1.5 s ago: half the glow, 30 % of the way to orange; its
    // label ends at L - 12 and the title stops 12 before it.
    EXPECT_TRUE(has_fill(canvas, Rect { 228, 219, 488, 246 }, theme::mix(BLACK, rgb(0xFFB020), 0.3)));
    // The age is cut to whole seconds, not rounded: 1500 ms reads as 1s.
    const call::Text* updated = find_text(texts, "Updated 1s");
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->rect.x1, 476);
    EXPECT_EQ(updated->colour, rgb(0xFFB020));
    // The label's ten characters take 100 units before 476, and the title ends 12 before them, at
    // 364.
    EXPECT_EQ(find_text(texts, "Page 1")->rect.x1, 476 - 100 - 12);

    // Three sub-pages: the badge (10 + 18 wide) ends at L - 12, the label
    // 12 left of it, and the cut title 12 left of that.
    const call::Text* count = find_text(texts, "3");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->rect.x0, 466);
    const call::Text* updated_4s = find_text(texts, "Updated 4s");
    ASSERT_NE(updated_4s, nullptr);
    // The label of page 102 ends at 436 and starts at 336, so its title has to end at 324, a mere
    // 28 units after it begins.
    EXPECT_EQ(updated_4s->rect.x1, 476 - 28 - 12);
    const auto title = std::ranges::find_if(texts, [](const call::Text& t) { return t.text.starts_with("A"); });
    ASSERT_NE(title, texts.end());
    EXPECT_EQ(title->text, "A\u2026"); // 28 units from 296: the space before the cut is dropped
}

TEST(PageList, TheShownRowIsBlueAndGlowsFromBlue)
{
    Browser browser = with_pages(0, 2);
    // Selection and hover both hold slots: the second row is the shown page and the first one lies
    // under the pointer.
    browser.page_list.selected = 1;
    browser.page_list.list_hover.slot = 0;
    RecordingCanvas canvas;
    draw_page_list(browser, canvas, FRAME, NOW);
    EXPECT_TRUE(has_fill(canvas, Rect { 228, 192, 488, 219 }, rgb(0x2A2D35)));
    EXPECT_TRUE(has_fill(canvas, Rect { 228, 219, 488, 246 }, rgb(0x1A3CFF)));
    // The line between rows is the last unit of the row's height and has to be painted over the
    // blue, not hidden by it.
    EXPECT_TRUE(has_fill(canvas, Rect { 228, 245, 488, 246 }, rgb(0x24262B)));

    browser.page_updated(3, 0x101, NOW - 1500);
    RecordingCanvas glowing;
    draw_page_list(browser, glowing, FRAME, NOW);
    // The glow is mixed from the row's own background: from blue here, while a plain row starts
    // from black.
    EXPECT_TRUE(has_fill(glowing, Rect { 228, 219, 488, 246 }, theme::mix(rgb(0x1A3CFF), rgb(0xFFB020), 0.3)));
    // The frame round the list in the magazine's colour, and again in blue
    // while the page list has the keyboard.
    EXPECT_TRUE(has_fill(glowing, Rect { 228, 106, 230, 892 }, rgb(0xFF2222)));
    // Which list has the keyboard is told by this colour alone; without focus the blue must not be
    // painted over the magazine's frame.
    EXPECT_FALSE(has_fill(glowing, Rect { 228, 106, 230, 892 }, rgb(0x3D8BFF)));
    browser.page_list.list_focus = 1;
    RecordingCanvas focused;
    draw_page_list(browser, focused, FRAME, NOW);
    EXPECT_TRUE(has_fill(focused, Rect { 228, 106, 230, 892 }, rgb(0x3D8BFF)));
}

TEST(PageList, ScrollIsPulledBackAndTheThumbSizedByTheView)
{
    Browser browser = with_pages(0, 40);
    // More than the list can scroll, as when a longer list was scrolled down before; drawing
    // corrects the stored value, so the browser and the screen agree.
    browser.page_list.list_scroll = 900;
    const ListsFrame frame { 106, 692, 488 }; // a view of 500 for 40 rows of 27
    RecordingCanvas canvas;
    draw_page_list(browser, canvas, frame, NOW);
    // Forty rows of 27 are 1080 high and the view shows 500, so the furthest scroll is 580.
    EXPECT_EQ(browser.page_list.list_scroll, 580);
    // The thumb's share of the view equals the view's share of the content, about 231 units. At
    // the end of the scroll it touches the bottom, 692.
    const double thumb = 500.0 * 500 / 1080;
    EXPECT_TRUE(std::ranges::any_of(canvas.of<call::Fill>(), [&](const call::Fill& f) {
        return f.rect == Rect { 480, 692 - thumb, 484, 692 } && f.radius == 2 && f.colour == rgb(0x3A3C42);
    }));
    // Only the rows that overlap the view are drawn and recorded, in a clip.
    ASSERT_FALSE(browser.regions.page_rows.empty());
    EXPECT_EQ(browser.regions.page_rows.front().slot, 21U); // 580 / 27 = 21.5
    // This comes to 179, above the view's top of 192: the region is the row's full rectangle, and
    // the clip checked below keeps the hidden part from being painted.
    EXPECT_EQ(browser.regions.page_rows.front().rect.y0, 192 + 21 * 27 - 580);
    EXPECT_EQ(browser.regions.page_rows.back().slot, 39U);
    // Slots 21 to 39 are 19 rows. The rest are skipped, so the work grows with the view and not
    // with the list.
    EXPECT_EQ(browser.regions.page_rows.size(), 19U);
    EXPECT_EQ(canvas.of<call::PushClip>().front().rect, (Rect { 228, 192, 488, 692 }));

    // Content shorter than the view: back to the top, no scrollbar.
    Browser short_list = with_pages(0, 5);
    // Five rows are 135 high and fit, so the furthest scroll is 0 and an old value of 40 has to
    // go.
    short_list.page_list.list_scroll = 40;
    RecordingCanvas plain;
    draw_page_list(short_list, plain, frame, NOW);
    EXPECT_EQ(short_list.page_list.list_scroll, 0);
    EXPECT_FALSE(std::ranges::any_of(plain.of<call::Fill>(), [](const call::Fill& f) { return f.radius == 2; }));
}

// ---- sub-page list ----

TEST(SubpageList, WithoutAShownPageItAsksForOne)
{
    Browser browser = with_pages(0, 3);
    browser.set_subpages(3, 0x101, { { 1, "One" }, { 2, "Two" } });
    // A scroll left over from another page's list; with no rows to show it has to return to 0.
    browser.page_list.subpage_scroll = 50;
    RecordingCanvas canvas;
    // Wider than the usual frame, because the header's 35 characters take 350 units and would be
    // cut in a column that ends at 488.
    draw_page_list(browser, canvas, ListsFrame { 106, 892, 700 }, NOW);
    const Split split = browser.split_at(Rect { 228, 192, 700, 892 });
    const double s = split.divider_y;
    EXPECT_EQ(browser.regions.page_list, (Rect { 228, 192, 700, s }));
    EXPECT_TRUE(has_fill(canvas, Rect { 228, s, 700, s + 6 }, rgb(0xFF2222)));
    // The visible bar is 6 high, but it can be grabbed from 6 above to 6 below it, 18 units in
    // total, since the bar itself is a small target.
    EXPECT_EQ(browser.regions.subpage_splitter, (Rect { 228, s - 6, 700, s + 12 }));
    // The list begins after the bar of 6 and a header of 26.
    EXPECT_EQ(browser.regions.subpage_list, (Rect { 228, s + 32, 700, 892 }));
    const std::vector<call::Text> texts = texts_of(canvas);
    const call::Text* header = find_text(texts, "Choose a page marked with sub-pages");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->colour, rgb(0xA8ABB3));
    EXPECT_EQ(header->rect.x0, 240);
    EXPECT_TRUE(browser.regions.subpage_rows.empty());
    EXPECT_EQ(browser.page_list.subpage_scroll, 0);
}

TEST(SubpageList, TheShownPagesSubpagesWithTheOneInView)
{
    Browser browser = with_pages(0, 3);
    browser.set_subpages(3, 0x101, { { 1, "One" }, { 2, "Two" }, { 0x12, "Three" } });
    browser.page_list.selected = 1;
    // The page, its number of sub-pages and the position in view, counted from 0: position 1 of 3
    // marks the second row and is shown as "2/3".
    browser.page_controls.controls = PageControls { 0x101, 3, 1 };
    // Hover and regions name a sub-page by its code, not by its row: the third row has code 0x12.
    browser.page_list.subpage_hover = 0x12;
    RecordingCanvas canvas;
    draw_page_list(browser, canvas, FRAME, NOW);
    const double top = browser.regions.subpage_list.y0;
    const auto texts = texts_of(canvas);
    EXPECT_NE(find_text(texts, "Sub-pages of 101 (3)"), nullptr);
    ASSERT_EQ(browser.regions.subpage_rows.size(), 3U);
    // Third row, so 2 x 27 = 54 below the list's top.
    EXPECT_EQ(browser.regions.subpage_rows[2], (regions::SubpageRow { Rect { 228, top + 54, 488, top + 81 }, 0x12 }));
    EXPECT_TRUE(has_fill(canvas, Rect { 228, top + 27, 488, top + 54 }, rgb(0x1A3CFF)));
    EXPECT_TRUE(has_fill(canvas, Rect { 228, top + 54, 488, top + 81 }, rgb(0x2A2D35)));
    const call::Text* position = find_text(texts, "2/3");
    ASSERT_NE(position, nullptr);
    // The position stands where the other rows have their number, and the title after it keeps its
    // usual place at 296.
    EXPECT_EQ(position->rect.x0, 240);
    EXPECT_EQ(find_text(texts, "Two")->rect.x0, 296);

    // Controls of another page mark no sub-page as in view.
    browser.page_controls.controls->page = 0x102;
    // The controls may still belong to a page shown before. Its position says nothing about page
    // 101, so the row that was blue a moment ago must now be plain.
    RecordingCanvas other;
    draw_page_list(browser, other, FRAME, NOW);
    EXPECT_FALSE(has_fill(other, Rect { 228, top + 27, 488, top + 54 }, rgb(0x1A3CFF)));
}

// ---- presses through the whole frame ----

struct Window {
    // One canvas serves both drawing and pressing, because handling a press takes a canvas as
    // well.
    RecordingCanvas canvas;
    Browser browser = with_pages(0, 5);

    // Draws a whole frame and keeps the calls of that frame alone. It has to run before a press,
    // and again after a change of state, since presses go by the regions last drawn.
    void draw(std::uint64_t now = NOW)
    {
        canvas.calls.clear();
        draw_browser(browser, canvas, now, 1440, 900);
    }
    // Moves the pointer first, as a press has no position of its own, then empties the outputs, so
    // that what is returned came from the press and not from the move.
    std::vector<Output> press(double x, double y)
    {
        browser.pointer_moved(NOW, x, y);
        browser.outputs.clear();
        browser.pointer_pressed(canvas, 0, NOW);
        return browser.outputs;
    }
};

TEST(ListPresses, MagazineRowsAndPageRowsReachTheModel)
{
    Window window;
    window.draw();
    // The middle of the third magazine row: two steps of 66 down and half of its height of 60.
    window.press(100, 152 + 2 * 66 + 30);
    EXPECT_EQ(window.browser.page_list.list_bank, 2);
    EXPECT_EQ(window.browser.page_list.list_focus, 0);

    // The press chose magazine 3, which has no pages in this channel; going back to the first one
    // brings its rows back for the next press.
    window.browser.page_list.list_bank = 0;
    window.draw();
    // Ten units into the fourth row, which starts at 192 + 81 = 273, so slot 3 must be selected.
    window.press(300, 192 + 27 * 3 + 10);
    EXPECT_EQ(window.browser.page_list.selected, 3U);
    EXPECT_EQ(window.browser.page_list.list_focus, 1);
}

TEST(ListPresses, TryAgainReloadsAndGoBackGoesBack)
{
    Window window;
    window.browser.strip.certificate_problem = CertificateProblem::Expired;
    window.browser.strip.flags = STRIP_CAN_GO_BACK;
    window.draw();
    // Copied before the first press, which may change what the browser holds. The place stays
    // valid for the second press because the same screen is drawn again in between.
    const Rect retry = window.browser.overlays.certificate_retry;
    const Rect back = window.browser.overlays.certificate_back;
    // An empty rectangle would send the press to the window's corner, and the failure would then
    // be hard to read; this stops the test earlier.
    ASSERT_NE(retry, Rect {});
    EXPECT_EQ(window.press(retry.x0 + 5, retry.y0 + 5), std::vector<Output> { Output { Output::Reload {} } });
    window.draw();
    EXPECT_EQ(window.press(back.x0 + 5, back.y0 + 5), std::vector<Output> { Output { Output::Back {} } });
}

// A magazine without pages in a channel with pages elsewhere: the whole
// frame's wall names the magazines that hold them; a magazine with pages,
// or a channel with none, gets no such words.
TEST(EmptyMagazine, TheWallNamesTheMagazinesThatHoldPages)
{
    // The texts count magazines from 1 while the data counts from 0, so { 1, 3 } reads "magazines
    // 2 and 4". One entry takes the singular, two are joined by "and", and longer lists put commas
    // before that.
    struct Case {
        std::vector<std::size_t> with_pages; // magazines 0 to 7
        std::size_t shown;
        std::string empty;
        std::string others;
    };
    for (const Case& c : {
             Case { { 1, 3 }, 0, "Magazine 1 has no pages", "This channel's pages are in magazines 2 and 4" },
             Case { { 7 }, 2, "Magazine 3 has no pages", "This channel's pages are in magazine 8" },
             Case { { 0, 1, 4 }, 3, "Magazine 4 has no pages", "This channel's pages are in magazines 1, 2 and 5" },
             Case { { 0, 1, 2, 3, 4, 5, 6 }, 7, "Magazine 8 has no pages",
                 "This channel's pages are in magazines 1, 2, 3, 4, 5, 6 and 7" },
             Case { { 1 }, 1, "", "" },
             Case { {}, 0, "", "" },
         }) {
        Browser browser = Browser::create(true, 0);
        Channel channel = Channel::empty();
        channel.number = 3;
        // One page in a magazine is enough for it to be named; slot 100 x 3 + 4 = 304, for
        // instance, lies in the fourth.
        for (const std::size_t magazine : c.with_pages)
            channel.slots[100 * magazine + 4] = interface_types::channel::PageSlot { "Page", 2 };
        browser.set_channel(std::move(channel));
        browser.page_list.list_bank = static_cast<std::uint8_t>(c.shown);
        RecordingCanvas canvas;
        draw_browser(browser, canvas, NOW, 1440, 900);
        const auto texts = texts_of(canvas);
        // Looks for the ending alone, so the cases that expect silence also fail if the words name
        // some other magazine.
        const bool said = std::ranges::any_of(texts, [](const call::Text& t) { return t.text.ends_with(" has no pages"); });
        EXPECT_EQ(said, !c.empty.empty()) << c.shown;
        // The last two cases end here: a magazine with a page of its own, and a channel without
        // pages, where there is no other magazine to point to.
        if (c.empty.empty()) continue;
        const call::Text* empty = find_text(texts, c.empty);
        ASSERT_NE(empty, nullptr) << c.empty;
        // Centred in the wall (the page area right of the list, x 496 to 1432).
        EXPECT_GT(empty->rect.x0, 496 + 24);
        EXPECT_NE(find_text(texts, c.others), nullptr) << c.others;
    }
}

} // namespace

} // namespace draw_lists_test
} // namespace interface_core::browser::draw
