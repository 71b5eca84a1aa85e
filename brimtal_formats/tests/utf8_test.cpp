/*
 * Checks that cutting a text to a byte limit does not split a character and that decoding refuses
 * malformed bytes.
 */
#include "brimtal_formats/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace utf8_test {

namespace {

using namespace brimtal_formats;

TEST(Utf8, CutBacksOffToTheStartOfTheCharacter)
{
    const std::string text = "ab\xE2\x82\xAC\xF0\x9F\x93\xBA"; // a b € 📺
    EXPECT_EQ(utf8::cut(text, 100), text);
    EXPECT_EQ(utf8::cut(text, 9), text);
    // The last character fills bytes 5 to 8, so a limit of 8 still drops it whole.
    for (std::size_t max : { 5u, 6u, 7u, 8u })
        EXPECT_EQ(utf8::cut(text, max), "ab\xE2\x82\xAC") << max;
    for (std::size_t max : { 2u, 3u, 4u })
        EXPECT_EQ(utf8::cut(text, max), "ab") << max;
    EXPECT_EQ(utf8::cut(text, 0), "");
}

TEST(Utf8, DecodesOnlyWellFormedCharacters)
{
    EXPECT_EQ(utf8::decode_first("\xF4\x8F\xBF\xBF")->code_point, U'\U0010FFFF');
    EXPECT_EQ(utf8::decode_first("\xE2\x82\xAC")->length_bytes, 3u);
    // In order: nothing, a lone continuation byte, three overlong forms, a five-byte form and a
    // character cut short.
    for (std::string_view bad : { "", "\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xF8\x88\x80\x80\x80",
                                  "\xE2\x82" })
        EXPECT_FALSE(utf8::decode_first(bad).has_value()) << "length " << bad.size();
}

} // namespace

} // namespace utf8_test
