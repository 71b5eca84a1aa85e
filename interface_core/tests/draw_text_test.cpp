/*
 * Checks the text helpers and small widgets of the draw namespace on a canvas that records its
 * calls. A test calls a helper, pulls the recorded fills, texts, clips or polygons out by type
 * with of<>() and compares them with expected rectangles, so the order of the calls counts as well
 * as their values. In these sums a character is 10 wide, unless a test sets char_width, and a line
 * is 20 high. Recordings add up, so tests that draw again on one canvas clear its calls first.
 */
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

namespace interface_core::browser::draw {
namespace draw_text_test {
namespace {

using testing::RecordingCanvas;
namespace call = testing::call;

constexpr Style PLAIN { .size = 12.0F };

// Fixed metrics with a narrow ellipsis, so that a cut with "…" can fit
// where the whole text does not: letters 10 wide, "…" 4 wide.
struct NarrowEllipsisCanvas : RecordingCanvas {
    double text_width(std::string_view text, Style style)
    {
        RecordingCanvas::text_width(text, style);
        double width = measure(text);
        // Takes off 6 for each "…" found: "ab c…" is five characters, 50 - 6 = 44. Searching on
        // from at + 1 is enough, as that lands inside the three bytes of the same "…", where no
        // new match can start.
        for (std::size_t at = text.find(ELLIPSIS); at != std::string_view::npos; at = text.find(ELLIPSIS, at + 1))
            width -= char_width - 4;
        return width;
    }
};

TEST(DrawText, CharStartsAndCuts)
{
    const std::string text = "a\u00e9 \u2003b";
    // Offsets are in bytes: "é" takes two and the em space three, so "b" starts at 7. The second
    // argument shifts the whole list.
    EXPECT_EQ(char_starts(text, 0), (std::vector<std::size_t> { 0, 1, 3, 4, 7 }));
    EXPECT_EQ(char_starts(text, 100), (std::vector<std::size_t> { 100, 101, 103, 104, 107 }));
    const auto starts = char_starts(text, 0);
    // The space and the em space (both White_Space) before the cut go.
    EXPECT_EQ(cut_with_ellipsis(text, starts, 4), "a\u00e9\u2026");
    EXPECT_EQ(cut_with_ellipsis(text, starts, 2), "a\u00e9\u2026");
    EXPECT_EQ(cut_with_ellipsis(text, starts, 0), "\u2026");
    // A count past the five characters keeps the whole text, and the ellipsis is still added.
    EXPECT_EQ(cut_with_ellipsis(text, starts, 9), text + "\u2026");
}

TEST(DrawText, ElideCutsOnCharactersAndDropsSpaceBeforeTheEllipsis)
{
    NarrowEllipsisCanvas canvas;
    // "ab cd" is 50 wide; "ab c…" 44; "ab…" 24; "a…" 14; "…" 4.
    EXPECT_EQ(elide(canvas, "ab cd", PLAIN, 50), "ab cd");
    // The longest cut that fits is taken; the next case shows that an exact fit counts as fitting.
    EXPECT_EQ(elide(canvas, "ab cd", PLAIN, 49), "ab c\u2026");
    EXPECT_EQ(elide(canvas, "ab cd", PLAIN, 44), "ab c\u2026");
    // One step narrower the cut falls after "ab ", whose space is dropped.
    EXPECT_EQ(elide(canvas, "ab cd", PLAIN, 43), "ab\u2026");
    // "a…" needs 14, so at 13 the ellipsis stands alone; at 3 even its 4 do not fit and the result
    // is empty.
    EXPECT_EQ(elide(canvas, "ab cd", PLAIN, 13), "\u2026");
    EXPECT_EQ(elide(canvas, "ab cd", PLAIN, 3), "");
    EXPECT_EQ(elide(canvas, "x", PLAIN, 5), "\u2026");
    EXPECT_EQ(elide(canvas, "\u00e9\u00e9\u00e9", PLAIN, 25), "\u00e9\u00e9\u2026");
}

// An address is cut in its middle: its scheme, "…", its last part whole;
// then the last part loses its start; without a scheme or a last part, at
// its end (letters 10 wide, "…" 4).
TEST(DrawText, AddressesAreCutInTheirMiddle)
{
    NarrowEllipsisCanvas canvas;
    struct Case {
        std::string_view address;
        double width;
        std::string_view shown;
    };
    for (const Case& c : {
             // The first address fills its 190 exactly and stays whole. For monday.t42, 13 + 11
             // characters and the ellipsis make 244, and 8 + 11 make 194. At 150 the last part no
             // longer fits whole, so a tail of it stays: 8 + 6 characters and the ellipsis are
             // 144, and one more would be 154.
             Case { "https://a.example/x", 190, "https://a.example/x" },
             Case { "file:///home/ann/tv/monday.t42", 244, "file:///home/\u2026/monday.t42" },
             Case { "file:///home/ann/tv/monday.t42", 194, "file:///\u2026/monday.t42" },
             Case { "file:///home/ann/tv/monday.t42", 150, "file:///\u2026ay.t42" },
             Case { "file:///home/ann/tv/", 150, "file:///ho\u2026/tv/" },
             Case { "https://teletext.example.org/channel#100", 244, "https://tele\u2026/channel#100" },
             Case { "https://teletext.example.org", 124, "https://tele\u2026" },
             Case { "teefax:1/22", 60, "teefa\u2026" },
             Case { "file:///h\u00e9\u00e9\u00e9/a", 124, "file:///h\u00e9\u2026/a" },
         }) {
        // One buffer serves both calls; the first result has been compared before the second call
        // can write to it again.
        FitBuffer buffer;
        EXPECT_EQ(fit_address(canvas, c.address, PLAIN, c.width, buffer), c.shown) << c.address << " in " << c.width;
        EXPECT_LE(canvas.text_width(fit_address(canvas, c.address, PLAIN, c.width, buffer), PLAIN), c.width);
    }
}

// Left edge: band plus padding, 10 + 6 = 16. Top: half the spare height, 100 + (30 - 20) / 2 =
// 105. The second band is 10 high, which gives 100 + (10 - 20) / 2 = 95.
TEST(DrawText, LabelsCentreInTheirBand)
{
    RecordingCanvas canvas;
    label(canvas, Rect { 10, 100, 200, 130 }, "hello", PLAIN, rgb(0x123456), 6);
    // The room is 66 - 16 = 50, and this canvas counts "…" as 10, so four letters and the ellipsis
    // fill it.
    label_elided(canvas, Rect { 10, 100, 66, 110 }, "hello world", PLAIN, WHITE, 6);
    const auto texts = canvas.of<call::Text>();
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(texts[0], (call::Text { Rect { 16, 105, 200, 130 }, "hello", PLAIN, rgb(0x123456) }));
    // A band lower than a line: the text rect keeps a line's height.
    EXPECT_EQ(texts[1], (call::Text { Rect { 16, 95, 66, 115 }, "hell\u2026", PLAIN, WHITE }));
}

TEST(DrawText, WrapWordsGreedily)
{
    RecordingCanvas canvas;
    using Lines = std::vector<std::string>;
    EXPECT_EQ(wrap_words(canvas, "alpha beta", PLAIN, 50), (Lines { "alpha", "beta" }));
    EXPECT_EQ(wrap_words(canvas, "alpha beta", PLAIN, 100), (Lines { "alpha beta" }));
    // A word wider than the line is not split: "enormous", 80 wide, stands alone on a line of 30.
    EXPECT_EQ(wrap_words(canvas, "enormous a", PLAIN, 30), (Lines { "enormous", "a" }));
    EXPECT_EQ(wrap_words(canvas, "  a", PLAIN, 100), (Lines { "a" }));
    EXPECT_EQ(wrap_words(canvas, "a  b", PLAIN, 100), (Lines { "a  b" }));
    EXPECT_EQ(wrap_words(canvas, "   ", PLAIN, 100), Lines {});
    EXPECT_EQ(wrap_words(canvas, "", PLAIN, 100), Lines {});
    // Other white space stays inside a word; trailing spaces never break.
    EXPECT_EQ(wrap_words(canvas, "a\tb c   ", PLAIN, 50), (Lines { "a\tb c   " }));
}

// The edges come in the order top, bottom, left, right. The side edges run the full height, so the
// corners are covered twice. hairline does the same with a thickness of 1.
TEST(DrawText, OutlineIsFourSquareFills)
{
    RecordingCanvas canvas;
    outline(canvas, Rect { 0, 0, 100, 50 }, BLACK, 2);
    hairline(canvas, Rect { 5, 5, 10, 10 }, WHITE);
    const std::vector<call::Fill> expected { { Rect { 0, 0, 100, 2 }, 0, BLACK }, { Rect { 0, 48, 100, 50 }, 0, BLACK },
        { Rect { 0, 0, 2, 50 }, 0, BLACK }, { Rect { 98, 0, 100, 50 }, 0, BLACK }, { Rect { 5, 5, 10, 6 }, 0, WHITE },
        { Rect { 5, 9, 10, 10 }, 0, WHITE }, { Rect { 5, 5, 6, 10 }, 0, WHITE }, { Rect { 9, 5, 10, 10 }, 0, WHITE } };
    EXPECT_EQ(canvas.of<call::Fill>(), expected);
}

// A button records five fills, its rounded body and four frame edges, so index 5 is the body of
// the second one. "Go" is 20 wide and starts at (100 - 20) / 2 = 40. "Cancel" is 60 wide in a
// button of 30; centring alone would start it at 185, hence the stop at 200.
TEST(DrawText, ButtonsCentreTheirLabelButNeverLeftOfTheirEdge)
{
    RecordingCanvas canvas;
    button(canvas, Rect { 0, 0, 100, 40 }, "Go", true);
    button(canvas, Rect { 200, 0, 230, 40 }, "Cancel", false);
    const auto fills = canvas.of<call::Fill>();
    ASSERT_EQ(fills.size(), 10U);
    EXPECT_EQ(fills[0], (call::Fill { Rect { 0, 0, 100, 40 }, 4, ACCENT }));
    EXPECT_EQ(fills[1].colour, ACCENT);
    EXPECT_EQ(fills[5], (call::Fill { Rect { 200, 0, 230, 40 }, 4, BUTTON_BODY }));
    EXPECT_EQ(fills[6], (call::Fill { Rect { 200, 0, 230, 2 }, 0, BUTTON_FRAME }));
    const auto texts = canvas.of<call::Text>();
    EXPECT_EQ(texts[0], (call::Text { Rect { 40, 10, 100, 40 }, "Go", BUTTON_STYLE, WHITE }));
    EXPECT_EQ(texts[1], (call::Text { Rect { 200, 10, 230, 40 }, "Cancel", BUTTON_STYLE, WHITE }));
}

TEST(DrawText, TextFieldScrollsTheCaretIntoView)
{
    RecordingCanvas canvas;
    editor::Editor editor = editor::Editor::with_limit(100);
    editor.set_text("abcdefghij"); // caret at the end: 100 wide
    text_field(canvas, Rect { 0, 0, 66, 40 }, editor, true);
    // Inner area 8..58, 50 wide: scroll = 100 - 50 + 2 = 52.
    const auto fills = canvas.of<call::Fill>();
    EXPECT_EQ(canvas.of<call::PushClip>().front().rect, (Rect { 8, 0, 58, 40 }));
    // The 2 in the scroll is the caret's width; without it a caret at the end of the text would
    // lie just outside the clip. The text starts at 8 - 52 = -44, and the caret at -44 + 100 = 56.
    EXPECT_EQ(canvas.of<call::Text>().front().rect, (Rect { -44, 10, 110, 30 }));
    EXPECT_EQ(fills.back(), (call::Fill { Rect { 56, 10, 58, 30 }, 0, FIELD_TEXT }));
    EXPECT_EQ(canvas.of<call::PopClip>().size(), 1U);

    canvas.calls.clear();
    editor.place(0, false);
    // Passing true keeps the anchor at 0, so three characters are selected, 8 to 38, and the caret
    // follows at 38.
    editor.place(3, true);
    text_field(canvas, Rect { 0, 0, 66, 40 }, editor, true);
    const auto unscrolled = canvas.of<call::Fill>();
    EXPECT_EQ(canvas.of<call::Text>().front().rect, (Rect { 8, 10, 58, 30 }));
    EXPECT_EQ(unscrolled[unscrolled.size() - 2], (call::Fill { Rect { 8, 10, 38, 30 }, 0, SELECTION }));
    EXPECT_EQ(unscrolled.back(), (call::Fill { Rect { 38, 10, 40, 30 }, 0, FIELD_TEXT }));

    canvas.calls.clear();
    text_field(canvas, Rect { 0, 0, 66, 40 }, editor, false);
    EXPECT_EQ(canvas.of<call::Fill>().size(), 1U); // the ground only: no border, selection or caret
}

// Both entries with id 2 go. The result holds pointers into the vector, not copies, so the vector
// must outlive it.
TEST(DrawText, OtherFoldersKeepOrder)
{
    struct Folder {
        std::uint32_t id;
        std::string name;
    };
    const std::vector<Folder> folders { { 1, "a" }, { 2, "b" }, { 3, "c" }, { 2, "d" } };
    const auto kept = other_folders(std::span<const Folder>(folders), 2);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0], &folders[0]);
    EXPECT_EQ(kept[1], &folders[2]);
}

// The badge is laid out leftwards from 300: the digit takes 7, the gap 6 and the two offset
// squares 12, which makes the returned 25 and a left edge of 275.
TEST(DrawText, SubPageBadge)
{
    RecordingCanvas canvas;
    canvas.char_width = 7;
    EXPECT_EQ(sub_page_badge(canvas, Rect { 0, 100, 320, 130 }, 7, 300), 25);
    const auto fills = canvas.of<call::Fill>();
    ASSERT_EQ(fills.size(), 9U);
    // Four fills outline the rear square. The front one, 3 to the left and 3 down, gets a black
    // body before its own outline, so the rear lines do not show through it.
    EXPECT_EQ(fills[0], (call::Fill { Rect { 278, 109, 287, 110 }, 0, BADGE_BACK }));
    EXPECT_EQ(fills[4], (call::Fill { Rect { 275, 112, 284, 121 }, 0, BLACK }));
    EXPECT_EQ(fills[5], (call::Fill { Rect { 275, 112, 284, 113 }, 0, WHITE }));
    EXPECT_EQ(canvas.of<call::Text>().front(), (call::Text { Rect { 293, 105, 300, 130 }, "7", BADGE_STYLE, WHITE }));
}

// A hit rectangle is as wide as its text plus 8: 90 + 8 ends at 118, where the next begins, and "/
// News" adds 60 + 8. The slash thus belongs to the segment after it.
TEST(DrawText, BookmarkPathRecordsASegmentPerFolder)
{
    struct Folder {
        std::uint32_t number;
        std::string name;
    };
    const std::vector<Folder> path { { 1, "Bookmarks" }, { 7, "News" } };
    RecordingCanvas canvas;
    std::vector<PathHit> hits;
    bookmark_path(canvas, "", std::span<const Folder>(path), hits, Rect { 20, 100, 600, 132 });
    ASSERT_EQ(hits.size(), 2U);
    EXPECT_EQ(hits[0], (PathHit { 1, Rect { 20, 100, 118, 132 } }));
    EXPECT_EQ(hits[1], (PathHit { 7, Rect { 118, 100, 186, 132 } }));
    EXPECT_EQ(canvas.of<call::Text>()[1].text, "/ News");

    canvas.calls.clear();
    hits.clear();
    bookmark_path(canvas, "bbc", std::span<const Folder>(path), hits, Rect { 20, 100, 600, 132 });
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(canvas.of<call::Text>().front().text, "Bookmarks that match \u201cbbc\u201d");
}

TEST(DrawText, WindowButtons)
{
    RecordingCanvas canvas;
    window_buttons(canvas, Rect { 0, 0, 44, 32 }, Rect { 50, 0, 94, 32 }, Rect { 100, 0, 144, 32 });
    const auto fills = canvas.of<call::Fill>();
    ASSERT_EQ(fills.size(), 8U);
    EXPECT_EQ(fills[0].colour, rgb(0x22E822));
    EXPECT_EQ(fills[1].colour, rgb(0xFFF022));
    EXPECT_EQ(fills[2].colour, rgb(0xFF2222));
    // The marks are 14 wide about the middle of their button: 22 - 7 = 15 and 72 - 7 = 65.
    EXPECT_EQ(fills[3].rect, (Rect { 15, 20, 29, 23 }));
    EXPECT_EQ(fills[4].rect, (Rect { 65, 9, 79, 12 }));
    const auto polygons = canvas.of<call::Polygon>();
    ASSERT_EQ(polygons.size(), 2U);
    // The cross is centred on (122, 16), so one stroke ends at (115, 9). Its corner lies 1.5 to
    // the side of that point, half a thickness of 3, which is 1.5 / sqrt(2) = 1.06066 along x and
    // y.
    EXPECT_NEAR(polygons[0].points[0].x, 122 - 7 - 1.0606601717798212, 1e-12);
    EXPECT_NEAR(polygons[0].points[0].y, 16 - 7 + 1.0606601717798212, 1e-12);
}

TEST(DrawText, QrCodeModulesInsideAQuietZone)
{
    RecordingCanvas canvas;
    // 441 modules need 56 bytes; adding 7 before the division rounds up. Rows follow one another
    // without padding, highest bit first, so the last module is bit 440, the top bit of byte 55.
    std::vector<std::uint8_t> bits((21 * 21 + 7) / 8, 0);
    bits[0] = 0x80;                  // row 0, column 0
    bits[(21 * 21 - 1) / 8] |= 0x80 >> ((21 * 21 - 1) % 8); // row 20, column 20
    qr_code(canvas, Rect { 10, 20, 300, 310 }, 21, bits);
    const auto fills = canvas.of<call::Fill>();
    ASSERT_EQ(fills.size(), 3U);
    EXPECT_EQ(fills[0], (call::Fill { Rect { 10, 20, 300, 310 }, 0, WHITE }));
    // A border of 4 modules on both sides makes 21 + 8 = 29 across, so a module is 290 / 29 = 10
    // wide. Column 0 starts at 10 + 4 * 10 = 50 and column 20 at 10 + 24 * 10 = 250.
    EXPECT_EQ(fills[1], (call::Fill { Rect { 50, 60, 60, 70 }, 0, BLACK }));
    EXPECT_EQ(fills[2], (call::Fill { Rect { 250, 260, 260, 270 }, 0, BLACK }));

    // Bits past the given bytes are clear; n = 0 is the white square alone.
    canvas.calls.clear();
    const std::vector<std::uint8_t> short_bits { 0xFF };
    qr_code(canvas, Rect { 0, 0, 290, 290 }, 21, short_bits);
    // The white square and one fill for each of the 8 set bits.
    EXPECT_EQ(canvas.of<call::Fill>().size(), 9U);
    canvas.calls.clear();
    qr_code(canvas, Rect { 0, 0, 290, 290 }, 0, short_bits);
    EXPECT_EQ(canvas.of<call::Fill>().size(), 1U);
}

} // namespace

} // namespace draw_text_test
} // namespace interface_core::browser::draw
