/*
 * Follows a Set-Cookie header one function at a time: the header is split into name, value and
 * attribute text, the attribute text is parsed, and the expiry, prefix and path decisions are then
 * checked against expected results. Cookie dates are compared with the C library's calendar, and
 * the stored flag bits are tested in both directions. No store object is built and the tests share
 * no mutable state, so they can run in any order. The current time is passed in as an argument,
 * which keeps the expiry cases fixed; only the random date test varies between runs.
 */
#include "brimtal_web/cookie/date.hpp"
#include "brimtal_web/cookie/persist.hpp"
#include "brimtal_web/cookie/store.hpp"

#include <array>
#include <ctime>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace brimtal_web::cookie {
namespace cookie_store_test {
namespace {

using namespace store;

TEST(SplitHeader, NameValueAndAttributes)
{
    struct Case {
        std::string header;
        std::string name;
        std::string value;
        std::string attributes;
    };
    // The first "=" splits name from value, so "a=b=c;x;y" gives "a" and "b=c", and the attribute
    // text keeps its leading ";". With no "=" the whole piece is the value and the name is empty.
    // Spaces and tabs are trimmed at the ends only, so the blank inside "b c" stays.
    const Case cases[] = {
        { "a=b", "a", "b", "" },
        { "=b", "", "b", "" },
        { "a=", "a", "", "" },
        { "b", "", "b", "" },
        { " a \t= b c ; Path=/", "a", "b c", "; Path=/" },
        { "a=b=c;x;y", "a", "b=c", ";x;y" },
        { "a=;", "a", "", ";" },
    };
    for (const auto& c : cases) {
        const auto split = split_header(c.header);
        ASSERT_TRUE(split.has_value()) << c.header;
        EXPECT_EQ(split->name, c.name) << c.header;
        EXPECT_EQ(split->value, c.value) << c.header;
        EXPECT_EQ(split->attributes, c.attributes) << c.header;
    }
    // Refused only when name and value are both empty after trimming, whatever attributes follow.
    // In ";a=b" nothing stands before the ";", and the later "a=b" is not taken as the pair.
    for (const std::string empty : { "=", "   ", "", " = ; Path=/", ";a=b" })
        EXPECT_EQ(split_header(empty).error(), Refusal::Empty) << empty;
}

TEST(SplitHeader, NameAndValueShareTheLimit)
{
    // Name and value may take 4096 bytes together, not counting the "=": 96 + 4000 just fits, 97 +
    // 4000 is one too many.
    EXPECT_TRUE(split_header(std::string(96, 'n') + "=" + std::string(4000, 'v')).has_value());
    EXPECT_EQ(split_header(std::string(97, 'n') + "=" + std::string(4000, 'v')).error(), Refusal::TooLarge);
    // 1 + 4095 is again 4096, and the 9000 bytes of attribute text do not count towards this
    // limit.
    EXPECT_TRUE(split_header("a=" + std::string(4095, 'v') + "; " + std::string(9000, 'x')).has_value());
}

TEST(ParseAttributes, LaterOverridesEarlierAndUnknownIsIgnored)
{
    // Attribute names match in any letter case, and a flag counts by being present, so the "1" in
    // "Partitioned=1" has no effect.
    const auto a = parse_attributes("; Path=/a; secure; HTTPONLY; Partitioned=1; Domain=x.example; Path=/b;"
                                    " SameSite=lax; foo=bar; samesite=STRICT",
        Expires::Counts);
    EXPECT_EQ(a.path, "/b");
    EXPECT_TRUE(a.secure);
    EXPECT_TRUE(a.http_only);
    EXPECT_TRUE(a.partitioned);
    EXPECT_TRUE(a.domain);
    EXPECT_EQ(a.same_site, SameSite::Strict);

    // A later Path that is empty or does not start with "/" clears the earlier one instead of
    // being skipped, so "/a" followed by "x" leaves no path at all.
    EXPECT_EQ(parse_attributes("; Path=/a; Path=x", Expires::Counts).path, std::nullopt);
    EXPECT_EQ(parse_attributes("; Path=", Expires::Counts).path, std::nullopt);
    // An unknown SameSite value likewise resets the earlier Lax to Unset.
    EXPECT_EQ(
        parse_attributes("; SameSite=Lax; SameSite=sometimes", Expires::Counts).same_site, SameSite::Unset);
    EXPECT_EQ(parse_attributes("; SameSite = None ", Expires::Counts).same_site, SameSite::None);

    const auto none = parse_attributes("", Expires::Counts);
    EXPECT_FALSE(none.secure || none.http_only || none.partitioned || none.domain);
    EXPECT_EQ(none.same_site, SameSite::Unset);
    EXPECT_EQ(none.max_age, std::nullopt);
}

TEST(ParseAttributes, LongValuesAreIgnoredWhole)
{
    // One slash and 1024 letters make 1025 bytes, one over the limit for an attribute value. The
    // attribute is dropped, not cut to length.
    const std::string long_path = "/" + std::string(1024, 'p');
    EXPECT_EQ(parse_attributes("; Path=" + long_path, Expires::Counts).path, std::nullopt);
    EXPECT_EQ(parse_attributes("; Path=/" + std::string(1023, 'p'), Expires::Counts).path->size(), 1024u);
    // The length limit also covers a flag whose value has no meaning: the overlong Secure is
    // dropped and the cookie does not become secure.
    EXPECT_FALSE(parse_attributes("; Secure=" + std::string(1025, 'x'), Expires::Counts).secure);
    EXPECT_TRUE(parse_attributes("; Secure=" + std::string(1024, 'x'), Expires::Counts).secure);
}

TEST(ParseAttributes, MaxAgeForms)
{
    struct Case {
        std::string value;
        std::optional<std::int64_t> max_age;
    };
    // Up to 18 digits are taken exactly. The 19-digit 1000000000000000000 would still fit in an
    // int64 but already saturates, and negative overflow stops at -INT64_MAX, not INT64_MIN. A
    // leading "-" is accepted, a leading "+" is not.
    const Case cases[] = {
        { "60", 60 },
        { "-1", -1 },
        { "0", 0 },
        { "-0", 0 },
        { "007", 7 },
        { "999999999999999999", 999999999999999999 },
        { "1000000000000000000", INT64_MAX },
        { "12345678901234567890", INT64_MAX },
        { "-12345678901234567890", -INT64_MAX },
        { "1e3", std::nullopt },
        { "+5", std::nullopt },
        { "-", std::nullopt },
        { "", std::nullopt },
        { "5 5", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_attributes("; Max-Age=" + c.value, Expires::Counts).max_age, c.max_age) << c.value;
    // An ignored piece leaves the earlier value.
    EXPECT_EQ(parse_attributes("; max-age=5; Max-Age=1e3", Expires::Counts).max_age, 5);
}

TEST(Expiry, MaxAgeExpiresAndTheCap)
{
    const Time now = 1'700'000'000;
    // Runs the parser and then expiry with the fixed clock, so each case goes from attribute text
    // to an absolute time.
    auto expiry_of = [&](const std::string& attributes) {
        return expiry(parse_attributes(attributes, Expires::Counts), now);
    };
    EXPECT_EQ(expiry_of(""), std::nullopt);
    // A zero or negative Max-Age gives time 0 and not now plus a negative number, which would not
    // survive unsigned arithmetic for large values.
    EXPECT_EQ(expiry_of("; Max-Age=-1"), 0u);
    EXPECT_EQ(expiry_of("; Max-Age=0"), 0u);
    EXPECT_EQ(expiry_of("; Max-Age=60"), now + 60);
    // The parser saturates this value to INT64_MAX, and expiry then cuts it to 400 * 86,400 =
    // 34,560,000 seconds.
    EXPECT_EQ(expiry_of("; Max-Age=12345678901234567890"), now + 34'560'000);
    EXPECT_EQ(expiry_of("; Max-Age=1e3"), std::nullopt);
    EXPECT_EQ(expiry_of("; Max-Age=+5"), std::nullopt);
    // Max-Age decides over Expires, in either order.
    EXPECT_EQ(expiry_of("; Expires=Wed, 01 Jan 2025 00:00:00 GMT; Max-Age=10"), now + 10);
    // This date is about 413 days ahead, so if Expires won, the result would be the 400-day cap
    // and not now + 10.
    EXPECT_EQ(expiry_of("; Max-Age=10; Expires=Wed, 01 Jan 2025 00:00:00 GMT"), now + 10);
    // 1 Jan 2034 is ten years ahead: capped to 400 days.
    EXPECT_EQ(expiry_of("; Expires=Sun, 01 Jan 2034 00:00:00 GMT"), now + 34'560'000);
    EXPECT_EQ(expiry_of("; Expires=Tue, 14 Nov 2023 22:13:20 GMT"), now); // 1700000000 itself
    // With Expires::Ignored the date has no effect, and without a Max-Age no expiry is left.
    EXPECT_EQ(expiry(parse_attributes("; Expires=Sun, 01 Jan 2034 00:00:00 GMT", Expires::Ignored), now),
        std::nullopt);
    // Saturation.
    Attributes big;
    // Even the capped lifetime of 34,560,000 seconds does not fit in the 5 that remain, so the sum
    // must stop at UINT64_MAX instead of wrapping to a time long past.
    big.max_age = INT64_MAX;
    EXPECT_EQ(expiry(big, UINT64_MAX - 5), UINT64_MAX);
    Attributes far;
    // Here the cap itself, now plus 400 days, would overflow. A wrapped cap would be a small
    // number and would cut the expiry down to it.
    far.expires = UINT64_MAX;
    EXPECT_EQ(expiry(far, UINT64_MAX - 5), UINT64_MAX);
}

// Gives the expected timestamps without using the cookie date parser. timegm reads the fields as
// UTC, where mktime would depend on the machine's time zone. Pass only real dates from 1970 on:
// timegm carries out-of-range fields over, turning 30 Feb 2023 into 2 March, and an earlier date
// is negative and wraps in the cast.
std::uint64_t utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm {};
    // std::tm counts years from 1900 and months from 0, so November 1994 is stored as 94 and 10.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return std::uint64_t(timegm(&tm));
}

TEST(CookieDate, Rfc6265Forms)
{
    using date::parse_cookie_date;
    const std::uint64_t nov_1994 = utc(1994, 11, 6, 8, 49, 37);
    // Checks the helper against a known number before the other expectations rely on it.
    EXPECT_EQ(nov_1994, 784111777u);
    EXPECT_EQ(parse_cookie_date("Sun, 06 Nov 1994 08:49:37 GMT"), nov_1994);
    EXPECT_EQ(parse_cookie_date("Sunday, 06-Nov-94 08:49:37 GMT"), nov_1994);
    EXPECT_EQ(parse_cookie_date("Sun Nov  6 08:49:37 1994"), nov_1994);
    EXPECT_EQ(parse_cookie_date("06 november 1994 8:49:37"), nov_1994);
    // Tokens are recognised by their form and not by position, so the year may come first.
    EXPECT_EQ(parse_cookie_date("1994 NOV 06 08:49:37 +0200"), nov_1994); // a zone is an ignored token
    EXPECT_EQ(parse_cookie_date("29 Feb 2024 00:00:00"), utc(2024, 2, 29, 0, 0, 0));
    EXPECT_EQ(parse_cookie_date("29 Feb 2000 00:00:00"), utc(2000, 2, 29, 0, 0, 0));
    // Two-digit years turn over between 69 and 70: 70 means 1970, while 69 means 2069.
    EXPECT_EQ(parse_cookie_date("1 Jan 70 00:00:00"), 0u);
    EXPECT_EQ(parse_cookie_date("1 Jan 69 00:00:00"), utc(2069, 1, 1, 0, 0, 0));
    EXPECT_EQ(parse_cookie_date("31 Dec 9999 23:59:59"), utc(9999, 12, 31, 23, 59, 59));
    // Only the day is clamped and the time of day is kept: 10 * 3600 = 36000.
    EXPECT_EQ(parse_cookie_date("1 Jan 1601 10:00:00"), 36000u);      // before 1970: day 0
    EXPECT_EQ(parse_cookie_date("6 Nov 1994 08:49:37xyz"), nov_1994); // non-digits after digits
    EXPECT_EQ(parse_cookie_date("06 Nov 1994 8:9:7"), utc(1994, 11, 6, 8, 9, 7));
}

TEST(CookieDate, Refusals)
{
    using date::parse_cookie_date;
    // Day, month, year and time must all be present, and each has its own range. 1900 divides by
    // 100 but not by 400, so it has no 29 February, unlike 2000 above. 1600 is one year below the
    // earliest accepted, and a leap second (":60") is refused.
    const std::string refused[] = {
        "29 Feb 2023 00:00:00",
        "29 Feb 1900 00:00:00",
        "31 Apr 2024 00:00:00",
        "1 Jan 1600 00:00:00",
        "0 Jan 2024 00:00:00",
        "32 Jan 2024 00:00:00",
        "1 Jan 2024 24:00:00",
        "1 Jan 2024 23:60:00",
        "1 Jan 2024 23:59:60",
        "1 Jan 2024",
        "Jan 2024 10:00:00",
        "1 2024 10:00:00",
        "1 Jan 10:00:00",
        "1 Ja 2024 10:00:00",
        "1 Jan 12345 10:00:00",
        "1 Jan 2024 100:00:00",
        "",
        "garbage",
    };
    for (const auto& text : refused)
        EXPECT_EQ(parse_cookie_date(text), std::nullopt) << text;
}

TEST(CookieDate, AgreesWithTheCalendarOverRandomDates)
{
    // The seed differs on each run. It is printed so that a failing run can be repeated by giving
    // the same number to rng.
    const auto seed = std::random_device {}();
    std::printf("CookieDate seed %u\n", seed);
    std::mt19937 rng(seed);
    static constexpr const char* MONTHS[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    for (int i = 0; i < 5000; ++i) {
        // The remainder is 0 to 8029, so years run from 1970 to 9999 and keep four digits.
        const int year = 1970 + int(rng() % 8030);
        const int month = 1 + int(rng() % 12);
        // Days stop at 28, which exists in each month, so timegm has nothing to carry over; days
        // 29 to 31 are left to the fixed cases.
        const int day = 1 + int(rng() % 28);
        const int hour = int(rng() % 24), minute = int(rng() % 60), second = int(rng() % 60);
        char text[64];
        std::snprintf(text, sizeof text, "%02d %s %04d %02d:%02d:%02d GMT", day, MONTHS[month - 1], year,
            hour, minute, second);
        ASSERT_EQ(date::parse_cookie_date(text), utc(year, month, day, hour, minute, second))
            << "seed " << seed << ": " << text;
    }
}

TEST(CheckPrefixes, EachPrefixAndItsConditions)
{
    // The value "v" carries no prefix, so the result depends on the name, the attributes and the
    // security argument alone.
    auto check = [](std::string_view name, const std::string& attributes, Security security) {
        return check_prefixes(name, "v", parse_attributes(attributes, Expires::Counts), security).has_value();
    };
    const auto S = Security::Secure;
    const auto P = Security::Plain;
    EXPECT_TRUE(check("plain", "", P));
    EXPECT_TRUE(check("__Secure-a", "; Secure", S));
    // The Secure attribute is not enough: the cookie must also arrive with Security::Secure.
    EXPECT_FALSE(check("__Secure-a", "; Secure", P));
    EXPECT_FALSE(check("__Secure-a", "", S));
    EXPECT_TRUE(check("__Host-a", "; Secure; Path=/", S));
    EXPECT_TRUE(check("__host-a", "; Secure; Path=/", S));
    // The Host prefix needs a Path that is given and is exactly "/", and no Domain. A missing Path
    // fails just as "/a" does.
    EXPECT_FALSE(check("__host-a", "; Secure", S));
    EXPECT_FALSE(check("__HOST-a", "; Secure; Path=/a", S));
    EXPECT_FALSE(check("__Host-a", "; Secure; Path=/; Domain=x", S));
    EXPECT_FALSE(check("__Host-a", "; Path=/", S));
    EXPECT_TRUE(check("__Http-a", "; Secure; HttpOnly", S));
    EXPECT_FALSE(check("__Http-a", "; Secure", S));
    EXPECT_FALSE(check("__http-a", "; HttpOnly", S));
    EXPECT_TRUE(check("__Host-Http-a", "; Secure; HttpOnly; Path=/", S));
    // These attributes would satisfy the plain "__Host-" rule, so the longer prefix must be
    // recognised as such for the missing HttpOnly to count.
    EXPECT_FALSE(check("__Host-Http-a", "; Secure; Path=/", S));
    EXPECT_FALSE(check("__HOST-HTTP-a", "; Secure; HttpOnly", S));

    // These attributes meet the conditions of all four prefixes, so a refusal below can come only
    // from the prefix standing in the value of a nameless cookie.
    const auto secure = parse_attributes("; Secure; HttpOnly; Path=/", Expires::Counts);
    for (const std::string value : { "__Secure-x", "__host-x", "__Http-x", "__Host-Http-x" })
        EXPECT_EQ(check_prefixes("", value, secure, S).error(), Refusal::Prefix) << value;
    EXPECT_TRUE(check_prefixes("", "__Other-x", secure, S).has_value());
}

TEST(PathRule, DefaultPathAndBase)
{
    // The views point at string literals, which live as long as the program, so a rule kept in the
    // table cannot outlast its text.
    auto request = [](std::string_view path, std::optional<std::string_view> base = std::nullopt) {
        return PathRule { PathRule::Request { path, base } };
    };
    struct Case {
        PathRule rule;
        std::optional<std::string_view> attribute;
        std::string_view path;
    };
    // Without an attribute the path is the request path up to its last "/", or "/" if nothing is
    // left or it does not start with a slash. A base is a lower bound: "/tv/news" lies inside
    // "/tv/" and is kept, while "/" and "/tvx" fall back to the base. A Fixed rule ignores the
    // attribute.
    const Case cases[] = {
        { request("/a/b/c"), std::nullopt, "/a/b" },
        { request("/a"), std::nullopt, "/" },
        { request("/a/"), std::nullopt, "/a" },
        { request(""), std::nullopt, "/" },
        { request("a/b"), std::nullopt, "/" },
        { request("/a/b/c"), "/x", "/x" },
        { request("/tv/news/p", "/tv/"), "/", "/tv/" },
        { request("/tv/news/p", "/tv/"), "/tv/news", "/tv/news" },
        { request("/tv/news/p", "/tv/"), std::nullopt, "/tv/news" },
        { request("/tv/p", "/tv/"), std::nullopt, "/tv/" }, // "/tv" is shorter than the base
        { request("/tv/p", "/tv/"), "/tvx", "/tv/" },
        { PathRule { PathRule::Fixed { "/kept" } }, "/other", "/kept" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rule.path(c.attribute), c.path) << c.path;
}

TEST(PathMatches, Rfc6265Rule)
{
    EXPECT_TRUE(path_matches("/a", "/a"));
    EXPECT_TRUE(path_matches("/a/", "/a"));
    EXPECT_TRUE(path_matches("/a/b", "/a"));
    // Being a prefix is not enough: the cookie path must end in "/" or the request path must
    // continue with "/", otherwise "/a" would also cover "/ab".
    EXPECT_FALSE(path_matches("/ab", "/a"));
    EXPECT_TRUE(path_matches("/a/b", "/a/"));
    EXPECT_FALSE(path_matches("/a", "/a/"));
    EXPECT_TRUE(path_matches("/anything", "/"));
    EXPECT_FALSE(path_matches("/", "/a"));
}

TEST(DecodeFlags, AttributeTexts)
{
    std::array<char, 128> buffer {};
    auto decoded = [&](std::uint64_t flags) {
        bytes::Writer w(buffer);
        EXPECT_TRUE(persist::decode_flags(flags, w));
        // Copies the text out, because the next call writes over the same buffer.
        return std::string(w.text());
    };
    // Bit 0 is Secure, bit 1 HttpOnly and bit 2 Partitioned, and SameSite is a number starting at
    // bit 4: 1 Strict, 2 Lax, 3 None. 0x23 is therefore 2 * 16 + 2 + 1. Bit 3 adds no text.
    EXPECT_EQ(decoded(0x23), "; Secure; HttpOnly; SameSite=Lax");
    EXPECT_EQ(decoded(0x08), "");
    EXPECT_EQ(decoded(0x14), "; Partitioned; SameSite=Strict");
    EXPECT_EQ(decoded(0x30), "; SameSite=None");
    EXPECT_EQ(decoded(0x40), ""); // SameSite value 4 names nothing
    EXPECT_EQ(decoded(0x0F), "; Secure; HttpOnly; Partitioned");

    // After "ab" 10 bytes are free, enough for "; Secure" alone. The call must still write
    // nothing, since a partial text would silently lose HttpOnly.
    std::array<char, 12> small {};
    bytes::Writer w(small);
    ASSERT_TRUE(w.put("ab"));
    EXPECT_FALSE(persist::decode_flags(0x03, w)); // "; Secure; HttpOnly" needs 18
    EXPECT_EQ(w.text(), "ab");
}

TEST(EncodeFlags, RoundTripsThroughTheBits)
{
    // The fields are set by position, so swapping two of the flags in the struct would change
    // these bits without a compile error. The third case adds up as 1 + 4 + 8 + 3 * 16 = 0x3D.
    EXPECT_EQ(persist::encode_flags({ true, true, false, false, SameSite::Lax }), 0x23u);
    EXPECT_EQ(persist::encode_flags({ false, false, false, true, SameSite::Unset }), 0x08u);
    EXPECT_EQ(persist::encode_flags({ true, false, true, true, SameSite::None }), 0x3Du);
    EXPECT_EQ(persist::encode_flags({ false, false, false, false, SameSite::Strict }), 0x10u);
}

TEST(HeaderText, RebuildsAKeptCookie)
{
    std::array<char, persist::MAX_HEADER_TEXT_BYTES> buffer {};
    bytes::Writer w(buffer);
    // The expiry comes before the current time in the arguments, and Max-Age is their difference:
    // 1100 - 1000 = 100.
    ASSERT_TRUE(persist::header_text(w, "id", "42", 1100, 1000, 0x21));
    EXPECT_EQ(w.text(), "id=42; Max-Age=100; Secure; SameSite=Lax");
    bytes::Writer e(buffer);
    // An expiry already past gives 0 instead of a wrapped unsigned difference. The "=" is written
    // even for an empty name, so a value that itself contains "=" is not split into a name when
    // read back.
    ASSERT_TRUE(persist::header_text(e, "", "v", 900, 1000, 0));
    EXPECT_EQ(e.text(), "=v; Max-Age=0");
}

TEST(Refusal, DisplaysItsVariantName)
{
    EXPECT_STREQ(display(Refusal::ControlCharacter), "ControlCharacter");
    EXPECT_STREQ(display(Refusal::WouldReplaceSecure), "WouldReplaceSecure");
    EXPECT_STREQ(display(Refusal::SameSiteNoneNotSecure), "SameSiteNoneNotSecure");
    EXPECT_STREQ(display(Refusal::NoRoom), "NoRoom");
    // Pins the number as well as the name, so adding or moving a variant before NoRoom fails here.
    EXPECT_EQ(int(Refusal::NoRoom), 8);
}

} // namespace

} // namespace cookie_store_test
} // namespace brimtal_web::cookie
