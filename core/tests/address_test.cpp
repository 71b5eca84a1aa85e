/*
 * Checks how typed text becomes an address and which texts are turned away. Most cases hand
 * literal text to parse and look at the fields of the result: normalised text, short name, page,
 * sub-page and path. Refusals go through message(), so that the whole wording shown to the user is
 * compared. Later cases start from a parsed address and derive others from it, with a page,
 * without one, or as a channel. Page numbers are their digits read as hexadecimal, so "#120" gives
 * 0x120. The tests share no state and can run in any order.
 */
#include "brimtal_base/testing/testdata.hpp"
#include "core/address/address.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace address_test {

namespace {

using brimtal::address::Address;
using brimtal::address::parse;

// Folds both outcomes into one string, so that a table of refusals can compare text with text. An
// input that parses unexpectedly comes back as "(parsed) " and its address, which matches no
// refusal and shows in the failure what was accepted.
std::string message(std::string_view text)
{
    auto result = parse(text);
    if (result) return "(parsed) " + result->text;
    return result.error().display();
}

TEST(Address, NormalisesWebAddresses)
{
    // Outer blanks are trimmed, the host is lower-cased, https is supplied and an empty path
    // becomes "/".
    auto bare = parse("  EXAMPLE.COM  ");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->text, "https://example.com/");
    EXPECT_EQ(bare->name, "example.com");
    EXPECT_TRUE(bare->secure);
    EXPECT_FALSE(bare->path);

    // The port is kept as typed, leading zeros included, and the "/" goes in before the query. The
    // fragment "x" stays in the text although it names no page.
    auto http = parse("HTTP://Example.com:0080?q=1#x");
    ASSERT_TRUE(http);
    EXPECT_EQ(http->text, "http://example.com:0080/?q=1#x");
    EXPECT_EQ(http->name, "example.com");
    EXPECT_FALSE(http->secure);
    EXPECT_FALSE(http->page);

    // White space by the Unicode property, not only ASCII.
    auto wide = parse("\u3000\u00A0example.com/a#120\u2029\t");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->text, "https://example.com/a#120");
    EXPECT_EQ(wide->page, 0x120);

    // One plus sign before the port's digits is accepted and kept; the refusals below show that
    // two are not.
    auto plus = parse("example.com:+8080/x");
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->text, "https://example.com:+8080/x");
    EXPECT_TRUE(parse("10.0.0.1:65535"));
}

TEST(Address, StartPage)
{
    // The sub-page "0002" is read into its field as 2, but the text keeps only the page part.
    auto home = parse("BRIMTAL:HOME#101:0002");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->text, "brimtal:home#101");
    EXPECT_EQ(home->page, 0x101);
    EXPECT_EQ(home->subpage, 2);
    EXPECT_EQ(home->name, "Brimtal");
    EXPECT_FALSE(home->secure);
    EXPECT_TRUE(home->is_start_page());

    // A fragment that names no page is dropped from the start page's text, whereas a web address
    // keeps it.
    auto plain = parse("brimtal:Home#zz");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text, "brimtal:home");
    EXPECT_FALSE(plain->page);
    // A web host that happens to be called "home" must not pass for the start page.
    EXPECT_FALSE(parse("https://home/")->is_start_page());
}

TEST(Address, FilesAndTheirNames)
{
    auto a = parse("/rec/arte.ts");
    auto b = parse("file:///rec/arte.ts");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->text, "file:///rec/arte.ts");
    EXPECT_EQ(a->text, b->text);
    EXPECT_EQ(a->name, "arte.ts");
    EXPECT_EQ(a->path, std::filesystem::path("/rec/arte.ts"));
    EXPECT_TRUE(a->same_channel(*b));
    // The name is the last real component of the path: "/a/.." comes back to the root and is
    // called "/", and the trailing slashes of "/a/b//" are passed over to give "b".
    EXPECT_EQ(parse("/")->name, "/");
    EXPECT_EQ(parse("/a/..")->name, "/");
    EXPECT_EQ(parse("/a/b//")->name, "b");
    EXPECT_TRUE(parse("/with space/x.ts"));
    // A file address names no page even with a fragment-like tail.
    EXPECT_FALSE(parse("/x.ts#100")->page);
}

