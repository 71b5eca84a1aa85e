/*
 * Checks the value types behind a page: what a fresh Page holds, how its bounded list and its
 * bounded text behave at their limits, and how warnings are found by name. The tests share no
 * state; they work on objects they make themselves.
 */
#include "brimtal_formats/page.hpp"
#include "brimtal_base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace page_test {

namespace {

using namespace brimtal_formats;
using page::issues::Warning;

TEST(Page, NewRecordHoldsTheDefaults)
{
    page::Page p;
    EXPECT_EQ(p.number, (tti::PageNumber { 1, 0x00 }));
    // The rows are full of spaces while rows_given is 0, so the content of a row does not tell
    // whether the source gave it.
    EXPECT_EQ(p.rows_given, 0u);
    for (const page::Row& row : p.rows)
        EXPECT_TRUE(std::ranges::all_of(row, [](std::uint8_t b) { return b == 0x20; }));
    EXPECT_TRUE(p.labelled_links_usable);
    EXPECT_FALSE(p.region.has_value());
    EXPECT_FALSE(p.function_coding.has_value());
    EXPECT_FALSE(p.cursor.has_value());
    EXPECT_TRUE(std::ranges::none_of(p.fastext, [](const auto& link) { return link.has_value(); }));
    EXPECT_TRUE(p.issues.empty() && p.key_links.empty() && p.packets_26.empty());
}

TEST(Page, ListsStopAtTheirLimit)
{
    page::Page p;
    for (std::uint32_t line = 1; line <= page::MAX_ISSUES; ++line)
        EXPECT_TRUE(p.issues.push({ line, page::issues::IssueKind::BadLink }));
    EXPECT_FALSE(p.issues.push({ 99, page::issues::IssueKind::BadLink }));
    EXPECT_EQ(p.issues.size(), 16u);
    EXPECT_EQ(p.issues.view().back().line, 16u);
}

// DE and DS texts: at most 64 bytes, cut only between characters, and
// valid UTF-8 whatever the file held.
TEST(PageText, CutFallsOnACharacterBoundaryAndTextStaysValid)
{
    struct Case {
        std::string source;
        std::string expected;
        bool cut;
    };
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    const std::string a63(63, 'a'), a62(62, 'a'), a64(64, 'a');
    const Case cases[] = {
        { "Read back page  14/12/01", "Read back page  14/12/01", false },
        { a64, a64, false },
        { a64 + "b", a64, true },
        { a63 + euro, a63, true },            // the euro sign would end at byte 66
        { a62 + euro, a62, true },
        { a62 + "\xC3\xA9", a62 + "\xC3\xA9", false }, // ends exactly at 64
        { "caf\xE9", "caf\xEF\xBF\xBD", false },        // a Latin-1 byte becomes U+FFFD
        { "\xC3", "\xEF\xBF\xBD", false },              // a cut-off character too
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false }, // a surrogate: three bad bytes
        { a62 + "\xFF", a62, true },                    // U+FFFD does not fit after 62 bytes
        { "", "", false },
    };
    for (const Case& c : cases) {
        page::Text text;
        // set() returns true when text was cut, not when it succeeded. Replacing bad bytes is no
        // cut in itself: the lone 0xE9 grows to three bytes and the result is still false. The
        // limit holds after replacement, so 62 letters and 0xFF, 63 bytes in the source, would
        // need 65 and are cut.
        EXPECT_EQ(text.set(c.source), c.cut) << c.source;
        EXPECT_EQ(text.view(), c.expected) << c.source;
        EXPECT_LE(text.view().size(), page::TEXT_BYTES);
        EXPECT_TRUE(brimtal_base::utf8::is_valid(text.view())) << c.source;
    }
}

TEST(PageIssues, WarningNamesMatchWholeNamesInAnyCase)
{
    EXPECT_EQ(Warning::from_name("hidden-content"), Warning { Warning::HiddenContent });
    EXPECT_EQ(Warning::from_name("HiDDen-CONTENT"), Warning { Warning::HiddenContent });
    EXPECT_EQ(Warning::from_name("page-number-not-shown"), Warning { Warning::PageNumberNotShown });
    EXPECT_EQ(Warning::from_name("No-Other-Route"), Warning { Warning::NoOtherRoute });
    // Names are neither trimmed nor matched by prefix; a space, a missing part or one extra letter
    // is enough to find nothing.
    for (std::string_view bad : { "hidden-content ", " hidden-content", "hidden", "hidden-contents", "" })
        EXPECT_FALSE(Warning::from_name(bad).has_value()) << "'" << bad << "'";
    // bit() gives a mask and not a bit position.
    EXPECT_EQ(Warning { Warning::HiddenContent }.bit(), 0x4);
    EXPECT_EQ(Warning { Warning::NoOtherRoute }.name(), "no-other-route");
}

} // namespace

} // namespace page_test
