/*
 * Checks the parsers of page-file numbers, names and link targets against texts paired with the
 * values or errors expected of them. The first two tests take the parts one by one: page numbers,
 * sub-codes, hex and decimal numbers, names. The link test then takes them joined by colons, along
 * with web addresses, which the same parser has to tell apart. Each test builds its own cases and
 * calls the parsers directly, without a reader.
 */
#include "brimtal_formats/tti.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tti_test {

namespace {

using namespace brimtal_formats::tti;

TEST(TtiNumbers, PageNumbersAreThreeHexDigitsFrom100To8FF)
{
    // An empty page means that the parser must refuse the text.
    struct Case {
        std::string_view text;
        std::optional<PageNumber> page;
    };
    // Blanks around the digits are accepted, one between them is not. 0FF and 900 have three good
    // digits but lie just outside the range; +10 has the right length, so it must fail for its
    // sign.
    const Case cases[] = {
        { "100", PageNumber { 1, 0x00 } },    { "8ff", PageNumber { 8, 0xFF } },
        { "1A0", PageNumber { 1, 0xA0 } },    { " \t2b3\r\n", PageNumber { 2, 0xB3 } },
        { "900", std::nullopt },              { "0FF", std::nullopt },
        { "10", std::nullopt },               { "1000", std::nullopt },
        { "1 0", std::nullopt },              { "", std::nullopt },
        { "1g0", std::nullopt },              { "+10", std::nullopt },
        { "\v100", std::nullopt },            // vertical tab is not a blank here
    };
    for (const Case& c : cases) {
        auto page = parse_page_number(c.text);
        EXPECT_EQ(page.has_value(), c.page.has_value()) << "'" << c.text << "'";
        // Both sides are tested before they are read, since EXPECT_EQ does not leave the loop
        // after a mismatch.
        if (page && c.page) {
            EXPECT_EQ(*page, *c.page) << "'" << c.text << "'";
        }
    }
    // The table shows only that a text fails; these lines fix the reason. Blanks alone count as
    // empty, not as a wrong length.
    EXPECT_EQ(parse_page_number("900").error(), NumberError::OutOfRange);
    EXPECT_EQ(parse_page_number("12").error(), NumberError::BadLength);
    EXPECT_EQ(parse_page_number("1x0").error(), NumberError::BadCharacter);
    EXPECT_EQ(parse_page_number("  ").error(), NumberError::Empty);
    EXPECT_EQ(describe(NumberError::OutOfRange), "number out of range");
}

TEST(TtiNumbers, SubCodesHexAndDecimals)
{
    // 3f7f holds every bit that a sub-code may keep, so it comes back unchanged, while FFFF loses
    // the others.
    EXPECT_EQ(parse_sub_code("3f7f").value(), 0x3F7F);
    EXPECT_EQ(parse_sub_code("FFFF").value(), 0x3F7F); // masked
    EXPECT_EQ(parse_sub_code(" 0001 ").value(), 0x0001);
    // Exactly four digits are required: zeros are neither supplied nor dropped.
    EXPECT_FALSE(parse_sub_code("001").has_value());
    EXPECT_FALSE(parse_sub_code("00001").has_value());

    EXPECT_EQ(parse_hex("f").value(), 0xFu);
    // Eight hex digits just fill 32 bits; a ninth is refused by length.
    EXPECT_EQ(parse_hex("FFFFFFFF").value(), 0xFFFF'FFFFu);
    EXPECT_EQ(parse_hex("1FFFFFFFF").error(), NumberError::BadLength);
    EXPECT_EQ(parse_hex("").error(), NumberError::Empty);

    EXPECT_EQ(parse_decimal("0").value(), 0u);
    EXPECT_EQ(parse_decimal(" 99999999\t").value(), 99'999'999u);
    EXPECT_EQ(parse_decimal("100000000").error(), NumberError::BadLength);
    // This number would not fit 64 bits either; the length must be reported, not a wrapped value.
    EXPECT_EQ(parse_decimal("99999999999999999999").error(), NumberError::BadLength);
    EXPECT_EQ(parse_decimal("-1").error(), NumberError::BadCharacter);
    EXPECT_EQ(parse_decimal("1f").error(), NumberError::BadCharacter);

    EXPECT_EQ(parse_name(" teefax-2 ").value(), "teefax-2");
    // 32 characters make the longest name accepted, 33 are one too many.
    EXPECT_EQ(parse_name(std::string(32, 'a')).value(), std::string(32, 'a'));
    EXPECT_EQ(parse_name(std::string(33, 'a')).error(), NumberError::BadLength);
    EXPECT_EQ(parse_name("a_b").error(), NumberError::BadCharacter);
    EXPECT_EQ(parse_name("caf\xC3\xA9").error(), NumberError::BadCharacter);
    EXPECT_EQ(parse_name("").error(), NumberError::Empty);
}

// One link text and what must come of it. The text is an owned string because some cases are
// joined at run time. An empty address is not compared.
struct TargetCase {
    std::string text;
    LinkKind kind;
    std::string_view name = {};
    PageNumber page = {};
    std::uint16_t sub_code = 0;
    std::string_view address = {};
};

TEST(TtiLinkTarget, PagesSubCodesNamesAndWebAddresses)
{
    const std::string https = "https://example.org/a?b=c";
    // The last part decides by its length: four digits are a sub-code, three a page. Web addresses
    // come back as page 100 without a channel name, and a leading web: stays part of the address.
    const TargetCase cases[] = {
        { "1A0", LinkKind::Page, {}, { 1, 0xA0 } },
        { " 100:0001 ", LinkKind::PageWithSubCode, {}, { 1, 0x00 }, 0x0001 },
        { "100:ffff", LinkKind::PageWithSubCode, {}, { 1, 0x00 }, 0x3F7F },
        { "name:100", LinkKind::Page, "name", { 1, 0x00 } },
        { "name:100:3f7f", LinkKind::PageWithSubCode, "name", { 1, 0x00 }, 0x3F7F },
        { "news-2 : 2b3 : 0003", LinkKind::PageWithSubCode, "news-2", { 2, 0xB3 }, 0x0003 },
        { "100:1A0", LinkKind::Page, "100", { 1, 0xA0 } }, // not a sub-code: a channel named 100
        { "a:b:100:0001", LinkKind::Invalid },
        { "name:100:0001:", LinkKind::Invalid },
        { "900", LinkKind::Invalid },
        { "name:900", LinkKind::Invalid },
        { "bad name:100", LinkKind::Invalid },
        { "name:100:001", LinkKind::Invalid },
        { "", LinkKind::Invalid },
        { "web:" + https, LinkKind::Page, {}, { 1, 0x00 }, 0, "web:https://example.org/a?b=c" },
        { https, LinkKind::Page, {}, { 1, 0x00 }, 0, "https://example.org/a?b=c" },
        { "HTTP://EXAMPLE.ORG", LinkKind::Page, {}, { 1, 0x00 }, 0, "HTTP://EXAMPLE.ORG" },
        { "ftp://example.org/file", LinkKind::Invalid },
        { "https://example.org/a,b", LinkKind::Invalid },
        { "https://example.org/a b", LinkKind::Invalid },
        { "web:100", LinkKind::Invalid },
        { "web:", LinkKind::Invalid },
        { "WEB:https://example.org", LinkKind::Invalid }, // holds "://" but is not an http address
        { "name://100", LinkKind::Invalid },
        { "https://example.org/\x7F", LinkKind::Invalid },
        { "https://example.org/caf\xC3\xA9", LinkKind::Invalid },
        { "https://example.org/" + std::string(236, 'a'), LinkKind::Page, {}, { 1, 0x00 }, 0,
          {} }, // 256 bytes: accepted, checked below
        { "https://example.org/" + std::string(237, 'a'), LinkKind::Invalid },
    };
    for (const TargetCase& c : cases) {
        LinkTarget target = parse_link_target(c.text);
        EXPECT_EQ(target.kind, c.kind) << "'" << c.text << "'";
        // For an invalid target only the kind is fixed; its other fields are not checked.
        if (c.kind == LinkKind::Invalid)
            continue;
        EXPECT_EQ(target.channel_name.view(), c.name) << "'" << c.text << "'";
        EXPECT_EQ(target.page, c.page) << "'" << c.text << "'";
        EXPECT_EQ(target.sub_code, c.sub_code) << "'" << c.text << "'";
        if (!c.address.empty()) {
            EXPECT_EQ(target.web_address.view(), c.address) << "'" << c.text << "'";
        }
    }
    // The part before the letters has 20 bytes, so 236 letters make 256, the longest accepted, and
    // the 237 in the table make 257.
    LinkTarget longest = parse_link_target("https://example.org/" + std::string(236, 'a'));
    EXPECT_EQ(longest.web_address.view().size(), 256u);
    // The kind is Page for web addresses too, so is_web is what tells them apart.
    EXPECT_TRUE(longest.is_web());
    EXPECT_FALSE(parse_link_target("1A0").is_web());
}

} // namespace

} // namespace tti_test