TEST(Address, Fragments)
{
    using brimtal::address::fragment_page;
    using brimtal::address::fragment_subpage;
    // One fragment with the page and sub-page expected of it; nullopt means that the fragment
    // gives none.
    struct Case {
        std::string_view fragment;
        std::optional<std::uint16_t> page;
        std::optional<std::uint16_t> subpage;
    };
    // A page is a first digit from 1 to 8 and two decimal digits, so 899 passes and 8ff, 900 and
    // 099 do not. A sub-page needs four hexadecimal digits. A malformed one, as in "100:1", costs
    // the page as well, while a well-formed one above 3F7E, as in "100:3F7F", is dropped alone and
    // leaves page 0x100.
    const Case cases[] = {
        { "100", 0x100, std::nullopt },
        { "100:0001", 0x100, 1 },
        { "8ff", std::nullopt, std::nullopt },
        { "899:3f7e", 0x899, 0x3F7E },
        { "100:1", std::nullopt, std::nullopt },
        { "1AF", std::nullopt, std::nullopt },
        { "900", std::nullopt, std::nullopt },
        { "099", std::nullopt, std::nullopt },
        { "100:3F7F", 0x100, std::nullopt },
        { "100:FFFF", 0x100, std::nullopt },
        { "100:00g1", std::nullopt, std::nullopt },
        { "100#", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fragment_page(c.fragment), c.page) << c.fragment;
        EXPECT_EQ(fragment_subpage(c.fragment), c.subpage) << c.fragment;
    }
    // The fragment starts at the first "#", so here it is "100#1", which names no page.
    EXPECT_FALSE(parse("example.com/#100#1")->page);
    EXPECT_EQ(parse("example.com/#100:0001")->subpage, 1);
}

TEST(Address, Refusals)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        { " \t ", "Enter an address" },
        { "example.com:", "That port is not a number from 0 to 65535" },
        { "example.com:65536", "That port is not a number from 0 to 65535" },
        { "example.com:1:2", "That port is not a number from 0 to 65535" },
        { "example.com:++1", "That port is not a number from 0 to 65535" },
        { "user@host", "Addresses with a user name cannot be opened" },
        { "example.com.", "That host name cannot be opened" },
        { "ex_ample.com", "That host name cannot be opened" },
        { "https:///path", "That host name cannot be opened" },
        { "[::1]", "That port is not a number from 0 to 65535" }, // the port step comes first
        { "[fe80]", "That host name cannot be opened" },
        { "ftp://x", "ftp: addresses cannot be opened; use https or http" },
        { "://x", ": addresses cannot be opened; use https or http" },
        { "FILE:///a", "file: addresses cannot be opened; use https or http" },
        // A scheme the refusal cannot quote as it stands (found by fuzz_web).
        { "ft\xFFp://x", "Addresses cannot contain spaces or hidden characters" },
        { "f\x01tp://x", "Addresses cannot contain spaces or hidden characters" },
        { "my app://x", "Addresses cannot contain spaces or hidden characters" },
        { "example.com/a b", "Addresses cannot contain spaces or hidden characters" },
        { "example.com/a\u00ADb", "Addresses cannot contain spaces or hidden characters" },
        { "example.com/a\xFF", "Addresses cannot contain spaces or hidden characters" },
        { "/a\u00ADb", "Addresses cannot contain hidden characters" },
        { "file://a", "File addresses need a full path" },
        { "brimtal:x", "The only brimtal: address is brimtal:home" },
        { "brimtal:homepage", "The only brimtal: address is brimtal:home" },
        // The earliest step decides: port before host before path.
        { "bad_host:99999/a b", "That port is not a number from 0 to 65535" },
        { "bad_host/a b", "That host name cannot be opened" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(message(text), expected) << text;
}

TEST(Address, LengthLimit)
{
    const std::string limit = "Addresses are limited to 2048 characters";
    const std::string host_2048(2048, 'a');
    EXPECT_EQ(message(std::string(2049, 'a')), limit);
    // 2048 bytes pass the first check, then "https://" and "/" push past it.
    EXPECT_EQ(message(host_2048), limit);
    const std::string exact = "https://a.b/" + std::string(2048 - 12, 'x');
    ASSERT_EQ(exact.size(), 2048u);
    EXPECT_EQ(parse(exact)->text, exact);
    // Surrounding white space does not count.
    EXPECT_EQ(parse("  " + exact + "  ")->text, exact);
}

