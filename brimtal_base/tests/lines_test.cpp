#include "brimtal_base/lines.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty())
        lines.emplace_back(brimtal_base::take_line(text));
    return lines;
}

TEST(Lines, EachEndsAtItsLineFeedAndLosesOnlyTheCarriageReturnBeforeIt)
{
    struct Case {
        std::string_view text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { "one\ntwo\n", { "one", "two" } },
        { "one\r\ntwo", { "one", "two" } },
        { "\n\r\nthree", { "", "", "three" } },
        // A carriage return is the line's own unless a line feed follows it.
        { "a\rb\r", { "a\rb\r" } },
        { "a\r\r\n", { "a\r" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines_of(c.text), c.lines) << c.text;
}

} // namespace
