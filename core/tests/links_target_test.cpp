/*
 * Checks how a link's target text becomes a page, a page of a named service, a web address or a
 * channel address, and which texts are refused with nullopt. Tables of texts go through
 * parse_target, and the results are compared whole, so an accepted case also fixes the normalised
 * form. The functions for web addresses, scheme splitting and address targets are called directly
 * where their own limits or answers matter. The tests share only the small builders for expected
 * targets and can run in any order.
 */
#include "core/links/target.hpp"

#include <gtest/gtest.h>
#include <string>

namespace links_target_test {

namespace {

using brimtal::links::target::parse_target;
using brimtal::links::target::Target;

// The number holds the page's digits as hex digits: page 302 is 0x302, not decimal 302.
Target page(std::uint16_t number)
{
    return Target { Target::Page { number } };
}
Target service(const char* name, std::uint16_t number)
{
    return Target { Target::Service { name, number } };
}
// Takes the address as expected after normalising, without the "web:" in front.
Target web(const char* address)
{
    return Target { Target::Web { address } };
}

TEST(LinksTarget, PagesAndServices)
{
    struct Case {
        const char* text;
        std::optional<Target> target;
    };
    // A sub-code needs four hex digits and is then dropped: "100:abcd" is page 0x100. In "100:200"
    // the second part is too short for that, so "100" is read as a service name, while "100:1"
    // fits neither form. Service names may have 32 characters but not 33.
    const Case cases[] = {
        { "302", page(0x302) },
        { "100", page(0x100) },
        { "899", page(0x899) },
        { "3A2", std::nullopt },
        { "1000", std::nullopt },
        { "899a", std::nullopt },
        { "900", std::nullopt },
        { "099", std::nullopt },
        { "100:0001", page(0x100) },
        { "100:abcd", page(0x100) },
        { "100:1", std::nullopt },
        { "news:302", service("news", 0x302) },
        { "news:302:0001", service("news", 0x302) },
        { "News-2:302:3F7F", service("News-2", 0x302) },
        { "news:302:1", std::nullopt },
        { "a:b:c:d", std::nullopt },
        { "news_x:302", std::nullopt },
        { "100:200", service("100", 0x200) },
        { "news:3a2", std::nullopt },
        { ":302", std::nullopt },
        { "12345678901234567890123456789012:302", service("12345678901234567890123456789012", 0x302) },
        { "123456789012345678901234567890123:302", std::nullopt },
        { "go to 302", std::nullopt },
        { "302,", std::nullopt },
        { "", std::nullopt },
        { "30\x7f", std::nullopt },
        { "web:", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_target(c.text), c.target) << c.text;
}

TEST(LinksTarget, LengthLimit)
{
    // 256 bytes: a service name is too long, so build a web target that fits exactly.
    std::string text = "web:https://a.b/";
    // The start is 16 bytes long, so 240 are added. The limit counts the "web:" as well, and 256
    // itself still passes.
    text.append(256 - text.size(), 'x');
    ASSERT_EQ(text.size(), 256u);
    EXPECT_TRUE(parse_target(text).has_value());
    text.push_back('x');
    EXPECT_EQ(parse_target(text), std::nullopt);
}

TEST(LinksTarget, WebTargets)
{
    struct Case {
        const char* text;
        std::optional<Target> target;
    };
    // Scheme and host become lower case, a missing path becomes "/", and the port is rewritten as
    // a plain number: "0080" gives 80 and "+8" gives 8. Escapes stay as written but need two hex
    // digits. The "web:" in front must be lower case, though the scheme after it need not be.
    const Case cases[] = {
        { "web:HTTPS://A.B:0080?q=1", web("https://a.b:80/?q=1") },
        { "web:http://a.b", web("http://a.b/") },
        { "web:http://a.b#x", web("http://a.b/#x") },
        { "web:https://a-1.b2.c:+8/x/y", web("https://a-1.b2.c:8/x/y") },
        { "web:https://a.b:65535/", web("https://a.b:65535/") },
        { "web:https://a.b/x%2Fy", web("https://a.b/x%2Fy") },
        { "web:https://a.b/x?u=1&v=a%20b", web("https://a.b/x?u=1&v=a%20b") },
        { "web:https://a.b:/", std::nullopt },
        { "web:https://a.b:+/", std::nullopt },
        { "web:https://a.b:-1/", std::nullopt },
        { "web:https://a.b:65536/", std::nullopt },
        { "web:https://a.b:8x/", std::nullopt },
        { "web:https://a..b/", std::nullopt },
        { "web:https://a.b./", std::nullopt },
        { "web:https://a_b/", std::nullopt },
        { "web:https:///x", std::nullopt },
        { "web:https://", std::nullopt },
        { "web:https://u@a.b/", std::nullopt },
        { "web:ftp://a.b/", std::nullopt },
        { "Web:https://a.b/", std::nullopt },
        { "web:https://a.b/(x)", std::nullopt },
        { "web:https://a.b/x!", std::nullopt },
        { "web:https://a.b/x;y", std::nullopt },
        { "web:https://a.b/%zz", std::nullopt },
        { "web:https://a.b/%2", std::nullopt },
        { "web:https://a.b/x\"y", std::nullopt },
        { "web:https://a.b/x<y", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_target(c.text), c.target) << c.text;

    // The normalised address is the web opener's to check: 2,048 bytes pass, one more does not.
    std::string long_address = "https://a.b/";
    long_address.append(2048 - long_address.size(), 'x');
    EXPECT_EQ(brimtal::links::target::web_address(long_address), long_address);
    EXPECT_EQ(brimtal::links::target::web_address(long_address + "x"), std::nullopt);
    // A query straight after the host gains its "/" and then is one byte too long.
    std::string query = "https://a.b?";
    query.append(2048 - query.size(), 'x');
    EXPECT_EQ(brimtal::links::target::web_address(query), std::nullopt);
}

TEST(LinksTarget, SchemeSplit)
{
    using brimtal::links::target::Scheme;
    using brimtal::links::target::split_scheme;
    // The split is at the first "://", so the rest may contain another one. Only the scheme
    // changes case, and the rest may be empty.
    EXPECT_EQ(split_scheme("HtTpS://x://y"), (Scheme { "https", "x://y" }));
    EXPECT_EQ(split_scheme("http://"), (Scheme { "http", "" }));
    EXPECT_EQ(split_scheme("ftp://x"), std::nullopt);
    EXPECT_EQ(split_scheme("xhttp://x"), std::nullopt);
    EXPECT_EQ(split_scheme("https:/x"), std::nullopt);
}

TEST(LinksTarget, AddressTargets)
{
    // The digits after "#" become the page in the same hex form, 0x101, and the host serves as the
    // name.
    const auto fragment = parse_target("https://h.example/tv/#101");
    ASSERT_TRUE(fragment.has_value());
    const auto* address = std::get_if<Target::Address>(&fragment->value);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->address.page, 0x101);
    EXPECT_EQ(address->address.name, "h.example");

    // A file address can be a channel's own address, but a link on a page may not lead to one.
    EXPECT_EQ(parse_target("file:///tmp/x.t42"), std::nullopt);
    EXPECT_EQ(parse_target("ftp://h.example/"), std::nullopt);
    // "://" anywhere means an address: the colon forms are not tried.
    EXPECT_EQ(parse_target("news://302"), std::nullopt);
    EXPECT_EQ(parse_target("https://"), std::nullopt);
    EXPECT_EQ(brimtal::links::target::address_target("brimtal:home"), std::nullopt);
}

} // namespace

} // namespace links_target_test
