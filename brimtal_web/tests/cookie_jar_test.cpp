/*
 * Exercises the cookie jar by storing cookie texts, building request headers and writing and
 * reading the kept text, then looking directly into the jar's slots and counters. Time is passed
 * in with each call, so expiry follows from offsets to NOW and not from the clock. Fixed cases
 * come first. Two random tests follow: one checks the jar's invariants and a write and read round
 * trip, the other runs a simple model beside the jar and compares them slot by slot. Both print
 * their seed, which is needed to repeat a failure.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_web/cookie/jar.hpp"
#include "brimtal_web/cookie/persist.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace brimtal_web::cookie {
namespace cookie_jar_test {
namespace {

// The kept texts expected below spell this time out in digits, so a change here must be made there
// too.
constexpr Time NOW = 1'700'000'000;
constexpr auto SECURE = Security::Secure;
constexpr auto PLAIN = Security::Plain;

// A base such as "/tv/" limits the path a cookie may get; without one only the request path
// counts.
PathRule request(std::string_view path, std::optional<std::string_view> base = std::nullopt)
{
    return PathRule { PathRule::Request { path, base } };
}

// Gives the header as a string of its own, so the shared buffer can be reused by the next call.
// The call is not a pure read: sending marks the cookies as used, which changes the later eviction
// order.
template <typename Jar>
std::string header(Jar& jar, std::string_view channel, std::string_view path, Security security = SECURE,
    Site site = Site::Same, Time now = NOW)
{
    static std::array<char, 16384> buffer;
    bytes::Writer out(buffer);
    (void)jar.write_header(channel, path, security, site, now, out);
    return std::string(out.text());
}

using SmallJar = CookieJar<16, 1024>;

// Channel, name and path together identify a cookie. In a header the longer path comes first, and
// equal paths follow their creation.
TEST(CookieJar, SamePathsAreOneCookieOtherPathsTwo)
{
    auto jar = std::make_unique<SmallJar>();
    ASSERT_TRUE(jar->set_cookie("a=1; Path=/", "c1", request("/x"), SECURE, NOW, Expires::Counts));
    ASSERT_TRUE(jar->set_cookie("a=2; Path=/tv", "c1", request("/x"), SECURE, NOW, Expires::Counts));
    ASSERT_TRUE(jar->set_cookie("b=3; Path=/", "c1", request("/x"), SECURE, NOW, Expires::Counts));
    EXPECT_EQ(jar->count(), 3u);
    // "/tv" is longer than "/", so a=2 leads although it was stored second.
    EXPECT_EQ(header(*jar, "c1", "/tv/news"), "a=2; a=1; b=3");
    EXPECT_EQ(header(*jar, "c1", "/"), "a=1; b=3");
    EXPECT_EQ(header(*jar, "c2", "/tv"), "");
    // Replacing keeps the place among equal paths, and the creation.
    ASSERT_TRUE(jar->set_cookie("a=4; Path=/", "c1", request("/x"), SECURE, NOW + 5, Expires::Counts));
    EXPECT_EQ(jar->count(), 3u);
    EXPECT_EQ(header(*jar, "c1", "/"), "a=4; b=3");
    const auto slot = jar->find("c1", "a", "/");
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(jar->slots[*slot].created, NOW);
    // The order number of the first store survives the replacement, which is why a=4 still stands
    // before b=3.
    EXPECT_EQ(jar->slots[*slot].created_order, 1u);
    // The header call above passed NOW, and sending records the time it is given, so this is not
    // the NOW + 5 of the replacing store.
    EXPECT_EQ(jar->slots[*slot].used, NOW);
}

// A text without "=" is a value with an empty name and is sent bare. "a=" is the reverse case and
// keeps its "=".
TEST(CookieJar, EmptyNamesAreSentAsTheirValue)
{
    auto jar = std::make_unique<SmallJar>();
    ASSERT_TRUE(jar->set_cookie("token", "c", request("/"), PLAIN, NOW, Expires::Counts));
    ASSERT_TRUE(jar->set_cookie("a=", "c", request("/"), PLAIN, NOW, Expires::Counts));
    EXPECT_EQ(header(*jar, "c", "/"), "token; a=");
}

TEST(CookieJar, WhatIsSentToWhichRequest)
{
    auto jar = std::make_unique<SmallJar>();
    // With no Path attribute the path comes from the request: "/a/x" gives "/a". That matches "/a"
    // and "/a/b", but not "/ab", where the prefix does not end at a slash.
    ASSERT_TRUE(jar->set_cookie("s=1; Secure", "c", request("/a/x"), SECURE, NOW, Expires::Counts));
    ASSERT_TRUE(jar->set_cookie("t=2; SameSite=Strict", "c", request("/a/x"), SECURE, NOW, Expires::Counts));
    ASSERT_TRUE(jar->set_cookie("l=3; SameSite=Lax", "c", request("/a/x"), SECURE, NOW, Expires::Counts));
    ASSERT_TRUE(jar->set_cookie("e=4; Max-Age=10", "c", request("/a/x"), SECURE, NOW, Expires::Counts));
    EXPECT_EQ(header(*jar, "c", "/a"), "s=1; t=2; l=3; e=4");
    EXPECT_EQ(header(*jar, "c", "/a", PLAIN), "t=2; l=3; e=4");
    // A cross-site request loses the Strict cookie and keeps the Lax one.
    EXPECT_EQ(header(*jar, "c", "/a", SECURE, Site::Cross), "s=1; l=3; e=4");
    EXPECT_EQ(header(*jar, "c", "/ab"), "");
    EXPECT_EQ(header(*jar, "c", "/a/b"), "s=1; t=2; l=3; e=4");
    EXPECT_EQ(header(*jar, "c", "/a", SECURE, Site::Same, NOW + 10), "s=1; t=2; l=3"); // expired at its time
}

TEST(CookieJar, CookiesThatDoNotFitAreLeftOutAndLaterOnesTried)
{
    auto jar = std::make_unique<SmallJar>();
    ASSERT_TRUE(jar->set_cookie("first=1", "c", request("/"), PLAIN, NOW, Expires::Counts));
    ASSERT_TRUE(jar->set_cookie("abcde=fghi", "c", request("/"), PLAIN, NOW, Expires::Counts));
    // The separator counts as well. After "first=1" the second cookie would need 2 + 10 = 12 bytes
    // and is passed over, while "; x=" takes exactly the 4 left.
    ASSERT_TRUE(jar->set_cookie("x=", "c", request("/"), PLAIN, NOW, Expires::Counts));
    std::array<char, 11> buffer {}; // "first=1" leaves 4 bytes
    bytes::Writer out(buffer);
    const HeaderWritten written = jar->write_header("c", "/", PLAIN, Site::Same, NOW + 1, out);
    EXPECT_EQ(out.text(), "first=1; x=");
    EXPECT_EQ(written.written, 2u);
    EXPECT_TRUE(written.left_out);
    // Only the cookies sent are marked as used.
    EXPECT_EQ(jar->slots[*jar->find("c", "abcde", "/")].used, NOW);
    EXPECT_EQ(jar->slots[*jar->find("c", "x", "/")].used, NOW + 1);
}

// A cookie that arrives already expired is reported as refused, yet it still removes the stored
// cookie of the same channel, name and path. Callers therefore cannot read this refusal as
// "nothing changed".
TEST(CookieJar, MaxAgeZeroDeletesTheOlderCopy)
{
    auto jar = std::make_unique<SmallJar>();
    ASSERT_TRUE(jar->set_cookie("a=1", "c", request("/p/q"), PLAIN, NOW, Expires::Counts));
    const auto before_order = jar->next_order;
    EXPECT_EQ(jar->set_cookie("a=; Max-Age=0", "c", request("/p/q"), PLAIN, NOW, Expires::Counts).error(),
        Refusal::Expired);
    EXPECT_EQ(jar->count(), 0u);
    EXPECT_EQ(jar->used_bytes, 0u);
    // With nothing left to delete, the answer is the same.
    EXPECT_EQ(jar->set_cookie("a=; Max-Age=0", "c", request("/p/q"), PLAIN, NOW, Expires::Counts).error(),
        Refusal::Expired);
    // Neither deletion used up an order number.
    EXPECT_EQ(jar->next_order, before_order);
    // An Expires in the past does the same.
    ASSERT_TRUE(jar->set_cookie("b=1", "c", request("/"), PLAIN, NOW, Expires::Counts));
    EXPECT_EQ(jar->set_cookie("b=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "c", request("/"), PLAIN, NOW,
                     Expires::Counts)
                  .error(),
        Refusal::Expired);
    EXPECT_EQ(jar->count(), 0u);
}

// A plain request may not store a cookie whose name and channel match a Secure one and whose path
// is the same or lies below it, since it would be sent in front of or in place of the Secure
// cookie.
TEST(CookieJar, PlainRequestsCannotShadowSecureCookies)
{
    auto jar = std::make_unique<SmallJar>();
    ASSERT_TRUE(jar->set_cookie("id=s; Secure; Path=/a", "c", request("/"), SECURE, NOW, Expires::Counts));
    EXPECT_EQ(jar->set_cookie("id=p; Path=/a/b", "c", request("/"), PLAIN, NOW, Expires::Counts).error(),
        Refusal::WouldReplaceSecure);
    EXPECT_EQ(jar->set_cookie("id=p; Path=/a", "c", request("/"), PLAIN, NOW, Expires::Counts).error(),
        Refusal::WouldReplaceSecure);
    // "/b" and "/" do not lie under "/a", and a Secure cookie in one channel does not guard
    // another channel.
    EXPECT_TRUE(jar->set_cookie("id=p; Path=/b", "c", request("/"), PLAIN, NOW, Expires::Counts));
    EXPECT_TRUE(jar->set_cookie("id=p; Path=/", "c", request("/"), PLAIN, NOW, Expires::Counts));
    EXPECT_TRUE(jar->set_cookie("id=p; Path=/a", "other", request("/"), PLAIN, NOW, Expires::Counts));
    // Over a secure connection the same cookie can be replaced.
    EXPECT_TRUE(jar->set_cookie("id=s2; Secure; Path=/a", "c", request("/"), SECURE, NOW, Expires::Counts));
    EXPECT_EQ(header(*jar, "c", "/a"), "id=s2; id=p");
}

TEST(CookieJar, RefusalsInTheirOrder)
{
    // One jar serves all the cases, so a cookie stored by mistake would show in the count after
    // the loop.
    auto jar = std::make_unique<SmallJar>();
    struct Case {
        std::string header;
        PathRule rule;
        Security security;
        Refusal refusal;
    };
    // Several texts break more than one rule, and the expected refusal shows which test comes
    // first. "__Secure-a=b; SameSite=None" lacks Secure for both its prefix and its SameSite, and
    // the prefix is reported. The 4097 bytes of name and value would not fit this jar either, but
    // TooLarge comes before NoRoom.
    const Case cases[] = {
        { "a=b\x01", request("/"), SECURE, Refusal::ControlCharacter },
        { "a=b; Path=/\x7f", request("/"), SECURE, Refusal::ControlCharacter },
        { "\x01", request("/"), SECURE, Refusal::ControlCharacter }, // before Empty
        { "a=b", PathRule { PathRule::Fixed { "/\n" } }, SECURE, Refusal::ControlCharacter },
        { " ;Secure", request("/"), SECURE, Refusal::Empty },
        { "a=" + std::string(4096, 'v'), request("/"), SECURE, Refusal::TooLarge },
        { "a=b; Secure", request("/"), PLAIN, Refusal::SecureOverPlain },
        { "__Secure-a=b; Secure; SameSite=None", request("/"), PLAIN, Refusal::SecureOverPlain },
        { "__Host-a=b; Secure", request("/"), SECURE, Refusal::Prefix },
        // A channel's base path would narrow the Path=/ that the prefix needs.
        { "__Host-a=b; Secure; Path=/", request("/tv/x", "/tv/"), SECURE, Refusal::Prefix },
        { "__Host-Http-a=b; Secure; HttpOnly; Path=/", request("/tv/x", "/tv/"), SECURE, Refusal::Prefix },
        { "__Secure-a=b; SameSite=None", request("/"), SECURE, Refusal::Prefix },
        { "a=b; SameSite=None", request("/"), SECURE, Refusal::SameSiteNoneNotSecure },
        { "a=b; Path=/" + std::string(1023, 'p'), request("/"), SECURE, Refusal::NoRoom }, // 1027 bytes
    };
    for (const auto& c : cases) {
        const auto stored = jar->set_cookie(c.header, "c", c.rule, c.security, NOW, Expires::Counts);
        // This has to be fatal, because error() may not be called on a result that holds a value.
        ASSERT_FALSE(stored.has_value()) << c.header;
        EXPECT_EQ(stored.error(), c.refusal) << c.header << ": " << store::display(stored.error());
    }
    EXPECT_EQ(jar->count(), 0u);
    EXPECT_EQ(jar->used_bytes, 0u);
    EXPECT_TRUE(
        jar->set_cookie("a=b\t c", "c", request("/"), SECURE, NOW, Expires::Counts)); // tab is allowed
    EXPECT_TRUE(
        jar->set_cookie("__Host-a=b; Secure; Path=/", "c", request("/x/y"), SECURE, NOW, Expires::Counts));
    // A base of "/" does not narrow the path, so the __Host- prefix is still satisfied.
    EXPECT_TRUE(jar->set_cookie(
        "__Host-b=c; Secure; Path=/", "c", request("/x/y", "/"), SECURE, NOW, Expires::Counts));
    // The __Secure- prefix makes no demand on the path, so a narrowing base does no harm.
    EXPECT_TRUE(jar->set_cookie(
        "__Secure-c=d; Secure; Path=/", "c", request("/tv/x", "/tv/"), SECURE, NOW, Expires::Counts));
}

TEST(CookieJar, TextsLongerThan65535BytesAreTooLarge)
{
    // The large byte store rules out NoRoom as the reason for a refusal.
    auto jar = std::make_unique<CookieJar<4, 200'000>>();
    // With its slash this path is 65536 bytes long, one too many. Dropping the first character
    // below gives 65535, which is accepted.
    const std::string long_path = "/" + std::string(65535, 'p');
    EXPECT_EQ(
        jar->set_cookie("a=b", "c", PathRule { PathRule::Fixed { long_path } }, SECURE, NOW, Expires::Counts)
            .error(),
        Refusal::TooLarge);
    EXPECT_TRUE(jar->set_cookie(
        "a=b", "c", PathRule { PathRule::Fixed { long_path.substr(1) + "" } }, SECURE, NOW, Expires::Counts));
    const std::string long_channel(65536, 'c');
    EXPECT_EQ(jar->set_cookie("a=b", long_channel, request("/"), SECURE, NOW, Expires::Counts).error(),
        Refusal::TooLarge);
}

// Eviction follows the order of the last store or send, and cookies with equal use go by the
// lowest slot.
TEST(CookieJar, TheByteStoreEvictsTheLeastRecentlyUsedFirst)
{
    auto jar = std::make_unique<CookieJar<16, 64>>();
    // Each cookie takes 1 + 1 + 10 + 1 = 13 bytes: four fit in 64.
    for (const char* name : { "a", "b", "c", "d" })
        ASSERT_TRUE(jar->set_cookie(
            std::string(name) + "=0123456789", "c", request("/"), PLAIN, NOW, Expires::Counts));
    (void)header(
        *jar, "c", "/", PLAIN); // all four sent: their use is the same order, the lowest slot goes first
    ASSERT_TRUE(jar->set_cookie(
        "a=0123456789", "c", request("/"), PLAIN, NOW, Expires::Counts)); // a moves to the end
    // The four cookies hold 52 bytes, leaving 12, so 13 more force one out. b, c and d still share
    // the order number of the header, and b has the lowest slot.
    ASSERT_TRUE(jar->set_cookie("e=0123456789", "c", request("/"), PLAIN, NOW, Expires::Counts));
    EXPECT_FALSE(jar->find("c", "b", "/").has_value());
    // a keeps its creation, and with it its place.
    EXPECT_EQ(header(*jar, "c", "/", PLAIN), "a=0123456789; c=0123456789; d=0123456789; e=0123456789");
    EXPECT_EQ(jar->used_bytes, 52u);
}

TEST(CookieJar, TheChannelLimitEvictsOnlyThatChannel)
{
    auto jar = std::make_unique<SystemCookieJar>();
    ASSERT_TRUE(jar->set_cookie("keep=1", "other", request("/"), PLAIN, NOW, Expires::Counts));
    // 180 cookies bring the channel exactly to its limit without evicting.
    for (int i = 0; i < 180; ++i) {
        ASSERT_TRUE(jar->set_cookie(
            "n" + std::to_string(i) + "=v", "c12", request("/"), PLAIN, NOW + Time(i), Expires::Counts));
    }
    ASSERT_TRUE(jar->set_cookie("keep2=1", "other", request("/"), PLAIN, NOW, Expires::Counts));
    // n0 is the least recently stored; sending it makes n1 the one to go.
    std::array<char, 64> buffer {};
    bytes::Writer out(buffer);
    (void)jar->write_header("c12", "/", PLAIN, Site::Same, NOW + 200, out); // sends n0 to n... as far as fits
    ASSERT_TRUE(jar->set_cookie("n180=v", "c12", request("/"), PLAIN, NOW + 300, Expires::Counts));
    // 180 of c12 and the two of the other channel: the new cookie cost one of its own channel.
    EXPECT_EQ(jar->count(), 182u);
    EXPECT_TRUE(jar->find("other", "keep", "/").has_value());
    EXPECT_TRUE(jar->find("other", "keep2", "/").has_value());
    // The cookies sent were the first ones by creation that fit in 64 bytes; the first not sent went.
    const std::size_t sent = std::count(out.text().begin(), out.text().end(), '=');
    ASSERT_GT(sent, 0u);
    for (std::size_t i = 0; i < sent; ++i)
        EXPECT_TRUE(jar->find("c12", "n" + std::to_string(i), "/").has_value()) << i;
    EXPECT_FALSE(jar->find("c12", "n" + std::to_string(sent), "/").has_value());

    // An expired cookie of the channel goes before any other.
    ASSERT_TRUE(
        jar->set_cookie("short=1; Max-Age=5", "c12", request("/"), PLAIN, NOW + 400, Expires::Counts));
    ASSERT_TRUE(
        jar->set_cookie("n181=v", "c12", request("/"), PLAIN, NOW + 400, Expires::Counts)); // evicts the LRU
    ASSERT_TRUE(jar->find("c12", "short", "/").has_value());
    // short expired at NOW + 405. It makes the room now although other cookies of the channel were
    // used less recently.
    ASSERT_TRUE(jar->set_cookie("n182=v", "c12", request("/"), PLAIN, NOW + 500, Expires::Counts));
    EXPECT_FALSE(jar->find("c12", "short", "/").has_value());
    EXPECT_EQ(jar->count(), 182u);
}

// The predicate is called once for each stored cookie, in slot order, and sees its size as the sum
// of channel, name, value and path.
TEST(CookieJar, RemoveWhereSeesEachCookie)
{
    auto jar = std::make_unique<SmallJar>();
    ASSERT_TRUE(jar->set_cookie("a=1", "c1", request("/"), SECURE, NOW, Expires::Counts));
    ASSERT_TRUE(jar->set_cookie("b=22; Max-Age=9", "c2", request("/"), PLAIN, NOW, Expires::Counts));
    ASSERT_TRUE(jar->set_cookie("c=333", "c1", request("/"), PLAIN, NOW, Expires::Counts));
    std::vector<std::tuple<std::string, std::uint64_t, SlotState, Time, bool>> seen;
    const std::size_t removed = jar->remove_where([&](const CookieView& v) {
        // The channel is copied, because removal moves the remaining texts within the byte store.
        seen.emplace_back(std::string(v.channel), v.size_bytes, v.state, v.expiry, v.set_securely);
        return v.channel == "c1";
    });
    EXPECT_EQ(removed, 2u);
    ASSERT_EQ(seen.size(), 3u);
    // A session cookie has no end, so its expiry is 0.
    EXPECT_EQ(seen[0], std::make_tuple(std::string("c1"), 1u + 1 + 2 + 1, SlotState::Session, Time(0), true));
    EXPECT_EQ(
        seen[1], std::make_tuple(std::string("c2"), 2u + 1 + 2 + 1, SlotState::Expiring, NOW + 9, false));
    EXPECT_EQ(header(*jar, "c2", "/"), "b=22");
    EXPECT_EQ(jar->used_bytes, 6u);
    // The remaining text has moved to the front, closing the gap left by the first cookie.
    EXPECT_EQ(jar->slots[*jar->find("c2", "b", "/")].offset, 0u);
}

// The jar and the buffer are made before the first count. The 400 names are all different and 266
// of them go to "b", more than its limit of 180, so eviction is covered too.
TEST(CookieJar, StoringSendingAndRemovingAllocateNothing)
{
    auto jar = std::make_unique<SystemCookieJar>();
    std::array<char, 16384> buffer {};
    const auto before = brimtal_base::testing::allocation_count();
    for (int i = 0; i < 400; ++i) {
        char text[64];
        // snprintf into a local array builds the text, since a std::string could allocate and
        // spoil the count.
        std::snprintf(text, sizeof text, "n%d=value%d; Max-Age=%d; Path=/p%d", i, i, 100 + i, i % 7);
        (void)jar->set_cookie(text, i % 3 == 0 ? "a" : "b", request("/p1/x"), PLAIN, NOW, Expires::Counts);
        bytes::Writer out(buffer);
        (void)jar->write_header("b", "/p1/x", PLAIN, Site::Same, NOW, out);
    }
    (void)jar->remove_where([](const CookieView& v) { return v.channel == "a"; });
    bytes::Writer kept(buffer);
    (void)jar->write_persistent(NOW, kept);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

TEST(CookieJar, PersistentTextHoldsTheExpiringCookies)
{
    auto jar = std::make_unique<SmallJar>();
    ASSERT_TRUE(jar->set_cookie("s=session", "c", request("/"), SECURE, NOW, Expires::Counts));
    std::array<char, 4096> buffer {};
    bytes::Writer only_session(buffer);
    // Session cookies are not kept, but the first line is written even when no cookie follows.
    EXPECT_EQ(jar->write_persistent(NOW, only_session), 0u);
    EXPECT_EQ(only_session.text(), "brimtal-cookies 2\n");

    ASSERT_TRUE(jar->set_cookie("k=v; Max-Age=100; Secure; HttpOnly; SameSite=Lax; Path=/a", "c",
        request("/"), SECURE, NOW, Expires::Counts));
    ASSERT_TRUE(jar->set_cookie("gone=1; Max-Age=5", "c", request("/"), SECURE, NOW, Expires::Counts));
    bytes::Writer out(buffer);
    // gone expires at exactly NOW + 5 and is no longer written at that time.
    EXPECT_EQ(jar->write_persistent(NOW + 5, out), 1u);
    // A line holds expiry, creation, last use, flags and the lengths of channel, name, value and
    // path, then the four texts joined without separators. Here the lengths 1 1 1 2 split "ckv/a"
    // into c, k, v and /a.
    EXPECT_EQ(out.text(), "brimtal-cookies 2\n1700000100 1700000000 1700000000 43 1 1 1 2 ckv/a\n");

    // The first line takes 18 bytes and fits behind the "x", but a cookie line does not. The whole
    // write must then be undone, the first line included.
    std::array<char, 40> small {};
    bytes::Writer full(small);
    ASSERT_TRUE(full.put("x"));
    EXPECT_FALSE(jar->write_persistent(NOW, full).has_value());
    EXPECT_EQ(full.text(), "x");
}

// The kept text is appended at its exact length: a limit of that length
// takes it whole, one byte less takes nothing.
TEST(CookieJar, KeptTextAppendedUpToItsLimit)
{
    auto jar = std::make_unique<SmallJar>();
    ASSERT_TRUE(jar->set_cookie("s=session", "c", request("/"), SECURE, NOW, Expires::Counts));
    // Numbers of several widths: a value 990 bytes long, many flags.
    const std::string long_value
        = "v=" + std::string(990, 'x') + "; Max-Age=7; Secure; HttpOnly; Partitioned";
    ASSERT_TRUE(
        jar->set_cookie(long_value + "; SameSite=None", "c", request("/a/b"), SECURE, NOW, Expires::Counts));
    ASSERT_TRUE(
        jar->set_cookie("=e; Max-Age=99999999", "channel", request("/"), PLAIN, NOW, Expires::Counts));

    for (const Time now : { NOW, NOW + 7 }) { // at NOW + 7 only the third is kept
        std::array<char, 2048> buffer {};
        bytes::Writer out(buffer);
        const auto written = jar->write_persistent(now, out);
        ASSERT_TRUE(written.has_value());
        // persistent_bytes must agree with the writer to the byte, because it is used here as the
        // limit for appending.
        const std::size_t length = jar->persistent_bytes(now);
        ASSERT_EQ(length, out.len);

        std::string text = "before\n";
        // The limit covers the appended bytes only; the 7 bytes already in the string do not
        // count.
        EXPECT_EQ(jar->append_persistent(now, length, text), written);
        EXPECT_EQ(text, "before\n" + std::string(out.text()));
        std::string refused = "before\n";
        EXPECT_EQ(jar->append_persistent(now, length - 1, refused), std::unexpected(bytes::WriteError::Full));
        EXPECT_EQ(refused, "before\n");
    }

    auto empty = std::make_unique<SmallJar>();
    EXPECT_EQ(empty->persistent_bytes(NOW), PERSISTENT_FIRST_LINE.size());
    std::string text;
    EXPECT_EQ(empty->append_persistent(NOW, PERSISTENT_FIRST_LINE.size(), text), 0u);
    EXPECT_EQ(text, PERSISTENT_FIRST_LINE);
    // Even an empty jar needs room for the first line, so a limit of 0 is refused and the text
    // stays as it was.
    EXPECT_FALSE(empty->append_persistent(NOW, 0, text));
    EXPECT_EQ(text, PERSISTENT_FIRST_LINE);
}

// A line that can be read but holds a bad value is passed over, and reading goes on behind it. A
// line whose form is broken ends the reading, but the cookies read before it stay.
TEST(CookieJar, ReadingKeptTextSkipsBadLinesAndStopsAtBrokenOnes)
{
    const std::string text
        = "brimtal-cookies 2\n"
          "1700000100 1600000000 1800000000 57 2 1 1 2 c1av/a\n" // Secure, SameSite=None, over https
          "1700000100 1600000000 1600000000 0 2 1 1 1 c1bvx\n"   // path without "/": skipped
          "1700000100 1600000000 1600000000 256 2 1 1 1 c1cv/\n" // flags above 255: skipped
          "1700000100 1600000000 1600000000 0 2 1 1 1 C1dv/\n"   // channel in capitals: skipped
          "1700000100 1600000000 1600000000 0 2 1 1 1 c1ev/\n"
          "1600000000 1600000000 1600000000 0 2 1 1 1 c1fv/\n" // expired: dropped
          "1700000100 1600000000 1600000000 0 2 1 1 1c1gv/\n"  // no space: the end
          "1700000100 1600000000 1600000000 0 2 1 1 1 c1hv/\n";
    auto jar = std::make_unique<SmallJar>();
    EXPECT_EQ(jar->read_persistent(text, NOW), 2u);
    EXPECT_EQ(jar->count(), 2u);
    const auto a = jar->find("c1", "a", "/a");
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(jar->slots[*a].secure);
    EXPECT_TRUE(jar->slots[*a].set_securely);
    EXPECT_EQ(jar->slots[*a].same_site, SameSite::None);
    EXPECT_EQ(jar->slots[*a].expiry, NOW + 100);
    EXPECT_EQ(jar->slots[*a].created, 1'600'000'000u);
    EXPECT_EQ(jar->slots[*a].used, NOW); // not later than now
    // This line comes after three skipped ones, which shows that skipping does not end the
    // reading.
    EXPECT_TRUE(jar->find("c1", "e", "/").has_value());
    // The line for h is good in itself but follows the broken one, so it is not reached.
    EXPECT_FALSE(jar->find("c1", "h", "/").has_value());

    // The same jar takes each of these texts in turn, and the count below shows that none of them
    // left anything behind.
    auto other = std::make_unique<SmallJar>();
    EXPECT_EQ(other->read_persistent("brimtal-cookies 1\n1700000100 0 0 0 2 1 1 1 c1ev/\n", NOW), 0u);
    EXPECT_EQ(other->read_persistent("brimtal-cookies 2\n", NOW), 0u);
    // The path length of 9 reaches past the end of the text.
    EXPECT_EQ(other->read_persistent("brimtal-cookies 2\n1700000100 0 0 0 2 1 1 9 c1ev/\n", NOW), 0u);
    // The last line must end with a line break.
    EXPECT_EQ(other->read_persistent("brimtal-cookies 2\n1700000100 0 0 0 2 1 1 1 c1ev/", NOW), 0u);
    // Added up in 64 bits, the lengths 2 + 1 + 1 + 18446744073709551615 would wrap to 3, so a
    // check on the plain sum would let this through.
    EXPECT_EQ(
        other->read_persistent("brimtal-cookies 2\n1700000100 0 0 0 2 1 1 18446744073709551615 c1ev/\n", NOW),
        0u);
    // This length has 21 digits and does not fit in 64 bits.
    EXPECT_EQ(
        other->read_persistent("brimtal-cookies 2\n1700000100 0 0 0 2 1 1 184467440737095516150 c\n", NOW),
        0u);
    EXPECT_EQ(other->count(), 0u);
    // The 400 days count again from the reading.
    EXPECT_EQ(
        other->read_persistent("brimtal-cookies 2\n18446744073709551615 5 5 0 2 1 1 1 c1ev/\n", NOW), 1u);
    // 34,560,000 seconds are 400 days of 86,400 seconds, counted from NOW in place of the huge
    // expiry in the text.
    EXPECT_EQ(other->slots[*other->find("c1", "e", "/")].expiry, NOW + 34'560'000);
    EXPECT_EQ(other->slots[*other->find("c1", "e", "/")].created, 5u);
}

// Lines are written in slot order, so the Secure cookie for "/" is read back before the plain one
// for "/tv". If reading applied the rule that plain requests may not shadow Secure cookies, the
// plain one would be lost.
TEST(CookieJar, APlainCookieBesideALaterSecureOneSurvivesTheKeptText)
{
    // The plain cookie was stored first, so the jar holds both; the Secure
    // one is moved to the lower slot, so its line comes first.
    auto jar = std::make_unique<SmallJar>();
    ASSERT_TRUE(jar->set_cookie("x=1; Max-Age=60", "c", request("/"), PLAIN, NOW, Expires::Counts));
    ASSERT_TRUE(
        jar->set_cookie("id=p; Path=/tv; Max-Age=60", "c", request("/"), PLAIN, NOW, Expires::Counts));
    // x takes 1 + 1 + 1 + 1 = 4 bytes and the cookie for "/tv" takes 7, so the size picks out x.
    ASSERT_EQ(jar->remove_where([](const CookieView& v) { return v.size_bytes == 4; }), 1u); // frees slot 0
    ASSERT_TRUE(
        jar->set_cookie("id=s; Path=/; Max-Age=60; Secure", "c", request("/"), SECURE, NOW, Expires::Counts));
    // The test has no meaning unless the Secure cookie really sits in the lower slot.
    ASSERT_LT(*jar->find("c", "id", "/"), *jar->find("c", "id", "/tv"));
    // A plain request could not store the /tv cookie now.
    EXPECT_EQ(jar->set_cookie("id=q; Path=/tv/a", "c", request("/"), PLAIN, NOW, Expires::Counts).error(),
        Refusal::WouldReplaceSecure);

    std::array<char, 1024> buffer {};
    bytes::Writer out(buffer);
    ASSERT_EQ(jar->write_persistent(NOW, out), 2u);
    auto copy = std::make_unique<SmallJar>();
    EXPECT_EQ(copy->read_persistent(out.text(), NOW), 2u);
    EXPECT_EQ(header(*copy, "c", "/tv"), "id=p; id=s");
}

// Checks that the texts are packed from the front without gaps, the
// offsets and used_bytes agree, and the limits hold.
template <std::size_t N, std::size_t B> void expect_consistent(const CookieJar<N, B>& jar, std::uint32_t seed)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    std::map<std::string, std::size_t> per_channel;
    for (const Slot& slot : jar.slots) {
        if (slot.state == SlotState::Free) continue;
        spans.emplace_back(slot.offset, slot.size_bytes());
        ++per_channel[std::string(jar.bytes.data() + slot.offset, slot.channel_length)];
    }
    // Once sorted by offset, each text must begin where the one before it ended, so a gap and an
    // overlap both show as a mismatch. Texts of 13 and 6 bytes need the offsets 0 and 13 and a
    // used_bytes of 19.
    std::sort(spans.begin(), spans.end());
    std::uint64_t end = 0;
    for (const auto& [offset, size] : spans) {
        ASSERT_EQ(offset, end) << "seed " << seed;
        end += size;
    }
    ASSERT_EQ(end, jar.used_bytes) << "seed " << seed;
    ASSERT_LE(spans.size(), jar.max_cookies) << "seed " << seed;
    for (const auto& [channel, count] : per_channel)
        ASSERT_LE(count, jar.per_channel_limit) << "seed " << seed << " channel " << channel;
}

// The parts of a cookie that a round trip through the kept text must preserve. Slots and order
// numbers are left out because the reading jar gives out its own. The defaulted comparison serves
// both the sorting and the equality test.
struct KeptCookie {
    std::string channel, name, value, path;
    std::uint64_t flags;
    Time expiry;
    friend auto operator<=>(const KeptCookie&, const KeptCookie&) = default;
};

// Collects the cookies that write_persistent is expected to keep, read straight from the slots.
// The result is sorted, so two jars compare equal even when their slots differ.
template <std::size_t N, std::size_t B>
std::vector<KeptCookie> kept_cookies(const CookieJar<N, B>& jar, Time now)
{
    std::vector<KeptCookie> out;
    for (const Slot& slot : jar.slots) {
        // A cookie is already gone at the second it expires, the same limit the jar uses for
        // sending and writing.
        if (slot.state != SlotState::Expiring || slot.expiry <= now) continue;
        // The four texts lie one after another in the order channel, name, value, path, so the
        // pointer moves on by each length.
        const char* at = jar.bytes.data() + slot.offset;
        KeptCookie k;
        k.channel.assign(at, slot.channel_length);
        at += slot.channel_length;
        k.name.assign(at, slot.name_length);
        at += slot.name_length;
        k.value.assign(at, slot.value_length);
        at += slot.value_length;
        k.path.assign(at, slot.path_length);
        k.flags = persist::encode_flags(
            { slot.secure, slot.http_only, slot.partitioned, slot.set_securely, slot.same_site });
        k.expiry = slot.expiry;
        out.push_back(k);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Applies random operations and checks the whole jar after each one. Refused stores are expected
// and ignored; what counts is that the jar stays consistent.
TEST(CookieJar, RandomOperationsKeepTheJarConsistent)
{
    const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    const long iterations = env ? std::atol(env) : 3000;
    // Each run draws a new seed. To repeat a failure, put the printed number here and keep the
    // same iteration count.
    const auto seed = std::random_device {}();
    std::printf("CookieJar fuzz seed %u, %ld iterations\n", seed, iterations);
    std::mt19937 rng(seed);
    using Jar = CookieJar<24, 600>;
    auto jar = std::make_unique<Jar>();
    // Four channels of 7 cookies make 28, more than the 24 slots, so the channel limit, the slots
    // and the 600 bytes can each be what runs out.
    jar->per_channel_limit = 7;
    const char* channels[] = { "c1", "c2", "c3", "tv.example" };
    const char* paths[] = { "/", "/a", "/a/b", "/tv/", "/tv/news" };
    const char* attributes[]
        = { "", "; Secure", "; HttpOnly", "; SameSite=Strict", "; SameSite=None; Secure", "; Partitioned",
              "; Max-Age=0", "; Max-Age=-3", "; Domain=x", "; Path=/a", "; Path=/", "; Path=/tv/x" };
    Time now = NOW;
    std::array<char, 8192> buffer;
    for (long i = 0; i < iterations; ++i) {
        // Time moves on by 0 to 3 seconds a step, so cookies with a Max-Age of up to 50 expire
        // during the run.
        now += rng() % 4;
        const char* channel = channels[rng() % std::size(channels)];
        // Of eight equal chances, three store, one sends, one removes and three test the round
        // trip.
        switch (rng() % 8) {
        case 0:
        case 1:
        case 2: {
            std::string text = "n" + std::to_string(rng() % 6) + "=" + std::string(rng() % 40, 'v');
            for (int k = int(rng() % 3); k > 0; --k)
                text += attributes[rng() % std::size(attributes)];
            if (rng() % 2) text += "; Max-Age=" + std::to_string(1 + rng() % 50);
            const Security security = rng() % 2 ? SECURE : PLAIN;
            (void)jar->set_cookie(text, channel,
                request(paths[rng() % std::size(paths)],
                    rng() % 4 ? std::nullopt : std::optional<std::string_view>("/tv/")),
                security, now, Expires::Counts);
            break;
        }
        case 3: {
            // A buffer of 0 to 199 bytes makes the header leave cookies out often, and at times
            // write none.
            bytes::Writer out(std::span<char>(buffer.data(), rng() % 200));
            const auto written = jar->write_header(channel, paths[rng() % std::size(paths)],
                rng() % 2 ? SECURE : PLAIN, rng() % 2 ? Site::Cross : Site::Same, now, out);
            ASSERT_EQ(written.written == 0, out.len == 0) << "seed " << seed;
            break;
        }
        case 4: {
            const Time before = now - rng() % 20;
            (void)jar->remove_where([&](const CookieView& v) { return v.used < before && rng() % 2; });
            break;
        }
        default: {
            bytes::Writer out(buffer);
            const auto written = jar->write_persistent(now, out);
            ASSERT_TRUE(written.has_value()) << "seed " << seed;
            ASSERT_EQ(jar->persistent_bytes(now), out.len) << "seed " << seed;
            auto copy = std::make_unique<Jar>();
            // The limit is a field and not part of the type, so it must be set by hand for both
            // jars to work under the same rules.
            copy->per_channel_limit = jar->per_channel_limit;
            // Reading must take back exactly as many cookies as were written; a lower number means
            // a written line was refused.
            ASSERT_EQ(copy->read_persistent(out.text(), now), *written) << "seed " << seed << "\n"
                                                                        << out.text();
            ASSERT_EQ(kept_cookies(*copy, now), kept_cookies(*jar, now)) << "seed " << seed;
            expect_consistent(*copy, seed);
            break;
        }
        }
        expect_consistent(*jar, seed);
        // A fatal assertion inside expect_consistent leaves only that function, so the loop has to
        // stop itself.
        if (HasFatalFailure()) return;
    }
}

// A plain model of a jar that holds session cookies of path "/": a list
// of slots searched whole each time, as the jar once did.
struct ModelCookie {
    std::string channel, name, value;
    std::uint64_t created_order = 0;
    std::uint64_t used_order = 0;
};

// Repeats the jar's rules for storing, evicting and sending with plain searches. The order numbers
// must advance exactly as the jar's do, because the test compares them directly.
struct ModelJar {
    std::vector<std::optional<ModelCookie>> slots;
    std::uint64_t max_bytes = 0;
    std::uint64_t per_channel_limit = 0;
    std::uint64_t next_order = 0;

    // The 1 stands for the path "/". Channel "bb", name "n3" and a value of 10 bytes make 2 + 2 +
    // 10 + 1 = 15.
    static std::uint64_t size_of(const ModelCookie& c) { return c.channel.size() + c.name.size() + c.value.size() + 1; }

    std::uint64_t used_bytes() const
    {
        std::uint64_t n = 0;
        for (const auto& c : slots)
            if (c) n += size_of(*c);
        return n;
    }

    // A null channel counts the cookies of all channels; victim below follows the same convention.
    std::size_t count(const std::string* channel) const
    {
        return std::size_t(std::count_if(slots.begin(), slots.end(),
            [&](const auto& c) { return c && (!channel || c->channel == *channel); }));
    }

    // The least recently stored or sent, then the lowest slot.
    std::optional<std::size_t> victim(const std::string* channel) const
    {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i] || (channel && slots[i]->channel != *channel)) continue;
            // The strict comparison keeps the lowest slot on a tie. Ties are common, as one header
            // gives the same number to all the cookies it sends.
            if (!best || slots[i]->used_order < slots[*best]->used_order) best = i;
        }
        return best;
    }

    bool store(const std::string& channel, const std::string& name, const std::string& value)
    {
        // The old copy is removed before room is made, so its slot and bytes count as free. Its
        // creation number is saved first, and the new copy takes it over.
        std::optional<std::uint64_t> created;
        for (auto& c : slots)
            if (c && c->channel == channel && c->name == name) {
                created = c->created_order;
                c.reset();
            }
        ModelCookie cookie { channel, name, value, 0, 0 };
        // The channel limit comes before the limits of the whole jar. The other way round, a
        // cookie of another channel could be evicted without need.
        while (count(&channel) >= per_channel_limit)
            slots[*victim(&channel)].reset();
        // The subtraction is unsigned and relies on used_bytes never exceeding max_bytes, which
        // this loop itself ensures for each store.
        while (count(nullptr) >= slots.size() || max_bytes - used_bytes() < size_of(cookie)) {
            const auto v = victim(nullptr);
            // No victim is left when the jar is empty and the cookie still does not fit. A failed
            // store does not advance next_order.
            if (!v) return false;
            slots[*v].reset();
        }
        const std::uint64_t order = ++next_order;
        cookie.created_order = created.value_or(order);
        cookie.used_order = order;
        *std::find_if(slots.begin(), slots.end(), [](const auto& c) { return !c; }) = cookie;
        return true;
    }

    std::string header(const std::string& channel)
    {
        // The pointers lead into slots and stay valid because the vector is not resized here.
        std::vector<ModelCookie*> sent;
        for (auto& c : slots)
            if (c && c->channel == channel) sent.push_back(&*c);
        // All paths are "/", so creation alone decides the order.
        std::sort(sent.begin(), sent.end(), [](auto* a, auto* b) { return a->created_order < b->created_order; });
        // One number is taken for the whole header, even when no cookie is sent.
        const std::uint64_t order = ++next_order;
        std::string text;
        for (ModelCookie* c : sent) {
            text += (text.empty() ? "" : "; ") + c->name + "=" + c->value;
            c->used_order = order;
        }
        return text;
    }
};

// Storing into a full jar, evicting, removing and clearing in any order
// leave the same cookies in the same slots as a plain search of every slot
// would, and the jar's index finds each of them.
TEST(CookieJar, FullJarsEvictAsAPlainModelDoes)
{
    const auto seed = std::random_device {}();
    std::printf("CookieJar model seed %u\n", seed);
    std::mt19937 rng(seed);
    using Jar = CookieJar<12, 160>;
    auto jar = std::make_unique<Jar>();
    jar->per_channel_limit = 5;
    // These numbers must match the type and the limit of the jar above: 12 slots, 160 bytes, 5 per
    // channel. Four channels of 5 exceed the slots, and five cookies of the largest size, 3 + 2 +
    // 29 + 1 = 35 bytes, exceed the bytes.
    ModelJar model { std::vector<std::optional<ModelCookie>>(12), 160, 5, 0 };
    const std::string channels[] = { "a", "bb", "ccc", "d" };
    std::array<char, 4096> buffer;
    for (int i = 0; i < 6000; ++i) {
        const std::string& channel = channels[rng() % std::size(channels)];
        switch (rng() % 10) {
        case 0: {
            for (const std::string& c : channels) {
                bytes::Writer out(buffer);
                (void)jar->write_header(c, "/", PLAIN, Site::Same, NOW, out);
                // The model's header changes its state inside the assertion. That works because
                // gtest evaluates each argument once.
                ASSERT_EQ(out.text(), model.header(c)) << "seed " << seed << " step " << i;
            }
            break;
        }
        case 1: {
            const std::size_t removed = jar->remove_where([&](const CookieView& v) { return v.channel == channel; });
            std::size_t model_removed = 0;
            for (auto& c : model.slots)
                if (c && c->channel == channel) {
                    c.reset();
                    ++model_removed;
                }
            ASSERT_EQ(removed, model_removed) << "seed " << seed;
            break;
        }
        case 2:
            // Clearing happens in about one step of 200, so the jar has time to fill up again in
            // between.
            if (rng() % 20 != 0) break;
            jar->clear();
            // The model keeps its next_order here, so the jar must also go on counting after
            // clear, or used_order would differ at the next store.
            for (auto& c : model.slots)
                c.reset();
            break;
        default: {
            const std::string name = "n" + std::to_string(rng() % 9);
            const std::string value(rng() % 30, char('a' + rng() % 26));
            const bool stored
                = jar->set_cookie(name + "=" + value, channel, request("/"), PLAIN, NOW, Expires::Counts).has_value();
            ASSERT_EQ(stored, model.store(channel, name, value)) << "seed " << seed << " step " << i;
            break;
        }
        }
        ASSERT_EQ(jar->count(), model.count(nullptr)) << "seed " << seed;
        // The comparison goes slot by slot, so the jar must not only keep the same cookies but
        // also evict from and store into the same slots.
        for (std::size_t s = 0; s < model.slots.size(); ++s) {
            const Slot& slot = jar->slots[s];
            const auto& c = model.slots[s];
            ASSERT_EQ(slot.state == SlotState::Free, !c) << "seed " << seed << " step " << i << " slot " << s;
            if (!c) continue;
            ASSERT_EQ(std::string_view(jar->bytes.data() + slot.offset, slot.size_bytes()),
                c->channel + c->name + c->value + "/")
                << "seed " << seed << " step " << i << " slot " << s;
            ASSERT_EQ(slot.used_order, c->used_order) << "seed " << seed;
            // Finding the cookie at its own slot checks the jar's lookup after evictions, removals
            // and clears.
            ASSERT_EQ(jar->find(c->channel, c->name, "/"), s) << "seed " << seed;
        }
        expect_consistent(*jar, seed);
        if (HasFatalFailure()) return;
    }
}

} // namespace

} // namespace cookie_jar_test
} // namespace brimtal_web::cookie
