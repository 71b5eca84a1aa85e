/*
 * Checks that the list of dropped-line reports stays bounded while its count keeps growing, and
 * that each report's wording is exact. The first test fills lists through a helper and reads them
 * back by count, by lines and by iterators, which must agree.
 */
#include "core/dropped.hpp"

#include <gtest/gtest.h>

namespace dropped_test {

namespace {

using brimtal::dropped::Dropped;

Dropped with_lines(int n)
{
    Dropped dropped;
    for (int i = 1; i <= n; ++i)
        dropped.add(brimtal::dropped::settings_line(static_cast<std::uint64_t>(i + 1)));
    return dropped;
}

TEST(Dropped, KeepsSixtyFourTextsAndCountsTheRest)
{
    Dropped seventy = with_lines(70);
    EXPECT_EQ(seventy.count(), 70u);
    auto lines = seventy.lines();
    // 64 texts kept plus one closing line for the other 70 - 64 = 6; index 63 is the last kept
    // text.
    ASSERT_EQ(lines.size(), 65u);
    EXPECT_EQ(lines.front(), "line 2 of the settings file dropped");
    EXPECT_EQ(lines[63], "line 65 of the settings file dropped");
    EXPECT_EQ(lines.back(), "and 6 more lines dropped");
    EXPECT_EQ(std::vector<std::string>(seventy.begin(), seventy.end()), lines);

    // Exactly at the limit nothing is left over, so no closing line follows.
    Dropped sixty_four = with_lines(64);
    EXPECT_EQ(sixty_four.lines().size(), 64u);
    EXPECT_EQ(sixty_four.lines().back(), "line 65 of the settings file dropped");
    EXPECT_EQ(std::distance(sixty_four.begin(), sixty_four.end()), 64);

    Dropped none;
    EXPECT_TRUE(none.lines().empty());
    EXPECT_EQ(none.begin(), none.end());
}

TEST(Dropped, ReportTexts)
{
    using namespace brimtal::dropped;
    EXPECT_EQ(settings_too_long(), "the settings file is longer than 3145728 bytes; defaults used");
    EXPECT_EQ(settings_no_version_line(), "the settings file has no version line; defaults used");
    EXPECT_EQ(settings_line(7), "line 7 of the settings file dropped");
    EXPECT_EQ(history_too_long(), "the history file is longer than 16777216 bytes; none read");
    EXPECT_EQ(history_no_version_line(), "the history file has no version line; none read");
    // The largest unsigned 64-bit number must print whole, neither negative nor shortened.
    EXPECT_EQ(history_line(18446744073709551615u), "line 18446744073709551615 of the history file dropped");
    EXPECT_EQ(bookmarks_line(3), "line 3 of the bookmarks file dropped");
    EXPECT_EQ(session_line(4), "line 4 of the session file dropped");
    EXPECT_EQ(session_tab(), "a tab of the session file dropped");
}

} // namespace

} // namespace dropped_test
