/*
 * Exercises the reading of log lines made of a level letter, a comma and a text, and the checks on
 * the text alone. read() gives back either a level with its text or a Refusal, and it has to
 * refuse the same long or forbidden texts that check() refuses when called directly. The last test
 * ties refusals to page issue kinds.
 */
#include "brimtal_formats/log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace log_test {

namespace {

using namespace brimtal_formats::log;

TEST(Log, ReadSplitsLevelAndText)
{
    EXPECT_EQ(read("E,disk full").value().level, Level::Error);
    EXPECT_EQ(read("W,x").value().level, Level::Warning);
    // Only the first comma separates: the text keeps its leading space and its later comma.
    auto line = read("I, hello, world").value();
    EXPECT_EQ(line.level, Level::Information);
    EXPECT_EQ(line.text, " hello, world");

    for (std::string_view bad : { "", "E", "e,text", "X,text", "E;text", ",E", "EE,text" })
        EXPECT_EQ(read(bad).error(), Refusal::Form) << "'" << bad << "'";
    // With level and comma in place the form is right, so an empty text gets its own refusal and
    // not Form.
    EXPECT_EQ(read("W,").error(), Refusal::Empty);
}

TEST(Log, CheckRefusesLongTextsBadUtf8AndForbiddenCharacters)
{
    EXPECT_EQ(check(std::string(200, 'a')).value().size(), 200u);
    EXPECT_EQ(check(std::string(201, 'a')).error(), Refusal::TooLong);
    EXPECT_EQ(read("I," + std::string(201, 'a')).error(), Refusal::TooLong);
    EXPECT_EQ(check("").error(), Refusal::Empty);

    // 200 bytes of two-byte characters pass; a character may end at byte 200.
    std::string accents;
    for (int i = 0; i < 100; ++i)
        accents += "\xC3\xA9";
    EXPECT_TRUE(check(accents).has_value());

    // In order: a lead byte with nothing after it, one followed by a wrong byte, overlong forms of
    // two and three bytes, the surrogate U+D800, a value above U+10FFFF, a byte that UTF-8 never
    // uses, and a stray continuation byte.
    for (std::string_view bad : { "\xC3", "\xC3(", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "\xFF", "ok\x80" })
        EXPECT_EQ(check(bad).error(), Refusal::NotUtf8) << "bytes of length " << bad.size();

    struct Case {
        std::string_view text;
        bool forbidden;
    };
    // Rows sit on both sides of the range ends: U+009F is refused and U+00A0 passes, U+202E is
    // refused and U+202F passes.
    const Case cases[] = {
        { "tab\there", true },
        { "bell\x07", true },
        { "del\x7F", true },
        { "c1 \xC2\x80", true },          // U+0080
        { "c1 \xC2\x9F", true },          // U+009F
        { "nbsp \xC2\xA0", false },       // U+00A0
        { "\xD8\x9C", true },             // U+061C
        { "\xE2\x80\x8D", false },        // U+200D zero-width joiner
        { "\xE2\x80\x8E", true },         // U+200E
        { "rtl \xE2\x80\x8F mark", true }, // U+200F
        { "\xE2\x80\xAA", true },         // U+202A
        { "\xE2\x80\xAE", true },         // U+202E
        { "\xE2\x80\xAF", false },        // U+202F
        { "\xE2\x81\xA5", false },        // U+2065
        { "\xE2\x81\xA6", true },         // U+2066
        { "\xE2\x81\xA9", true },         // U+2069
        { "\xE2\x81\xAA", false },        // U+206A
        { "\xF0\x9F\x93\xBA tv", false }, // U+1F4FA
    };
    for (const Case& c : cases) {
        auto checked = check(c.text);
        if (c.forbidden)
            EXPECT_EQ(checked.error(), Refusal::ForbiddenCharacter) << c.text;
        else
            EXPECT_TRUE(checked.has_value()) << c.text;
    }
    EXPECT_EQ(read("E,rtl \xE2\x80\x8F").error(), Refusal::ForbiddenCharacter);
}

TEST(Log, RefusalsAreThePageIssueKinds)
{
    using brimtal_formats::page::issues::IssueKind;
    EXPECT_EQ(issue_kind(Refusal::Empty), IssueKind::LogEmpty);
    EXPECT_EQ(issue_kind(Refusal::TooLong), IssueKind::LogTooLong);
    EXPECT_EQ(issue_kind(Refusal::NotUtf8), IssueKind::LogNotUtf8);
    EXPECT_EQ(describe(Refusal::TooLong), "log line is longer than 200 bytes");
}

} // namespace

} // namespace log_test
