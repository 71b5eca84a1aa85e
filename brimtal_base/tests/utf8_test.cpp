#include "brimtal_base/utf8.hpp"

#include <gtest/gtest.h>
#include <string_view>
#include <utility>

namespace utf8_test {

namespace {

namespace utf8 = brimtal_base::utf8;

// The edges of each length, and each way a sequence is not UTF-8.
TEST(Utf8, DecodesWellFormedCharactersAndRefusesTheRest)
{
    const std::pair<std::string_view, char32_t> good[] {
        { "A", U'A' }, { "\x7F", 0x7F }, { "\xC2\x80", 0x80 }, { "\xDF\xBF", 0x7FF }, { "\xE0\xA0\x80", 0x800 },
        { "\xED\x9F\xBF", 0xD7FF }, { "\xEE\x80\x80", 0xE000 }, { "\xF0\x90\x80\x80", 0x10000 },
        { "\xF4\x8F\xBF\xBF", 0x10FFFF },
    };
    for (const auto& [text, code_point] : good) {
        const auto character = utf8::decode_first(text);
        ASSERT_TRUE(character.has_value()) << text;
        EXPECT_EQ(character->code_point, code_point);
        EXPECT_EQ(character->length_bytes, text.size());
        EXPECT_TRUE(utf8::is_valid(text));
    }
    for (const std::string_view bad : { "\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80",
             "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF", "\xC2", "\xE2\x82", "\xC2\x41" }) {
        EXPECT_FALSE(utf8::decode_first(bad).has_value()) << bad.size();
        EXPECT_FALSE(utf8::is_valid(bad)) << bad.size();
    }
    EXPECT_FALSE(utf8::decode_first("").has_value());
    EXPECT_TRUE(utf8::is_valid(""));
    EXPECT_TRUE(utf8::is_valid("Teletext \xE2\x82\xAC 100"));
    EXPECT_FALSE(utf8::is_valid("Teletext \xE2\x82 100"));
}

} // namespace

} // namespace utf8_test
