/*
 * Checks text cleaning, its validation and its length-prefixed wire form, using small tables of
 * inputs and sweeps over the whole code point range. The cleaner, the validator and the
 * dropped-character predicate are held against each other, and the predicate also against the
 * Unicode database and the text fields' own predicate. Strict reading and writing refuse unclean
 * text, while the lossy and truncating forms let controls through. The helpers build inputs from
 * code points, so invisible characters stay readable in the source.
 */
#include "protocol/text.hpp"
#include "brimtal_base/characters.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace protocol::text {
namespace text_test {
namespace {

// UTF-8 of one code point, for building test texts.
std::string u8(char32_t c)
{
    std::string s;
    append_utf8(s, c);
    return s;
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

const std::string ACUTE = u8(0x0301);

TEST(Clean, DropsInvisibleAndControlKeepsTheRest)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // At most four marks in a row survive, and a new base character starts the count again: five
    // marks after "a" become four, while the two after "b" both stay. The last case has a stray
    // byte in front and a lead byte cut off at the end.
    const Case cases[] = {
        { "a" + u8(0x200B) + "b", "ab" },
        { "x" + u8(0x00AD) + u8(0x009F) + "\x07" + u8(0xFEFF) + u8(0xE0041) + "y", "xy" },
        { u8(0x00A0) + u8(0x00A9), u8(0x00A0) + u8(0x00A9) },
        { "e" + repeat(ACUTE, 6), "e" + repeat(ACUTE, 4) },
        { "a" + repeat(ACUTE, 5) + "b" + repeat(ACUTE, 2), "a" + repeat(ACUTE, 4) + "b" + repeat(ACUTE, 2) },
        // A dropped character does not end a run of marks.
        { "a" + repeat(ACUTE, 3) + u8(0x200B) + repeat(ACUTE, 3), "a" + repeat(ACUTE, 4) },
        { "\xFF"
          "ok\xC3",
            "ok" }, // ill-formed bytes never reach the output
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean(c.in, 1000), c.out);
        // Whatever the cleaner returns must pass the validator under the same limit.
        EXPECT_TRUE(is_clean(clean(c.in, 1000), 1000));
    }
}

TEST(Clean, CutsAtTheFirstCharacterThatDoesNotFit)
{
    // Limits count bytes: "abcd" takes four and U+00E9 two more, which makes six. The "f" would
    // fit as the fifth byte, but nothing after the cut is taken.
    EXPECT_EQ(clean("abcd" + u8(0x00E9) + "f", 5), "abcd");
    EXPECT_EQ(clean("abc", 0), "");
    EXPECT_EQ(clean(u8(0x1F600) + "a", 3), "");
    EXPECT_EQ(clean("ab" + u8(0x00E9), 4), "ab" + u8(0x00E9));
}

TEST(IsClean, LimitAndDroppedCharactersButNotMarkRuns)
{
    EXPECT_FALSE(is_clean(std::string(161, 'a'), 160));
    EXPECT_TRUE(is_clean(std::string(160, 'a'), 160));
    // Six marks pass here although cleaning would cut them to four, so a true result does not mean
    // that cleaning leaves the text unchanged.
    EXPECT_TRUE(is_clean("a" + repeat(ACUTE, 6), 100));
    EXPECT_FALSE(is_clean("a" + u8(0x2066), 100));
    EXPECT_FALSE(is_clean("a\x7F", 100));
    // C0 80 is an overlong form of U+0000 and so ill-formed UTF-8.
    EXPECT_FALSE(is_clean("\xC0\x80", 100));
}

TEST(IsClean, EveryCodePointAgreesWithClean)
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates have no well-formed UTF-8 encoding.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string s = u8(c);
        // Four bytes hold the longest UTF-8 sequence, so an empty result means the character was
        // dropped, not cut by the limit.
        const bool dropped = clean(s, 4).empty();
        ASSERT_EQ(is_clean(s, 4), !dropped) << std::hex << static_cast<unsigned>(c);
    }
}

