/*
 * Checks the address parser through the text, error, host value and offsets it gives back. Several
 * tests run a table of inputs through Url::parse, either by way of canonical(), which turns any
 * outcome into one string, or directly when the error value matters. Others build texts of exact
 * lengths, count allocations or try Url::parse_host_only. The last test edits valid addresses at
 * random and parses each accepted result again, so it tests rules between two parses rather than
 * fixed answers.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/try.hpp"
#include "brimtal_web/url.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace brimtal_web::url {
namespace url_test {
namespace {

std::string canonical(std::string_view text)
{
    const auto url = Url::parse(text);
    if (!url) return std::string("error ") + std::to_string(int(url.error()));
    // The text is copied here, since serialization() views bytes that live in the local url and
    // end with it.
    return std::string(url->serialization());
}

struct Accepted {
    std::string text;
    std::string canonical;
};

// Scheme and host are lowered while path and query keep their case. A port is kept exactly when it
// was written, and a missing path becomes "/".
TEST(UrlParse, CanonicalTexts)
{
    // Empty segments count as segments: for "/a//b/../c" the parser writes "/a", "/" and "/b",
    // then ".." takes back only "/b", which leaves "/a//c". In [1:0:0:2:0:0:0:3] the run of three
    // zero groups is shortened, not the run of two.
    const Accepted cases[] = {
        { "HTTP://Example.COM", "http://example.com/" },
        { "hTTpS://Www.Example.com/Path?Q=A", "https://www.example.com/Path?Q=A" },
        { "ws://h", "ws://h/" },
        { "WSS://h:1/", "wss://h:1/" },
        { "http://h:80/", "http://h:80/" }, // the usual port stays
        { "https://h:443", "https://h:443/" },
        { "http://h:65535/", "http://h:65535/" },
        { "http://h/a/./b/../c", "http://h/a/c" },
        { "http://h/..", "http://h/" },
        { "http://h/.", "http://h/" },
        { "http://h/a/..", "http://h/" },
        { "http://h/a/b/", "http://h/a/b/" },
        { "http://h/a/b/..", "http://h/a/" },
        { "http://h/a//b/../c", "http://h/a//c" },
        { "http://h/a/%2e/b/%2E%2e/c", "http://h/a/%2e/b/%2E%2e/c" }, // escaped dots are no dots
        { "http://h/a/.b/..c/...", "http://h/a/.b/..c/..." },
        { "http://h?", "http://h/?" },
        { "http://h?a=b", "http://h/?a=b" },
        { "http://h/p?x?y/../z", "http://h/p?x?y/../z" }, // the query stays as it is
        { "http://h/../a/?", "http://h/a/?" },
        { "http://h/!$&'()*+,-.:;=@_~%41", "http://h/!$&'()*+,-.:;=@_~%41" },
        { "http://1.2.3.4.example/", "http://1.2.3.4.example/" },
        { "http://0.0.0.0/", "http://0.0.0.0/" },
        { "http://255.255.255.255:8080/", "http://255.255.255.255:8080/" },
        { "http://a-b.c-d/", "http://a-b.c-d/" },
        { "http://0x/", "error 7" }, // a hexadecimal number with no digits is still a number
        { "http://x0x1/", "http://x0x1/" },
        { "http://[0:0:0:0:0:ffff:c0a8:1]/", "http://[::ffff:192.168.0.1]/" },
        { "http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/" },
        { "http://[::7f00:1]/", "http://[::7f00:1]/" },
        { "http://[::127.0.0.1]/", "http://[::7f00:1]/" },
        { "http://[::]:8080", "http://[::]:8080/" },
        { "http://[::1]", "http://[::1]/" },
        { "http://[1::]", "http://[1::]/" },
        { "http://[ABCD:EF01::0001]", "http://[abcd:ef01::1]/" },
        { "http://[::ffff:1.2.3.4]", "http://[::ffff:1.2.3.4]/" },
        { "http://[1:2:3:4:5:6:1.2.3.4]", "http://[1:2:3:4:5:6:102:304]/" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonical(c.text), c.canonical) << c.text;
}

// RFC 3986 section 5.2.4 and the dot-segment examples of section 5.4.
TEST(UrlParse, DotSegmentsAsRfc3986)
{
    // A ".." with nothing left to remove is dropped, so "/../../../g" gives "/g". Names such as
    // ".g" or "g.." only contain dots and must come through unchanged; a final "." leaves its
    // slash, as in "/b/c/g/".
    const Accepted cases[] = {
        { "http://a/a/b/c/./../../g", "http://a/a/g" },
        { "http://a/mid/content=5/../6", "http://a/mid/6" },
        { "http://a/b/c/g.", "http://a/b/c/g." },
        { "http://a/b/c/.g", "http://a/b/c/.g" },
        { "http://a/b/c/g..", "http://a/b/c/g.." },
        { "http://a/b/c/..g", "http://a/b/c/..g" },
        { "http://a/b/c/./../g", "http://a/b/g" },
        { "http://a/b/c/./g/.", "http://a/b/c/g/" },
        { "http://a/b/c/g/./h", "http://a/b/c/g/h" },
        { "http://a/b/c/g/../h", "http://a/b/c/h" },
        { "http://a/b/c/g;x=1/./y", "http://a/b/c/g;x=1/y" },
        { "http://a/b/c/g;x=1/../y", "http://a/b/c/y" },
        { "http://a/../../../g", "http://a/g" },
        { "http://a/./g", "http://a/g" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonical(c.text), c.canonical) << c.text;
}

// The text forms of RFC 5952 section 4, and the IPv4-mapped form of section 5.
TEST(UrlParse, Ipv6TextFormsAsRfc5952)
{
    // The rows fix which zeros "::" replaces: the longest run, the first of two equal runs
    // (2001:db8:0:0:1:0:0:1 gives 2001:db8::1:0:0:1), and no lone zero group. A dotted tail is
    // expected only after ::ffff:, where c000:0201 is the bytes 192, 0, 2, 1.
    const Accepted cases[] = {
        { "http://[2001:0db8::0001]", "http://[2001:db8::1]/" },
        { "http://[2001:db8:0:0:0:0:2:1]", "http://[2001:db8::2:1]/" },
        { "http://[2001:db8::0:1]", "http://[2001:db8::1]/" },
        { "http://[2001:db8:0:1:1:1:1:1]", "http://[2001:db8:0:1:1:1:1:1]/" },
        { "http://[2001:0:0:1:0:0:0:1]", "http://[2001:0:0:1::1]/" },
        { "http://[2001:db8:0:0:1:0:0:1]", "http://[2001:db8::1:0:0:1]/" },
        { "http://[2001:DB8::ABCD]", "http://[2001:db8::abcd]/" },
        { "http://[::ffff:c000:0201]", "http://[::ffff:192.0.2.1]/" },
        { "http://[0:0:0:0:0:0:0:0]", "http://[::]/" },
        { "http://[1:2:3:4:5:6:7:8]", "http://[1:2:3:4:5:6:7:8]/" },
        { "http://[0:1:2:3:4:5:6:0]", "http://[0:1:2:3:4:5:6:0]/" },
        { "http://[1:0:2:3:4:5:6:7]", "http://[1:0:2:3:4:5:6:7]/" },
        { "http://[0:0:1:0:0:0:0:2]", "http://[0:0:1::2]/" },
        { "http://[0:0:0:0:0:ffff:0:0]", "http://[::ffff:0.0.0.0]/" },
        { "http://[::fffe:1:2]", "http://[::fffe:1:2]/" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonical(c.text), c.canonical) << c.text;
}

// An address with several faults gets the error of the check that comes first, so these rows also
// fix the order of the checks in Url::parse. Moving a check there can change the reason without
// changing which texts are refused.
TEST(UrlParse, RefusalsNameTheirReason)
{
    struct Refused {
        std::string text;
        UrlError error;
    };
    const Refused cases[] = {
        { "http://h/a b", UrlError::NotPrintable },
        { "http://h/\x7f", UrlError::NotPrintable },
        { "http://h/\xC3\xA9", UrlError::NotPrintable },
        { "", UrlError::Scheme },
        { "http://h/a\\b", UrlError::Backslash },
        { "http://h/#top", UrlError::Fragment },
        { "#http://h/ x", UrlError::Fragment }, // the first offending byte decides
        { "http://h/ #", UrlError::NotPrintable },
        { "ftp://h/", UrlError::Scheme },
        { "1http://h/", UrlError::Scheme },
        { "ht_tp://h/", UrlError::Scheme },
        { "http//h/", UrlError::Scheme },
        { "http:/h/", UrlError::Scheme },
        { "http", UrlError::Scheme },
        { "http+x://h/", UrlError::Scheme },
        { "http://user@h/", UrlError::UserInfo },
        { "http://user:pw@h/", UrlError::UserInfo },
        { "http://[::1]@h/", UrlError::UserInfo },
        { "http://[::1]x/", UrlError::Host },
        { "http://[::1/", UrlError::Ipv6 },
        { "http://[::1:80", UrlError::Ipv6 },
        { "http://h:0443/", UrlError::Port },
        { "http://h:0/", UrlError::Port },
        { "http://h:65536/", UrlError::Port },
        { "http://h:123456/", UrlError::Port },
        { "http://h:/", UrlError::Port },
        { "http://h:8a/", UrlError::Port },
        { "http://h:+80/", UrlError::Port },
        { "http://h:80:80/", UrlError::Port },
        { "http://[::1]:/", UrlError::Port },
        { "http://[zz]:0/", UrlError::Port }, // the port is tested before the host
        { "http:///", UrlError::Host },
        { "http://:80/", UrlError::Host },
        { "http://[]/", UrlError::Ipv6 },
        { "http://1.2.3.04/", UrlError::Ipv4 },
        { "http://0x7f.1/", UrlError::Ipv4 },
        { "http://999.1.1.1/", UrlError::Ipv4 },
        { "http://1.2.3/", UrlError::Ipv4 },
        { "http://1.2.3.4.5/", UrlError::Ipv4 },
        { "http://2130706433/", UrlError::Ipv4 },
        { "http://example.0X1F/", UrlError::Ipv4 },
        { "http://1..2.3/", UrlError::Ipv4 },
        { "http://h..example/", UrlError::Host },
        { "http://.h/", UrlError::Host },
        { "http://h./", UrlError::Host },
        { "http://-h/", UrlError::Host },
        { "http://h-/", UrlError::Host },
        { "http://h_x/", UrlError::Host },
        { "http://h%41/", UrlError::Host },
        { "http://[1:2:3:4:5:6:7]/", UrlError::Ipv6 },
        { "http://[1:2:3:4:5:6:7:8:9]/", UrlError::Ipv6 },
        { "http://[1:2:3:4::5:6:7:8]/", UrlError::Ipv6 },
        { "http://[1::2::3]/", UrlError::Ipv6 },
        { "http://[:::]/", UrlError::Ipv6 },
        { "http://[12345::]/", UrlError::Ipv6 },
        { "http://[g::]/", UrlError::Ipv6 },
        { "http://[1:2:3:4:5:6:7:1.2.3.4]/", UrlError::Ipv6 },
        { "http://[1.2.3.4::]/", UrlError::Ipv6 },
        { "http://[::1.2.3.04]/", UrlError::Ipv6 },
        { "http://[::1%eth0]/", UrlError::Ipv6 },
        { "http://[1:]/", UrlError::Ipv6 },
        { "http://[:1]/", UrlError::Ipv6 },
        { "http://h/%4g", UrlError::Character },
        { "http://h/%zz", UrlError::Character },
        { "http://h/%4", UrlError::Character },
        { "http://h/%", UrlError::Character },
        { "http://h/a\"b", UrlError::Character },
        { "http://h/<>", UrlError::Character },
        { "http://h/a[b]", UrlError::Character },
        { "http://h/a{b}", UrlError::Character },
        { "http://h/a|b", UrlError::Character },
        { "http://h/a^b", UrlError::Character },
        { "http://h/a`b", UrlError::Character },
        { "http://h/?a|b", UrlError::Character },
        { "http://h/?%G0", UrlError::Character },
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.text);
        // error() may be read only when there is no value, so a row that parses must stop the test
        // here. The streamed serialization() is evaluated only on that failure, when a value does
        // exist.
        ASSERT_FALSE(url.has_value()) << c.text << " gave " << url->serialization();
        EXPECT_EQ(url.error(), c.error) << c.text << ": " << display(url.error());
    }
    EXPECT_EQ(canonical("http://h/a@b"), "http://h/a@b"); // "@" outside the authority
}

TEST(UrlParse, ErrorCodesAndTexts)
{
    EXPECT_EQ(int(UrlError::TooLong), 0);
    EXPECT_EQ(int(UrlError::Character), 10);
    // Walks the codes from 0 to 10, the two ends pinned above, through display(). More than ten
    // characters is a loose sign that a code has a real sentence.
    for (int code = 0; code <= 10; ++code)
        EXPECT_GT(std::string(display(UrlError(code))).size(), 10u);
    EXPECT_STREQ(display(UrlError::Port), "the address has a malformed port");
}

TEST(UrlParse, HostNameLimits)
{
    const std::string label63(63, 'a');
    EXPECT_EQ(canonical("http://" + label63 + "/"), "http://" + label63 + "/");
    EXPECT_EQ(Url::parse("http://" + label63 + "a/").error(), UrlError::Host);
    // 253 bytes: three labels of 63 and one of 61, with three dots.
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    ASSERT_EQ(name253.size(), 253u);
    EXPECT_TRUE(Url::parse("http://" + name253 + "/").has_value());
    // The last label grows from 61 to 62 bytes, which is allowed; it is the total of 254 that is
    // refused.
    EXPECT_EQ(Url::parse("http://" + name253 + "b/").error(), UrlError::Host);
}

// TooLong has two sources: the length of the input, and a canonical text that does not fit even
// though the input did.
TEST(UrlParse, TextLengthLimits)
{
    const std::string head = "http://h/";
    const std::string exact = head + std::string(2048 - head.size(), 'a');
    ASSERT_EQ(exact.size(), 2048u);
    EXPECT_EQ(canonical(exact), exact);
    EXPECT_EQ(Url::parse(exact + "a").error(), UrlError::TooLong);
    // The length is tested before anything else.
    EXPECT_EQ(Url::parse(std::string(2049, '#')).error(), UrlError::TooLong);

    // 2048 bytes whose canonical text needs one more: the "/" before "?".
    const std::string query = "http://h?" + std::string(2048 - 9, 'q');
    ASSERT_EQ(query.size(), 2048u);
    EXPECT_EQ(Url::parse(query).error(), UrlError::TooLong);
    // A dotted tail written out longer than its groups.
    const std::string mapped_head = "http://[::ffff:6464:6464]/"; // written ::ffff:100.100.100.100
    const std::string mapped = mapped_head + std::string(2048 - mapped_head.size(), 'p');
    ASSERT_EQ(mapped.size(), 2048u);
    // Group 6464 is the bytes 100 and 100, so the 16 characters of the host are written as 22 and
    // the text grows to 2054.
    EXPECT_EQ(Url::parse(mapped).error(), UrlError::TooLong);
    // Dot segments shorten the text, so a long path that loses them fits.
    const std::string dots = "http://H/" + std::string(2048 - 9 - 2, 'd') + "/.";
    // The closing "/." is written as "/", so 2048 bytes in give 2047 out.
    EXPECT_EQ(canonical(dots), "http://h/" + std::string(2048 - 11, 'd') + "/");
}

TEST(UrlParse, OffsetsNameTheParts)
{
    // In the canonical text the host runs from 9 to 20, the path starts at 26 and the query at 29.
    // The brackets and the "?" before the query lie outside the parts.
    const auto url = MUST(Url::parse("HTTPS://[2001:DB8::1]:8443/a/../b?x=1?"));
    EXPECT_EQ(url.serialization(), "https://[2001:db8::1]:8443/b?x=1?");
    EXPECT_EQ(url.scheme, Scheme::Https);
    EXPECT_EQ(url.host_text(), "2001:db8::1");
    EXPECT_EQ(url.host, (Host { Host::Ipv6 { { 0x2001, 0xdb8, 0, 0, 0, 0, 0, 1 } } }));
    EXPECT_EQ(url.port, 8443);
    EXPECT_EQ(url.path(), "/b");
    EXPECT_EQ(url.query(), "x=1?");
    EXPECT_EQ(url.serialization().substr(*url.query_start), "x=1?");

    const auto plain = MUST(Url::parse("ws://10.0.0.1"));
    EXPECT_EQ(plain.host, (Host { Host::Ipv4 { { 10, 0, 0, 1 } } }));
    EXPECT_EQ(plain.host_text(), "10.0.0.1");
    EXPECT_EQ(plain.port, std::nullopt);
    EXPECT_EQ(plain.path(), "/");
    EXPECT_EQ(plain.query(), std::nullopt);

    const auto name = MUST(Url::parse("http://Tele.Text?"));
    // Host::Name holds no text, so two different names compare equal as Host; the name itself is
    // read through host_text().
    EXPECT_EQ(name.host, (Host { Host::Name {} }));
    EXPECT_EQ(name.host_text(), "tele.text");
    EXPECT_EQ(name.path(), "/");
    // A "?" with nothing after it gives an empty query, which differs from the std::nullopt of an
    // address without one.
    EXPECT_EQ(name.query(), "");
}

TEST(UrlParse, AllocatesNothing)
{
    // An allocation anywhere in the loop would show in this count, and the input is a literal, so
    // it adds none itself.
    const auto before = brimtal_base::testing::allocation_count();
    for (int i = 0; i < 100; ++i) {
        const auto url = Url::parse("https://[::ffff:10.1.2.3]:8443/a/./b/../c?d=e");
        ASSERT_TRUE(url.has_value());
    }
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

// The input is a bare host: no brackets, and a colon alone marks it as IPv6. Upper case is refused
// here, while Url::parse lowers it.
TEST(UrlParseHostOnly, CanonicalHostsOnly)
{
    EXPECT_EQ(Url::parse_host_only("c12"), (Host { Host::Name {} }));
    EXPECT_EQ(Url::parse_host_only("tele.example"), (Host { Host::Name {} }));
    EXPECT_EQ(Url::parse_host_only("192.168.0.1"), (Host { Host::Ipv4 { { 192, 168, 0, 1 } } }));
    EXPECT_EQ(Url::parse_host_only("::1"), (Host { Host::Ipv6 { { 0, 0, 0, 0, 0, 0, 0, 1 } } }));
    EXPECT_EQ(Url::parse_host_only("C12").error(), UrlError::Host);
    EXPECT_EQ(Url::parse_host_only("::ABCD").error(), UrlError::Host); // upper case before all else
    // The colon sends the text to the IPv6 rules with its brackets still on, and those refuse it.
    EXPECT_EQ(Url::parse_host_only("[::1]").error(), UrlError::Ipv6);
    EXPECT_EQ(Url::parse_host_only("1::2::3").error(), UrlError::Ipv6);
    EXPECT_EQ(Url::parse_host_only("").error(), UrlError::Host);
    EXPECT_EQ(Url::parse_host_only("a b").error(), UrlError::NotPrintable);
    EXPECT_EQ(Url::parse_host_only("a#b").error(), UrlError::Fragment);
    EXPECT_EQ(Url::parse_host_only("1.2.3.04").error(), UrlError::Ipv4);
    EXPECT_EQ(Url::parse_host_only("a..b").error(), UrlError::Host);
    // 2049 bytes trip the address limit first; 254 bytes pass it and fail on the 253 allowed for a
    // name.
    EXPECT_EQ(Url::parse_host_only(std::string(2049, 'a')).error(), UrlError::TooLong);
    EXPECT_EQ(Url::parse_host_only(std::string(254, 'a')).error(), UrlError::Host);
}

// Random and malformed texts: parsing never fails unsafely, and whatever
// is accepted gives a canonical text that parses again to itself.
TEST(UrlParse, RandomTextsAndCanonicalFixedPoint)
{
    const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    const long iterations = env ? std::atol(env) : 20000;
    // The seed differs from run to run and is printed because the same edits can be repeated only
    // with it.
    const auto seed = std::random_device {}();
    std::printf("UrlParse fuzz seed %u, %ld iterations\n", seed, iterations);
    std::mt19937 rng(seed);
    // All five parse as they stand, so a few edits leave many texts valid or nearly so.
    const std::string seeds[] = {
        "http://h/a/./b/../c?x",
        "HTTPS://[::ffff:1.2.3.4]:443/%2e/..",
        "ws://1.2.3.4:80/a//b/",
        "wss://[1:0:0:2:0:0:0:3]/?",
        "http://a-b.c/.././../x/y/..",
    };
    const std::string alphabet = "abcAB019:/?.[]@%#\\-_x~!;= \x01\x7f\xff";
    std::size_t accepted = 0;
    for (long i = 0; i < iterations; ++i) {
        std::string text = seeds[rng() % std::size(seeds)];
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // at may equal the size, which means the end: valid for the insertion, but out of
            // reach for erasing and overwriting, so those two test it again.
            const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
            const char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
            case 0:
                text.insert(text.begin() + long(at), c);
                break;
            case 1:
                if (at < text.size()) text.erase(at, 1 + rng() % 3);
                break;
            case 2:
                if (at < text.size()) text[at] = c;
                break;
            }
        }
        // About one round in eight drops the edited text for 0 to 39 random bytes.
        if (rng() % 8 == 0) {
            text.clear();
            const std::size_t length = rng() % 40;
            for (std::size_t k = 0; k < length; ++k)
                text += alphabet[rng() % alphabet.size()];
        }
        const auto url = Url::parse(text);
        if (!url) continue;
        ++accepted;
        // Parsing the canonical text again must succeed, change no byte and give the same host.
        // This would fail if, say, a dot segment survived the writing.
        const auto again = Url::parse(url->serialization());
        ASSERT_TRUE(again.has_value()) << "seed " << seed << ": " << text << " -> " << url->serialization();
        ASSERT_EQ(again->serialization(), url->serialization()) << "seed " << seed << ": " << text;
        ASSERT_EQ(again->host, url->host);
        ASSERT_TRUE(url->path().starts_with('/'));
        // host_text() comes without brackets and already in lower case, the form parse_host_only
        // takes, so both ways in must agree on the host.
        const auto host_again = Url::parse_host_only(url->host_text());
        ASSERT_TRUE(host_again.has_value()) << "seed " << seed << ": " << url->host_text();
        ASSERT_EQ(*host_again, url->host);
    }
    // Guards against a run that passes because nearly everything was refused: with 20000 rounds,
    // more than 1000 texts must have been accepted.
    EXPECT_GT(accepted, std::size_t(iterations / 20));
}

} // namespace

} // namespace url_test
} // namespace brimtal_web::url
