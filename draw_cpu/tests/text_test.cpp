/*
 * Checks text measuring and layout through a Painter, from the small-capitals conversion up to the
 * fonts that supply the glyphs. Nearly every test makes its own Painter, so the layout cache
 * starts empty and its counts can be compared with exact numbers. Measuring a text and laying it
 * out go through that one cache, which is why the tests read layout_count after a mix of calls.
 * The font tests look at the face of each run, and one also paints glyphs with cairo and counts
 * the lit pixels.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "draw_cpu/painter.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <string>

namespace text_test {

namespace {

using draw_cpu::Painter;
using draw_cpu::shaping::ByteRange;
using interface_core::canvas::Style;

// The fields given by position are the size, then monospace, bold and small capitals.
constexpr Style PLAIN_15 { 15.0F };
constexpr Style SMALL_CAPS_15 { 15.0F, false, false, true };
constexpr Style MONO_17 { 17.0F, true };

TEST(SmallCaps, ReplacesLowerCaseLettersAndKeepsTheirRanges)
{
    // Ranges are half-open byte offsets of the replaced letters, with neighbours merged: in "Back"
    // the letters a, c and k give the one range 1 to 4. In these cases the text and its capitals
    // have the same byte length, so an offset means the same place in both.
    struct Case {
        std::string text;
        std::string expected;
        std::vector<ByteRange> ranges;
    };
    const std::vector<Case> cases {
        { "Back", "BACK", { { 1, 4 } } }, { "aB c", "AB C", { { 0, 1 }, { 3, 4 } } },
        { "\xC3\x9F", "SS", { { 0, 2 } } },       // sharp s: two capitals
        { "Page 100", "PAGE 100", { { 1, 4 } } }, // digits and capitals stay
        { "", "", {} }, { "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", { { 0, 5 } } }, // été: two-byte letters
        { "x\xFFy", "X\xFFY", { { 0, 1 }, { 2, 3 } } }, // ill-formed bytes are copied
    };
    for (const Case& c : cases) {
        const draw_cpu::SmallCaps got = draw_cpu::small_caps(c.text);
        EXPECT_EQ(got.text, c.expected) << c.text;
        EXPECT_EQ(got.ranges, c.ranges) << c.text;
    }
}

TEST(TextLayout, ReplacedLettersAreSetAtFourFifthsOfTheSize)
{
    Painter painter;
    // The literal is split before the 7 because a hex escape takes in every hex digit that follows
    // it.
    const auto* layout = draw_cpu::layout(painter,
        "B\xC3\x9F"
        "7",
        SMALL_CAPS_15); // "Bß7"
    ASSERT_NE(layout, nullptr);
    // The face could serve the whole text, but the change of size splits it: B at 15, SS at 15 * 4
    // / 5 = 12, and 7 at 15 again, since a digit is not replaced.
    ASSERT_EQ(layout->runs.size(), 3U);
    EXPECT_EQ(layout->runs[0].size, 15.0F); // B
    EXPECT_EQ(layout->runs[1].size, 12.0F); // SS
    EXPECT_EQ(layout->runs[1].count, 2U);
    EXPECT_EQ(layout->runs[2].size, 15.0F); // 7
    // The capitals are narrower than full-size ones.
    EXPECT_LT(painter.text_width("b", SMALL_CAPS_15), painter.text_width("B", SMALL_CAPS_15));
    // Nothing is replaced in a text of capitals, so the two widths must be exactly equal.
    EXPECT_EQ(painter.text_width("BACK", SMALL_CAPS_15), painter.text_width("BACK", PLAIN_15));
}

TEST(TextLayout, TrailingWhiteSpaceAndEmptyTexts)
{
    Painter painter;
    EXPECT_GT(painter.text_width("ab", PLAIN_15), 0.0);
    EXPECT_EQ(painter.text_width("ab   ", PLAIN_15), painter.text_width("ab", PLAIN_15));
    EXPECT_EQ(painter.text_width("", PLAIN_15), 0.0);
    // A text of spaces alone is all trailing space, so nothing of it is measured.
    EXPECT_EQ(painter.text_width("   ", PLAIN_15), 0.0);
    EXPECT_GT(
        painter.text_width("  ab", PLAIN_15), painter.text_width("ab", PLAIN_15)); // leading space counts
    EXPECT_EQ(painter.text_width("ab", Style { 0.0F }), 0.0);                      // no size, no layout
}

TEST(TextLayout, LineHeightIgnoresSmallCapsAndReusesTheLayoutOfX)
{
    Painter painter;
    const double plain = painter.line_height(PLAIN_15);
    EXPECT_GT(plain, 0.0);
    EXPECT_EQ(painter.layout_count, 1U);
    // The count must stay at 1: the call finds the entry made for the plain style, so small
    // capitals make no second entry for the line height.
    EXPECT_EQ(painter.line_height(SMALL_CAPS_15), plain);
    EXPECT_EQ(painter.layout_count, 1U);
    EXPECT_EQ(plain,
        painter.text_width("X", PLAIN_15) > 0 ? draw_cpu::layout(painter, "X", PLAIN_15)->height : 0.0F);
}

TEST(TextLayout, OnlyHardBreaksStartLines)
{
    Painter painter;
    const double line = painter.line_height(PLAIN_15);
    const auto* two = draw_cpu::layout(painter, "a\nbb", PLAIN_15);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->lines.size(), 2U);
    EXPECT_EQ(two->height, 2 * line);
    // The width is that of the widest line. It is read through the pointer after "bb" has been
    // laid out, so an entry must stay in place while another is added.
    EXPECT_EQ(two->width, painter.text_width("bb", PLAIN_15));

    // Every hard break, CR LF as one; a long line never wraps.
    for (const char* text : { "a\rb", "a\r\nb", "a\vb", "a\fb",
             "a\xC2\x85"
             "b",
             "a\xE2\x80\xA8"
             "b",
             "a\xE2\x80\xA9"
             "b" }) {
        // The last three texts hold U+0085, U+2028 and U+2029. Their literals are split because b
        // is a hex digit too.
        const auto* layout = draw_cpu::layout(painter, text, PLAIN_15);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->lines.size(), 2U) << text;
    }
    const std::string long_line(2000, 'w');
    EXPECT_EQ(draw_cpu::layout(painter, long_line, PLAIN_15)->lines.size(), 1U);
    // A break at the end leaves an empty last line.
    EXPECT_EQ(draw_cpu::layout(painter, "a\n", PLAIN_15)->height, 2 * line);
}

TEST(LayoutCache, MeasuringThenDrawingLaysOutOnce)
{
    Painter painter;
    painter.text_width("Reload", PLAIN_15);
    const auto* again = draw_cpu::layout(painter, "Reload", PLAIN_15);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(painter.layout_count, 1U);

    painter.text_width("Reload", Style { 15.0F, false, true });
    EXPECT_EQ(painter.layout_count, 2U); // regular and bold are two entries
    painter.text_width("Reload", Style { 14.0F });
    // This is the next float above 14, so the key must hold the exact size; rounding it would
    // merge the two entries.
    painter.text_width("Reload", Style { 14.000001F });
    EXPECT_EQ(painter.layout_count, 4U); // two sizes, two keys
    EXPECT_EQ(painter.layout_cache.size(), 4U);
}

TEST(LayoutCache, AHitAllocatesNothing)
{
    Painter painter;
    // At 37 characters the label is too long for the buffer inside a std::string, so copying it
    // for a lookup would allocate and be counted.
    const std::string label = "Bookmarks and history of this channel";
    // These two calls fill the cache with the label and with the layout behind the line height, so
    // the loop below meets hits only.
    const double width = painter.text_width(label, SMALL_CAPS_15);
    painter.line_height(SMALL_CAPS_15);
    const std::size_t before = brimtal_base::testing::allocation_count();
    double again = 0.0;
    for (int i = 0; i < 100; ++i)
        again += painter.text_width(label, SMALL_CAPS_15) + painter.line_height(SMALL_CAPS_15);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_GT(again, 100 * width);
}

TEST(LayoutCache, TheMissAfterTheLimitEmptiesEverything)
{
    Painter painter;
    // Each number is a new text, so each call misses and the cache is exactly full afterwards.
    for (std::size_t i = 0; i < draw_cpu::LAYOUT_CACHE_LIMIT; ++i)
        painter.text_width(std::to_string(i), Style { i % 2 == 0 ? 12.0F : 13.0F });
    EXPECT_EQ(painter.layout_count, 4096U);
    painter.text_width("0", Style { 12.0F }); // a hit: nothing changes
    EXPECT_EQ(painter.layout_count, 4096U);

    // The count falls to 1 because it starts again when the cache is emptied; it is not a total
    // over the painter's life.
    painter.text_width("the 4097th", PLAIN_15);
    EXPECT_EQ(painter.layout_count, 1U);
    EXPECT_EQ(painter.layout_cache.size(), 1U);
    painter.text_width("0", Style { 12.0F }); // made anew
    EXPECT_EQ(painter.layout_count, 2U);
}

TEST(Fonts, SymbolsMissingFromRobotoComeFromFallbackAndPaintInk)
{
    Painter painter;
    const Style style { 17.0F };
    // The symbols are ⌨ ↻ ⋮ → ▲.
    for (const char* symbol :
        { "\xE2\x8C\xA8", "\xE2\x86\xBB", "\xE2\x8B\xAE", "\xE2\x86\x92", "\xE2\x96\xB2" }) {
        EXPECT_GT(painter.text_width(symbol, style), 0.0) << symbol;
        const auto* layout = draw_cpu::layout(painter, symbol, style);
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(layout->runs.size(), 1U);
        EXPECT_FALSE(layout->runs[0].face->built_in) << symbol;
        EXPECT_NE(layout->glyphs[0].index, 0U) << symbol; // not the missing-glyph box

        // The asserts stand before this point because a failing ASSERT returns at once, which
        // would skip the destroy calls below.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
        cairo_t* cairo = cairo_create(surface);
        draw_cpu::paint_layout(cairo, *layout, { 5, 5 }, interface_core::theme::rgb(0xFFFFFF));
        cairo_destroy(cairo);
        // Cairo needs a flush before the pixels are read directly, as drawing may still be
        // pending.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // The new surface is black and the text white, so a byte above 128 marks a pixel at least
        // about half covered.
        int ink = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ink += data[y * stride + x * 4 + 1] > 128 ? 1 : 0;
        cairo_surface_destroy(surface);
        EXPECT_GT(ink, 5) << symbol;
    }
}

TEST(Fonts, LettersComeFromTheBuiltInRoboto)
{
    Painter painter;
    const auto* regular = draw_cpu::layout(painter, "A", PLAIN_15);
    ASSERT_NE(regular, nullptr);
    // Faces are compared by address: a run points at the font object that painter.fonts hands out,
    // not at a copy.
    EXPECT_EQ(regular->runs.at(0).face, painter.fonts.roboto_regular());
    EXPECT_TRUE(regular->runs.at(0).face->built_in);
    const auto* bold = draw_cpu::layout(painter, "A", Style { 15.0F, false, true });
    EXPECT_EQ(bold->runs.at(0).face, painter.fonts.roboto_bold());
    EXPECT_NE(painter.fonts.open_sans_regular(), nullptr);
}

TEST(Fonts, MonospaceGivesEveryLetterOneWidth)
{
    Painter painter;
    EXPECT_GT(painter.text_width("iiii", MONO_17), 0.0);
    EXPECT_EQ(painter.text_width("iiii", MONO_17), painter.text_width("WWWW", MONO_17));
    // The same two texts must differ in the proportional font, which shows that the equality above
    // comes from the monospace style.
    EXPECT_NE(painter.text_width("iiii", PLAIN_15), painter.text_width("WWWW", PLAIN_15));
}

// The monospace text is set in the built-in DejaVu Sans Mono whatever the
// system's own monospace font is, so the window looks the same everywhere.
TEST(Fonts, MonospaceLettersComeFromTheBuiltInDejaVuSansMono)
{
    Painter painter;
    const auto* regular = draw_cpu::layout(painter, "iW0", MONO_17);
    ASSERT_NE(regular, nullptr);
    ASSERT_EQ(regular->runs.size(), 1U);
    EXPECT_EQ(regular->runs.at(0).face, painter.fonts.mono_regular());
    EXPECT_TRUE(regular->runs.at(0).face->built_in);
    EXPECT_EQ(regular->runs.at(0).face->name, "DejaVu Sans Mono");
    const auto* bold = draw_cpu::layout(painter, "iW0", Style { 17.0F, true, true });
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->runs.at(0).face, painter.fonts.mono_bold());
    // Without this, the bold check above would also pass if both styles shared one face.
    EXPECT_NE(painter.fonts.mono_bold(), painter.fonts.mono_regular());
}

TEST(Fonts, TextSetWhileTheSystemFontsLoadWaitsForThem)
{
    // Asked for at once, while the load on its own thread may still run: a
    // symbol the built-in fonts lack comes from the system's fonts.
    draw_cpu::fonts::prepare_system_fonts();
    // The load may already be done if other tests ran earlier in this process; the result must be
    // the same either way.
    Painter painter;
    const auto* layout = draw_cpu::layout(painter, "\xE2\x8B\xAE", MONO_17);
    ASSERT_NE(layout, nullptr);
    EXPECT_FALSE(layout->runs.at(0).face->built_in);
}

TEST(Fonts, MixedTextSplitsIntoRunsByCoverage)
{
    Painter painter;
    const auto* layout = draw_cpu::layout(painter, "Back \xE2\x8C\xA8 Home", PLAIN_15);
    ASSERT_NE(layout, nullptr);
    // The runs are Back, the symbol and Home. The size is the same throughout, so only the change
    // of face splits the text, and the spaces must join a neighbouring run.
    ASSERT_EQ(layout->runs.size(), 3U);
    EXPECT_TRUE(layout->runs[0].face->built_in);
    EXPECT_FALSE(layout->runs[1].face->built_in);
    EXPECT_TRUE(layout->runs[2].face->built_in);
    // The pen runs on across runs.
    EXPECT_GT(layout->glyphs.back().x, layout->glyphs.front().x);
    // A glyph's x is where it starts, so the last one lies left of the full width, which takes in
    // its advance.
    EXPECT_LT(layout->glyphs.back().x, layout->width);
}

TEST(Fonts, IllFormedTextStillLaysOut)
{
    Painter painter;
    // FF and FE never occur in UTF-8, and E2 82 is a three-byte sequence cut short by the end of
    // the text, so decoding must stop there.
    EXPECT_GT(painter.text_width("a\xFF\xFE"
                                 "b\xE2\x82",
                  PLAIN_15),
        0.0);
    EXPECT_GT(painter.text_width("a\xCC\x81", PLAIN_15), 0.0); // a combining mark after a letter
}

} // namespace

} // namespace text_test