// The tables against the Unicode character database that Debian ships.
TEST(TextTables, AgreeWithTheUnicodeCharacterDatabase)
{
    std::ifstream data("/usr/share/unicode/UnicodeData.txt");
    ASSERT_TRUE(data) << "unicode-data is installed by scripts/setup";
    std::map<char32_t, std::string> category;
    std::string line;
    while (std::getline(data, line)) {
        std::istringstream fields(line);
        std::string code, name, cat;
        std::getline(fields, code, ';');
        std::getline(fields, name, ';');
        std::getline(fields, cat, ';');
        category[static_cast<char32_t>(std::stoul(code, nullptr, 16))] = cat;
    }
    // An empty or badly shortened database would let the loops below pass having checked little or
    // nothing.
    ASSERT_GT(category.size(), 30'000u);

    // Every control and format character is dropped.
    for (const auto& [c, cat] : category) {
        // Cc includes tab and line feed, so line breaks are dropped too.
        if (cat == "Cc" || cat == "Cf") {
            EXPECT_TRUE(is_dropped(c)) << std::hex << static_cast<unsigned>(c) << " " << cat;
        }
    }

    // Every assigned character the tables drop is invisible: a control, a
    // format character, a separator, a nonspacing selector or a filler.
    for (const auto& [c, cat] : category) {
        if (!is_dropped(c)) continue;
        const bool invisible
            = cat == "Cc" || cat == "Cf" || cat == "Zl" || cat == "Zp" || cat == "Mn" || cat == "Lo";
        EXPECT_TRUE(invisible) << std::hex << static_cast<unsigned>(c) << " " << cat;
    }

    // Every assigned character in the combining-mark ranges is a mark.
    for (const auto& range : brimtal_base::characters::COMBINING_MARKS) {
        for (char32_t c = range.first; c <= range.last; ++c) {
            const auto it = category.find(c);
            // Unassigned code points inside a range are skipped; spacing marks (Mc) would fail.
            if (it != category.end()) {
                EXPECT_TRUE(it->second == "Mn" || it->second == "Me") << std::hex << static_cast<unsigned>(c);
            }
        }
    }
}

TEST(ReadText, StrictRefusals)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::size_t limit;
        const char* field; // nullptr: accepted
    };
    // The length is two bytes, high byte first, and counts bytes of text. Declaring three bytes
    // with only two present ends early; an empty text is accepted even under a limit of zero.
    const Case cases[] = {
        { { 0x00, 0x02, 'a', 'b' }, 10, nullptr },
        { { 0x00 }, 10, "payload ends early" },
        { { 0x00, 0x03, 'a', 'b', 'c' }, 2, "text too long" },
        { { 0x00, 0x03, 'a', 'b' }, 10, "payload ends early" },
        { { 0x00, 0x01, 0xFF }, 10, "text not UTF-8" },
        { { 0x00, 0x02, 'a', 0x07 }, 10, "text not cleaned" },
        { { 0x00, 0x00 }, 0, nullptr },
    };
    for (const auto& c : cases) {
        wire::Cursor cursor(c.bytes);
        auto text = read_text(cursor, c.limit);
        if (!c.field) {
            EXPECT_TRUE(text);
            continue;
        }
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().display(), std::string("invalid value: ") + c.field);
    }
}

TEST(ReadText, LossyKeepsControlsAndReplacesBadBytes)
{
    const std::vector<std::uint8_t> control { 0x00, 0x02, 'a', 0x07 };
    wire::Cursor c1(control);
    EXPECT_EQ(read_text_lossy(c1, 10, "title too long").value(), "a\x07");

    const std::vector<std::uint8_t> bad { 0x00, 0x01, 0xFF };
    wire::Cursor c2(bad);
    EXPECT_EQ(read_text_lossy(c2, 10, "title too long").value(), u8(0xFFFD));

    const std::vector<std::uint8_t> long_text { 0x00, 0x03, 'a', 'b', 'c' };
    wire::Cursor c3(long_text);
    // Lossy reading still enforces the limit, and reports it with the caller's message.
    EXPECT_EQ(
        read_text_lossy(c3, 2, "title too long").error(), error::ProtocolError::invalid("title too long"));
}