TEST(Address, PagesAndChannels)
{
    // The new page replaces the whole fragment, so the old sub-page 0001 must go with it.
    auto a = parse("https://example.com/tv#100:0001");
    ASSERT_TRUE(a);
    auto with = a->with_page(0x123);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->text, "https://example.com/tv#123");
    EXPECT_EQ(with->page, 0x123);
    EXPECT_FALSE(with->subpage);
    EXPECT_EQ(parse("example.com")->with_page(0x100)->text, "https://example.com/#100");
    // The page is written as three upper-case digits, padded with a zero: 0x8A becomes "08A".
    EXPECT_EQ(parse("brimtal:home#101")->with_page(0x8A)->text, "brimtal:home#08A");

    auto file = parse("/rec/a.ts");
    auto file_page = file->with_page(0x200);
    // A file address carries its page in the field only; its text stays the plain path.
    EXPECT_EQ(file_page->text, "file:///rec/a.ts");
    EXPECT_EQ(file_page->page, 0x200);

    // Channel texts of 2,045 bytes or more leave no room for "#123".
    const std::string base = "https://a.b/";
    // "#123" adds 4 bytes: 2044 + 4 is 2048 and just fits, 2045 + 4 is 2049 and does not, so
    // with_page gives nothing.
    auto at_2044 = parse(base + std::string(2044 - base.size(), 'x'));
    auto at_2045 = parse(base + std::string(2045 - base.size(), 'x'));
    ASSERT_TRUE(at_2044 && at_2045);
    EXPECT_TRUE(at_2044->with_page(0x123));
    EXPECT_FALSE(at_2045->with_page(0x123));

    // Without its page: the channel as it is opened.
    EXPECT_EQ(a->without_page(), *parse("https://example.com/tv"));
    EXPECT_EQ(file_page->without_page(), *file);

    // Two pages of one address are the same channel, but a different scheme makes another channel
    // even when host and path agree.
    EXPECT_TRUE(parse("https://x.org/a#100")->same_channel(*parse("https://x.org/a#200")));
    EXPECT_FALSE(parse("https://x.org/a")->same_channel(*parse("http://x.org/a")));
    EXPECT_FALSE(parse("/x.org/a")->same_channel(*parse("https://x.org/a")));
    EXPECT_EQ(parse("https://x.org/a#100")->channel_text(), "https://x.org/a");
}

// The white-space table against the character database Debian ships.
TEST(Address, WhiteSpaceTableMatchesTheCharacterDatabase)
{
    std::ifstream list("/usr/share/unicode/PropList.txt");
    if (!list) SKIP_FOR_MISSING("missing /usr/share/unicode/PropList.txt (package unicode-data)");
    // One flag for each code point from 0 to 0x10FFFF, all false until the list names them.
    std::vector<bool> expected(0x110000, false);
    std::string line;
    while (std::getline(list, line)) {
        // The "; " before the name matters: it keeps out the lines of Pattern_White_Space, another
        // property in the same list.
        if (line.find("; White_Space") == std::string::npos) continue;
        unsigned first = 0;
        unsigned last = 0;
        const auto dots = line.find("..");
        first = static_cast<unsigned>(std::stoul(line.substr(0, line.find_first_of(". ;")), nullptr, 16));
        // A ".." counts as a range only before the semicolon, since the remark that ends a line
        // may hold dots too. "0009..000D ; White_Space" gives 0x9 to 0xD; a line with one code
        // point gives a range of one.
        last = dots != std::string::npos && dots < line.find(';')
            ? static_cast<unsigned>(std::stoul(line.substr(dots + 2), nullptr, 16))
            : first;
        for (unsigned c = first; c <= last; ++c)
            expected[c] = true;
    }
    for (char32_t c = 0; c < 0x110000; ++c)
        ASSERT_EQ(brimtal::address::is_white_space(c), expected[c]) << std::hex << static_cast<unsigned>(c);
}

} // namespace

} // namespace address_test
