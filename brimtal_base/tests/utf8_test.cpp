#include "brimtal_base/utf8.hpp"

#include <array>
#include <gtest/gtest.h>
#include <string>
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

// A run that ends inside a character is told from one that holds bytes no
// text holds, and the well-formed part before either is measured.
TEST(Utf8, ChecksRunsThatMayBeCutShort)
{
    struct Case {
        std::string_view run;
        utf8::Form form;
        std::size_t valid_bytes;
    };
    const Case cases[] {
        { "", utf8::Form::Whole, 0 },
        { "ab\xE2\x82\xAC", utf8::Form::Whole, 5 },
        { "ab\xE2\x82", utf8::Form::CutShort, 2 },
        { "ab\xF0", utf8::Form::CutShort, 2 },
        { "ab\xE2\x41", utf8::Form::Malformed, 2 },
        { "ab\xED\xA0", utf8::Form::Malformed, 2 }, // a surrogate's start, though cut short
        { "\xC0\x80", utf8::Form::Malformed, 0 },
        { "a\x80", utf8::Form::Malformed, 1 },
    };
    for (const Case& c : cases) {
        const utf8::Check check = utf8::check(utf8::as_bytes(c.run));
        EXPECT_EQ(check.form, c.form) << c.run.size();
        EXPECT_EQ(check.valid_bytes, c.valid_bytes) << c.run.size();
    }
    for (const std::uint8_t never : { 0xC0, 0xC1, 0xF5, 0xFF })
        EXPECT_TRUE(utf8::is_never_utf8(never));
    EXPECT_FALSE(utf8::is_never_utf8(0xC2));
}

// One U+FFFD for each maximal subpart (the Unicode standard's examples),
// and the decoder that steps one byte over what is ill-formed.
TEST(Utf8, RepairsAndStepsOverIllFormedBytes)
{
    const std::string_view repaired[][2] {
        { "a\xF1\x80\x80\xE1\x80\xC2" "b", "a\uFFFD\uFFFD\uFFFDb" },
        { "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD" },
        { "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "\xE2\x82\xAC!", "\xE2\x82\xAC!" },
    };
    for (const auto& [in, out] : repaired)
        EXPECT_EQ(utf8::decode_lossy(utf8::as_bytes(in)), out);

    const std::string_view text = "\xE2\x82x\xE2\x82\xAC";
    const utf8::Decoded ill = utf8::decode(text, 0);
    EXPECT_FALSE(ill.valid);
    EXPECT_EQ(ill.length_bytes, 1U);
    const utf8::Decoded euro = utf8::decode(text, 3);
    EXPECT_TRUE(euro.valid);
    EXPECT_EQ(euro.code_point, U'\u20AC');
    EXPECT_EQ(euro.length_bytes, 3U);
}

// Cutting never splits a character; counting and the control check read
// characters, not bytes.
TEST(Utf8, CutsCountsAndFindsControlCharacters)
{
    const std::string_view text = "a\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(utf8::cut(text, 100), text);
    EXPECT_EQ(utf8::cut(text, 3), "a");
    EXPECT_EQ(utf8::cut(text, 4), "a\xE2\x82\xAC");
    EXPECT_EQ(utf8::cut(text, 7), "a\xE2\x82\xAC");
    EXPECT_EQ(utf8::cut(text, 0), "");
    EXPECT_EQ(utf8::character_count(text), 3U);

    for (const std::string_view control : { "a\tb", "\x7F", "x\xC2\x85", "\xC2\x9F" })
        EXPECT_TRUE(utf8::has_control(control)) << control;
    for (const std::string_view plain : { "", "plain", "\xC2\xA0", "\xE2\x82\xAC", "\xC3\x85" })
        EXPECT_FALSE(utf8::has_control(plain)) << plain;
    EXPECT_TRUE(utf8::is_printable_scalar(U'\u20AC'));
    for (const std::uint32_t not_printable : { 0x1FU, 0x85U, 0xD800U, 0x110000U })
        EXPECT_FALSE(utf8::is_printable_scalar(not_printable)) << not_printable;
}

// A limit that falls inside a character leaves the whole character out,
// whatever its length and wherever inside it the limit falls; one on its
// end keeps it (a pasted text cut to its limit, a key's text).
TEST(Utf8, CutsBeforeACharacterTheLimitFallsInside)
{
    for (const std::string_view character : { "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80" }) {
        const std::string text = std::string(10, 'a') + std::string(character) + "b";
        for (std::size_t limit = 11; limit < 10 + character.size(); ++limit)
            EXPECT_EQ(utf8::cut(text, limit), std::string(10, 'a')) << character.size() << " at " << limit;
        EXPECT_EQ(utf8::cut(text, 10 + character.size()), std::string(10, 'a') + std::string(character));
        EXPECT_EQ(utf8::character_count(utf8::cut(text, 10 + character.size())), 11U);
    }
    // Exactly one character: its whole length is the text's.
    const auto one = utf8::decode_first("\xE2\x82\xAC");
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->length_bytes, 3U);
    const auto first_of_two = utf8::decode_first("\xE2\x82\xAC!");
    ASSERT_TRUE(first_of_two.has_value());
    EXPECT_EQ(first_of_two->length_bytes, 3U);
}

// Copying into a fixed room keeps whole characters only and repairs what
// is ill-formed, so the room always holds valid UTF-8.
TEST(Utf8, CopiesWholeCharactersIntoAFixedRoom)
{
    const struct {
        std::string_view text;
        std::size_t room;
        std::string_view copied;
        bool cut;
    } cases[] = {
        { "ab\xE2\x82\xAC", 5, "ab\xE2\x82\xAC", false },
        { "ab\xE2\x82\xAC", 4, "ab", true },
        { "a\x80" "b", 5, "a\xEF\xBF\xBD" "b", false },
        { "a\x80" "b", 3, "a", true },
        { "", 0, "", false },
    };
    for (const auto& c : cases) {
        std::array<char, 8> room {};
        const utf8::Copied copied = utf8::copy_valid(c.text, std::span<char>(room.data(), c.room));
        EXPECT_EQ(std::string_view(room.data(), copied.length_bytes), c.copied) << c.text;
        EXPECT_EQ(copied.cut, c.cut) << c.text;
        EXPECT_TRUE(utf8::is_valid(std::string_view(room.data(), copied.length_bytes)));
    }
}

// Encoding gives back what decoding read, at each length's edges; the
// fixed-size encoder refuses what is no character, appending writes any value.
TEST(Utf8, EncodesWhatItDecodes)
{
    for (const char32_t c : { U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\U00010000', U'\U0010FFFF' }) {
        std::array<char, 4> bytes {};
        const std::size_t length = utf8::encode(c, bytes);
        const std::string_view encoded(bytes.data(), length);
        const auto back = utf8::decode_first(encoded);
        ASSERT_TRUE(back.has_value()) << static_cast<std::uint32_t>(c);
        EXPECT_EQ(back->code_point, c);
        EXPECT_EQ(back->length_bytes, length);
        std::string appended = "x";
        utf8::append(appended, c);
        EXPECT_EQ(appended.substr(1), encoded);
    }
    std::array<char, 4> bytes {};
    EXPECT_EQ(utf8::encode(0xD800, bytes), 0U);
    EXPECT_EQ(utf8::encode(0x110000, bytes), 0U);
}

} // namespace

} // namespace utf8_test