TEST(DecodeLossy, OneReplacementPerMaximalSubpart)
{
    // The Unicode standard's example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
    const std::vector<std::uint8_t> bytes { 0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80,
        0xBF, 0x64 };
    const std::string r = u8(0xFFFD);
    // F1 80 80, E1 80 and C2 are each an unfinished sequence and give one replacement apiece. The
    // later continuation bytes have no lead, so each counts alone: one before "c", two before "d".
    EXPECT_EQ(decode_lossy(bytes), "a" + r + r + r + "b" + r + "c" + r + r + "d");
    // Surrogates and overlong forms are ill-formed.
    EXPECT_EQ(decode_lossy(std::vector<std::uint8_t> { 0xED, 0xA0, 0x80 }), r + r + r);
    EXPECT_EQ(decode_lossy(std::vector<std::uint8_t> { 0xC0, 0xAF }), r + r);
}

TEST(WriteText, StrictAndTruncated)
{
    wire::Payload p;
    ASSERT_TRUE(write_text(p, "hi", 10));
    EXPECT_EQ(p.bytes, (std::vector<std::uint8_t> { 0, 2, 'h', 'i' }));
    EXPECT_EQ(write_text(p, "a\x07", 10).error(), error::ProtocolError::invalid("text not cleaned"));
    EXPECT_EQ(write_text(p, "abc", 2).error(), error::ProtocolError::invalid("text not cleaned"));
    // 65,536 is one more than a two-byte length can hold; the limit of 70,000 keeps the limit
    // check from refusing first.
    EXPECT_EQ(write_text(p, std::string(65'536, 'a'), 70'000).error(),
        error::ProtocolError::invalid("text length"));
    EXPECT_EQ(p.bytes.size(), 4u) << "refused texts write nothing";

    wire::Payload t;
    // The text is three bytes long, and cutting at two would split U+00E9, so only "a" is written
    // and the length says 1.
    write_truncated(t, "a" + u8(0x00E9), 2);
    EXPECT_EQ(t.bytes, (std::vector<std::uint8_t> { 0, 1, 'a' }));
    wire::Payload whole;
    write_truncated(whole, "a\x07", 10);
    EXPECT_EQ(whole.bytes, (std::vector<std::uint8_t> { 0, 2, 'a', 0x07 }));
}

TEST(KeyboardTests, ControlAndDigits)
{
    // Empty text counts as digits, so a caller that needs a number must check for emptiness
    // itself.
    EXPECT_TRUE(is_digits(""));
    EXPECT_TRUE(is_digits("0123"));
    EXPECT_FALSE(is_digits("12a"));
    // U+0661 is an Arabic-Indic digit; only ASCII digits count.
    EXPECT_FALSE(is_digits(u8(0x0661)));
    EXPECT_TRUE(has_control("a\x1F"));
    // U+0085 lies in the C1 control range, which ends just before U+00A0.
    EXPECT_TRUE(has_control(u8(0x0085)));
    EXPECT_FALSE(has_control("abc" + u8(0x00A0)));
}

} // namespace

} // namespace text_test
} // namespace protocol::text

#include "interface_core/editor.hpp"

namespace protocol::text {
namespace text_test {
namespace {

// Text fields of the interface drop exactly the characters text cleaning drops.
TEST(Clean, DropsTheSameCharactersAsTheTextFields)
{
    // Surrogates are included here, since the predicates take code points and nothing is encoded.
    // A change to either set of dropped characters must be made in both.
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(is_dropped(c), interface_core::editor::is_dropped(c)) << std::hex << static_cast<std::uint32_t>(c);
}

} // namespace

} // namespace text_test
} // namespace protocol::text
