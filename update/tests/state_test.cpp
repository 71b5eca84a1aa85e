/*
 * Feeds whole state file texts to State::parse and checks either the fields read or the wording of
 * the refusal. The local parse turns text into the byte span the library takes, and refusal builds
 * on it to reduce an outcome to one comparable string. Together the tests fix the line order
 * (header, current, then optional previous, trial and rolled-back, then bad versions), the two
 * formats that are read, and the bounds of the counts, the bad list and the file length.
 */
#include "update/state.hpp"

#include <gtest/gtest.h>
#include <string>

namespace state_test {

namespace {

using update::state::Refused;
using update::state::State;
using update::state::Trial;
using update::version::Version;

std::expected<State, Refused> parse(std::string_view text)
{
    return State::parse({ reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
}

// A text that was read gives "(read)", so a wrongly accepted case fails with a plain mismatch. The
// view is returned after the local state is gone, so display has to give text that outlives the
// error object.
std::string_view refusal(std::string_view text)
{
    auto state = parse(text);
    if (state) return "(read)";
    return state.error().display();
}

TEST(StateFile, ReadsEveryLine)
{
    auto state = parse("brimtal-state 2\n"
                       "current 1.2.3\n"
                       "previous 1.2.2\n"
                       "trial 1.3.0 2 4 1\n"
                       "rolled-back 1.2.4\n"
                       "bad 1.2.4\n"
                       "bad 1.2.10\n");
    ASSERT_TRUE(state) << state.error().display();
    EXPECT_EQ(state->current, (Version { 1, 2, 3 }));
    EXPECT_EQ(state->previous, (Version { 1, 2, 2 }));
    // The trial fields are the version, the failed starts, the starts that never started and the
    // running mark.
    EXPECT_EQ(state->trial, (Trial { { 1, 3, 0 }, 2, 4, true }));
    EXPECT_EQ(state->rolled_back, (Version { 1, 2, 4 }));
    // Numeric order puts 1.2.10 after 1.2.4; compared as text it would come first and break the
    // ascending order that parse asks for.
    EXPECT_EQ(state->bad, (std::vector<Version> { { 1, 2, 4 }, { 1, 2, 10 } }));
    // With a trial present, running is its version 1.3.0, not the current 1.2.3.
    EXPECT_EQ(state->running(), (Version { 1, 3, 0 }));
    EXPECT_TRUE(state->is_bad({ 1, 2, 10 }));
    EXPECT_FALSE(state->is_bad({ 1, 2, 3 }));
}

TEST(StateFile, OnlyTheCurrentLineIsNeeded)
{
    auto state = parse("brimtal-state 1\ncurrent 0.1.0\n");
    ASSERT_TRUE(state);
    // A default State with current set must equal the parsed one, so a missing line leaves its
    // field at the default.
    State expected;
    expected.current = { 0, 1, 0 };
    EXPECT_EQ(*state, expected);
    EXPECT_EQ(state->running(), (Version { 0, 1, 0 }));
}

TEST(StateFile, RunningIsTheTrialWhateverItsMark)
{
    // Both counts and the mark are 0, so the presence of the trial line alone decides.
    auto state = parse("brimtal-state 2\ncurrent 1.0.0\ntrial 2.0.0 0 0 0\n");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->running(), (Version { 2, 0, 0 }));
}

TEST(StateFile, FormatOneTrialHasOnlyTheFailedStarts)
{
    auto state = parse("brimtal-state 1\ncurrent 1.0.0\ntrial 1.2.3 1\n");
    ASSERT_TRUE(state);
    // The two fields that a format 1 line lacks are filled in as 0 and false.
    EXPECT_EQ(state->trial, (Trial { { 1, 2, 3 }, 1, 0, false }));
    // Neither format takes the other's field count: two fields after "trial" in format 1, four in
    // format 2.
    EXPECT_EQ(refusal("brimtal-state 2\ncurrent 1.0.0\ntrial 1.2.3 1\n"), "a trial line that is not one");
    EXPECT_EQ(refusal("brimtal-state 1\ncurrent 1.0.0\ntrial 1.2.3 1 0 0\n"), "a trial line that is not one");
}

// No valid state file comes near the limit (32 bad lines and the optional
// ones make well under a kilobyte), so a file of exactly the limit is read
// and refused by its content, one byte more by its length.
TEST(StateFile, ReadsExactlyItsLimit)
{
    std::string text = "brimtal-state 2\ncurrent 1.2.3\n";
    // The filler is shortened by the bytes already there and by 1 for the closing line end, which
    // makes the total exactly the limit. Without that line end the text would be refused for its
    // unfinished last line instead.
    text += std::string(update::state::MAX_STATE_BYTES - text.size() - 1, 'x') + "\n";
    ASSERT_EQ(text.size(), update::state::MAX_STATE_BYTES);
    EXPECT_EQ(refusal(text), "a line that is not a bad version");
    EXPECT_EQ(refusal(text + "\n"), "the state file is too long");
}

// One text and the exact wording it is refused with. Both are plain C strings, so a text ends at
// its first zero byte and the pointers must stay valid while the cases are run.
struct Case {
    const char* text;
    const char* refusal;
};

// Some texts break more than one rule and show which check comes first: the empty text lacks a
// header too but is refused for its missing line end, and the one with \xFF has no valid current
// version but is refused as not text. The trial cases mark the edges of the fields: 3 failed
// starts pass and 4 do not, 4 starts that never started pass and 5 do not, and the running mark is
// a single 0 or 1.
TEST(StateFile, RefusesWithTheFirstFailingCheck)
{
    // The versions 2.1.0 to 2.33.0 are valid and ascending, so the count of 33 is what fails. The
    // string is declared before the table because a case holds a pointer into it.
    const std::string many_bad = [] {
        std::string s = "brimtal-state 2\ncurrent 1.0.0\n";
        for (int i = 1; i <= 33; ++i)
            s += "bad 2." + std::to_string(i) + ".0\n";
        return s;
    }();
    const Case cases[] = {
        { "brimtal-state 2\ncurrent 1.0.0\xFF\n", "the state file is not text" },
        { "brimtal-state 2\ncurrent 1.0.0", "the state file does not end its last line" },
        { "", "the state file does not end its last line" },
        { "\n", "not a state file of this format" },
        { "brimtal-state 3\ncurrent 1.0.0\n", "not a state file of this format" },
        { "brimtal-state 2 \ncurrent 1.0.0\n", "not a state file of this format" },
        { "brimtal-state 2\r\ncurrent 1.0.0\n", "not a state file of this format" },
        { "brimtal-state 2\n", "no current version" },
        { "brimtal-state 2\ncurrent 1.0\n", "no current version" },
        { "brimtal-state 2\nprevious 1.0.0\n", "no current version" },
        { "brimtal-state 2\ncurrent  1.0.0\n", "no current version" },
        { "brimtal-state 2\ncurrent 1.0.0\nprevious x\n", "a previous version that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\ntrial 1.2.3 1 0\n", "a trial line that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\ntrial 1.2.3  1 0 0\n", "a trial line that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\ntrial 1.2 1 0 0\n", "a trial version that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\ntrial 1.2.3 4 0 0\n", "a count of failed starts that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\ntrial 1.2.3 10 0 0\n",
            "a count of failed starts that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\ntrial 1.2.3 x 0 0\n", "a count of failed starts that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\ntrial 1.2.3 3 5 0\n",
            "a count of starts that never started that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\ntrial 1.2.3 3 44 0\n",
            "a count of starts that never started that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\ntrial 1.2.3 3 4 2\n", "a trial's running mark that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\ntrial 1.2.3 3 4 01\n", "a trial's running mark that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\nrolled-back 1.2.3.4\n", "a rolled-back version that is not one" },
        { "brimtal-state 2\ncurrent 1.0.0\nbad 1.0.1\nbad 1.0.1\n",
            "the bad versions are not each once in order" },
        { "brimtal-state 2\ncurrent 1.0.0\nbad 1.0.2\nbad 1.0.1\n",
            "the bad versions are not each once in order" },
        { "brimtal-state 2\ncurrent 1.0.0\nbad 1.0.1\n\n", "a line that is not a bad version" },
        // Optional lines are taken only in their order.
        { "brimtal-state 2\ncurrent 1.0.0\ntrial 1.2.3 0 0 0\nprevious 1.0.0\n",
            "a line that is not a bad version" },
        { "brimtal-state 2\ncurrent 1.0.0\nbad 1.0.1\nrolled-back 1.0.1\n",
            "a line that is not a bad version" },
        { many_bad.c_str(), "too many bad versions" },
    };
    // Printing the text tells which case failed, as several share one refusal.
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.text), c.refusal) << '"' << c.text << '"';
}

TEST(StateFile, ThirtyTwoBadVersionsAreRead)
{
    // The accepted side of the edge that many_bad crosses above: 2.1.0 to 2.32.0, in ascending
    // order.
    std::string text = "brimtal-state 2\ncurrent 1.0.0\n";
    for (int i = 1; i <= 32; ++i)
        text += "bad 2." + std::to_string(i) + ".0\n";
    auto state = parse(text);
    ASSERT_TRUE(state) << state.error().display();
    EXPECT_EQ(state->bad.size(), 32u);
}

} // namespace

} // namespace state_test
