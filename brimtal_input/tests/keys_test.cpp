/*
 * Tests the lookups between key codes and key names, the modifier test on codes, and the character
 * a key name gives on a US layout. name() and code() are checked first on chosen values and then
 * against each other over the whole range, with the table sizes as a cross-check. The tests share
 * no state, so their order does not matter.
 */
#include "brimtal_input/keys.hpp"
#include "brimtal_input/keys/us_layout.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

namespace brimtal_input::keys {
namespace keys_test {
namespace {

TEST(Keys, NamesOfCodes)
{
    struct Case {
        std::uint32_t code;
        std::optional<std::string_view> name;
    };
    // The cases sit on both sides of the gaps: 55 has a name and 56 has none, 59 has none and 60
    // has one, and likewise at 76/77, 79/80, 107/108, 127/128 and 235/236.
    const Case cases[] = {
        { 0, std::nullopt },      { 1, "Escape" },          { 2, "Enter" },           { 7, "ArrowLeft" },
        { 21, "F1" },             { 55, "F35" },            { 56, std::nullopt },     { 59, std::nullopt },
        { 60, "Numpad0" },        { 76, "NumpadEqual" },    { 77, std::nullopt },     { 79, std::nullopt },
        { 80, "ShiftLeft" },      { 92, "ColorF0Red" },     { 107, "AudioVolumeDown" }, { 108, std::nullopt },
        { 127, std::nullopt },    { 128, "Unidentified" },  { 129, "Alt" },           { 187, "Close" },
        { 206, "AudioVolumeMute" }, { 235, "ZoomToggle" },  { 236, std::nullopt },    { 0xFFFFFFFF, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(name(c.code), c.name) << c.code;
}

TEST(Keys, CodesOfNames)
{
    EXPECT_EQ(code("Enter"), 2u); // in both tables: its slot wins
    EXPECT_EQ(code("Alt"), 129u);
    EXPECT_EQ(code("AltLeft"), 82u);
    EXPECT_EQ(code("Unidentified"), unidentified());
    EXPECT_EQ(unidentified(), 128u);
    EXPECT_EQ(code("F24"), 44u);
    EXPECT_EQ(code("F35"), 55u);
    EXPECT_EQ(code("ZoomToggle"), 235u);
    EXPECT_EQ(code(""), std::nullopt);
    EXPECT_EQ(code("enter"), std::nullopt);
    EXPECT_EQ(code("Soft1"), std::nullopt);
}

// Every code that has a name maps back to itself, and every name of both
// tables has exactly one code.
TEST(Keys, NameAndCodeAreInverse)
{
    std::set<std::string_view> names;
    std::size_t named = 0;
    // 300 lies well past the last named code, 235, so the count below would also expose a stray
    // name in between.
    for (std::uint32_t c = 0; c < 300; ++c) {
        const auto n = name(c);
        if (!n)
            continue;
        ++named;
        EXPECT_EQ(code(*n), c) << *n;
        EXPECT_TRUE(names.insert(*n).second) << *n;
    }
    EXPECT_EQ(named, FILLED_SLOTS + EXTRA_NAMES);
    // Goes from names to codes, which the loop above cannot do for a name that no code returns.
    for (const std::string_view n : KEY_VALUES)
        EXPECT_TRUE(code(n).has_value()) << n;
}

TEST(Keys, ModifierCodes)
{
    for (std::uint32_t c = 0; c < 300; ++c) {
        const auto n = name(c);
        // Codes outside the two ranges are judged by name. NumLock is not among these names, so
        // the check on it below holds because its code falls in one of the ranges.
        const bool expected = (c >= 15 && c <= 17) || (c >= 80 && c <= 91)
            || (n
                && (*n == "Alt" || *n == "AltGraph" || *n == "Control" || *n == "Fn" || *n == "FnLock"
                    || *n == "Hyper" || *n == "Meta" || *n == "Shift" || *n == "Super" || *n == "Symbol"
                    || *n == "SymbolLock"));
        EXPECT_EQ(is_modifier(c), expected) << c;
    }
    EXPECT_TRUE(is_modifier(*code("ShiftLeft")));
    EXPECT_TRUE(is_modifier(*code("AltGraph")));
    EXPECT_TRUE(is_modifier(*code("NumLock")));
    EXPECT_FALSE(is_modifier(*code("Enter")));
    EXPECT_FALSE(is_modifier(*code("Unidentified")));
    EXPECT_FALSE(is_modifier(300));
}

TEST(Keys, UsBase)
{
    using us_layout::us_base;
    // A match must be exact: KeyA gives a lower-case 'a', while a longer name, a wrong case or a
    // bare prefix gives nothing. Numpad1 gives nothing either, although it names a digit.
    const std::pair<std::string_view, std::optional<char32_t>> cases[] = {
        { "KeyA", U'a' }, { "KeyZ", U'z' }, { "Digit0", U'0' }, { "Digit9", U'9' }, { "Minus", U'-' },
        { "Equal", U'=' }, { "Quote", U'\'' }, { "Comma", U',' }, { "Slash", U'/' }, { "Space", U' ' },
        { "Period", U'.' }, { "Backquote", U'`' }, { "Backslash", U'\\' }, { "Semicolon", U';' },
        { "BracketLeft", U'[' }, { "BracketRight", U']' },
        { "KeyAB", std::nullopt }, { "Digit", std::nullopt }, { "Keya", std::nullopt }, { "Key", std::nullopt },
        { "Digit10", std::nullopt }, { "DigitA", std::nullopt }, { "Numpad1", std::nullopt },
        { "ShiftLeft", std::nullopt }, { "", std::nullopt }, { "minus", std::nullopt },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(us_base(name), expected) << name;
}

} // namespace

} // namespace keys_test
} // namespace brimtal_input::keys
