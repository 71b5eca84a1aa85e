/*
 * Checks a cookie store that keeps cookies apart by channel, meaning scheme, host, port and
 * directory, instead of by host alone. Most tests build channels from addresses, pass cookies to
 * the store with a matching request, then read them back as a Cookie header or as listed rows. The
 * store holds two jars, Kept at index 0 and Private at index 1, and a changed flag that follows
 * the kept one. Tests share nothing but the helpers and a fixed clock, and they reset the flag by
 * hand before the step under test.
 */
#include "core/cookies/store.hpp"

#include <gtest/gtest.h>

namespace cookie_store_test {

namespace {

using namespace brimtal::cookies;

// A fixed moment, in the same seconds that Max-Age counts, so a test can name the exact instant a
// cookie ends.
constexpr Time NOW = 1'700'000'000;

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that gives
// one. After a bad address the test goes on with an empty channel, and the failure names the
// address.
Channel channel(std::string_view address)
{
    auto made = Channel::of(address);
    EXPECT_TRUE(made.has_value()) << address;
    return made.value_or(Channel {});
}

// Host and scheme come from the channel, so the request always belongs to it and just the path
// varies. Tests of foreign requests write the three fields out by hand.
Request request_of(const Channel& channel, std::string_view path)
{
    return { channel.host, path, channel.secure };
}

TEST(CookieChannel, KeysOfAddresses)
{
    struct Case {
        std::string_view address;
        std::string_view key;
        std::string_view origin;
    };
    for (const Case& c :
        {
            Case { "https://h.example/tv/page", "https://h.example/tv/", "https://h.example" },
            Case { "https://h.example/tv/", "https://h.example/tv/", "https://h.example" },
            Case { "https://h.example/", "https://h.example/", "https://h.example" },
            Case { "https://h.example", "https://h.example/", "https://h.example" },
            Case { "http://h.example/tv/page", "http://h.example/tv/", "http://h.example" },
            Case { "http://H.Example:8080/a/b/c?q=1", "http://h.example:8080/a/b/", "http://h.example:8080" },
            Case { "http://[::1]:81/x", "http://[::1]:81/", "http://[::1]:81" },
        }) {
        auto made = Channel::of(c.address);
        ASSERT_TRUE(made) << c.address;
        EXPECT_EQ(made->key, c.key);
        EXPECT_EQ(made->origin(), c.origin);
        // Every key is itself an address of the same channel.
        EXPECT_EQ(Channel::of(made->key), made);
    }
    EXPECT_EQ(channel("https://h.example/tv/page").path, "/tv/");
    EXPECT_TRUE(channel("https://h.example/tv/page").secure);
    EXPECT_FALSE(channel("http://h.example/tv/page").secure);
    // The host has no brackets, though the key and the origin of an IPv6 address keep them.
    EXPECT_EQ(channel("http://[::1]/").host, "::1");
    // The scheme must be http or https; even wss, which is encrypted, makes no channel.
    for (std::string_view refused :
        { "ws://h.example/tv/", "wss://h.example/", "ftp://h/", "not an address", "" })
        EXPECT_FALSE(Channel::of(refused)) << refused;
}

TEST(CookieStore, CookiesStayInsideTheirChannel)
{
    Store store;
    const Channel tv = channel("https://h.example/tv/page");
    ASSERT_TRUE(store.store(Jars::Kept, tv, request_of(tv, "/other"), "a=1; Path=/", NOW));
    // With no Path attribute the cookie takes the request's directory, /tv/x, which already lies
    // inside the channel and is therefore left as it is.
    ASSERT_TRUE(store.store(Jars::Kept, tv, request_of(tv, "/tv/x/y"), "b=2", NOW));
    EXPECT_TRUE(store.changed);
    // The Path of "/" was forced inside the channel's directory.
    EXPECT_TRUE(store.jars[0]->find("c0", "a", "/tv/"));
    // The jar files a cookie under its channel's name, c0 for the first channel seen, and not
    // under the host.
    EXPECT_FALSE(store.jars[0]->find("c0", "a", "/"));

    EXPECT_EQ(store.header_for(Jars::Kept, tv, request_of(tv, "/other"), Site::Same, NOW), "");
    EXPECT_EQ(store.header_for(Jars::Kept, tv, request_of(tv, "/tv/"), Site::Same, NOW), "a=1");
    // Both paths match here, and the longer one, /tv/x, goes before /tv/ although a was stored
    // first.
    EXPECT_EQ(store.header_for(Jars::Kept, tv, request_of(tv, "/tv/x/z"), Site::Same, NOW), "b=2; a=1");
    // Other channels of the same host get nothing.
    for (std::string_view other :
        { "https://h.example/", "http://h.example/tv/", "https://h.example:444/tv/" }) {
        const Channel c = channel(other);
        // The path /tv/x/z would match both stored cookies, so it is the channel alone that holds
        // them back.
        EXPECT_EQ(store.header_for(Jars::Kept, c, request_of(c, "/tv/x/z"), Site::Same, NOW), "") << other;
    }
    // A request that is not of the tab's channel gets nothing and stores nothing.
    EXPECT_EQ(store.header_for(Jars::Kept, tv, { "g.example", "/tv/", true }, Site::Same, NOW), "");
    // The host and path are right here; the missing https is enough to make the request foreign.
    EXPECT_EQ(store.header_for(Jars::Kept, tv, { "h.example", "/tv/", false }, Site::Same, NOW), "");
    EXPECT_EQ(store.store(Jars::Kept, tv, { "g.example", "/tv/", true }, "c=3", NOW),
        std::unexpected(Refused { Refused::Kind::NotTheChannel }));
    EXPECT_EQ(store.store(Jars::Kept, tv, { "h.example", "/tv/", false }, "c=3", NOW),
        std::unexpected(Refused { Refused::Kind::NotTheChannel }));
    // The private jar is apart.
    EXPECT_EQ(store.header_for(Jars::Private, tv, request_of(tv, "/tv/"), Site::Same, NOW), "");
}

TEST(CookieStore, NamesAreGivenInOrderAndKept)
{
    Store store;
    EXPECT_EQ(store.channel_name(channel("https://a.example/")), "c0");
    EXPECT_EQ(store.channel_name(channel("https://b.example/")), "c1");
    // The page x lies in the directory /, so this is the key of the first address again and uses
    // up no number.
    EXPECT_EQ(store.channel_name(channel("https://a.example/x")), "c0");
    EXPECT_EQ(store.next_number, 2U);
    EXPECT_EQ(store.channels.at("c1").key, "https://b.example/");
    // Names must outlive the private jar, because the kept cookies are filed under them too.
    store.close_private();
    EXPECT_EQ(store.channel_name(channel("https://b.example/")), "c1");
}

TEST(CookieStore, BlockModeAndBlockedChannels)
{
    Store store;
    const Channel tv = channel("https://h.example/tv/");
    const Channel other = channel("https://o.example/");
    ASSERT_TRUE(store.store(Jars::Kept, tv, request_of(tv, "/tv/"), "a=1", NOW));
    ASSERT_TRUE(store.store(Jars::Private, tv, request_of(tv, "/tv/"), "p=1", NOW));
    ASSERT_TRUE(store.store(Jars::Kept, other, request_of(other, "/"), "o=1", NOW));

    // Block mode stops sending and storing for every channel but deletes nothing: a=1 is sent
    // again as soon as the mode changes.
    store.mode = Mode::Block;
    EXPECT_EQ(store.header_for(Jars::Kept, tv, request_of(tv, "/tv/"), Site::Same, NOW), "");
    EXPECT_EQ(store.header_for(Jars::Kept, other, request_of(other, "/"), Site::Same, NOW), "");
    EXPECT_EQ(store.store(Jars::Kept, other, request_of(other, "/"), "x=1", NOW),
        std::unexpected(Refused { Refused::Kind::Blocked }));
    store.mode = Mode::Close;
    EXPECT_EQ(store.header_for(Jars::Kept, tv, request_of(tv, "/tv/"), Site::Same, NOW), "a=1");

    store.changed = false;
    // Unlike the mode, blocking one channel deletes its cookies, which is why the flag must rise.
    store.block(tv.key, true);
    EXPECT_TRUE(store.changed);
    EXPECT_EQ(store.store(Jars::Kept, tv, request_of(tv, "/tv/"), "a=2", NOW),
        std::unexpected(Refused { Refused::Kind::Blocked }));
    store.block(tv.key, false);
    // Unblocking does not bring the cookies back, in either jar.
    EXPECT_EQ(store.header_for(Jars::Kept, tv, request_of(tv, "/tv/"), Site::Same, NOW), "");
    EXPECT_EQ(store.header_for(Jars::Private, tv, request_of(tv, "/tv/"), Site::Same, NOW), "");
    // Also shows that x=1, refused under Block mode, left no trace in the jar.
    EXPECT_EQ(store.header_for(Jars::Kept, other, request_of(other, "/"), Site::Same, NOW), "o=1");
}

TEST(CookieStore, RefusalsAndTheirTexts)
{
    Store store;
    const Channel tv = channel("https://h.example/tv/");
    // The __Host- prefix demands Path=/ as well as Secure, and this cookie names no path.
    auto refused = store.store(Jars::Kept, tv, request_of(tv, "/tv/"), "__Host-a=1; Secure", NOW);
    ASSERT_FALSE(refused);
    // A refusal by the cookie rules carries the broken rule in brackets; the other kinds show just
    // their own name.
    EXPECT_EQ(refused.error().display(), "Rules(Prefix)");
    EXPECT_EQ(Refused { Refused::Kind::Blocked }.display(), "Blocked");
    EXPECT_EQ(Refused { Refused::Kind::NotTheChannel }.display(), "NotTheChannel");
    EXPECT_EQ(Refused { Refused::Kind::NoJar }.display(), "NoJar");
    EXPECT_FALSE(store.changed);
}

TEST(CookieStore, ChangedFollowsTheKeptJarOnly)
{
    Store store;
    const Channel tv = channel("https://h.example/tv/");
    ASSERT_TRUE(store.store(Jars::Private, tv, request_of(tv, "/tv/"), "p=1; Max-Age=100", NOW));
    EXPECT_FALSE(store.changed);
    ASSERT_TRUE(store.store(Jars::Kept, tv, request_of(tv, "/tv/"), "k=1; Max-Age=100", NOW));
    EXPECT_TRUE(store.changed);
    store.changed = false;
    // Sending cookies is no change.
    EXPECT_EQ(store.header_for(Jars::Kept, tv, request_of(tv, "/tv/"), Site::Same, NOW), "k=1");
    EXPECT_FALSE(store.changed);
    // A deletion by Max-Age=0 stores nothing, yet the kept jar lost a cookie.
    auto deleted = store.store(Jars::Kept, tv, request_of(tv, "/tv/"), "k=; Max-Age=0", NOW);
    // The result is an error although the deletion took place, so a caller that must save the jar
    // has to look at changed, not at the result.
    EXPECT_EQ(
        deleted, std::unexpected(Refused { Refused::Kind::Rules, brimtal_web::cookie::Refusal::Expired }));
    EXPECT_TRUE(store.changed);
    EXPECT_EQ(store.jars[0]->count(), 0U);
    // The same deletion with nothing to delete changes nothing.
    store.changed = false;
    (void)store.store(Jars::Kept, tv, request_of(tv, "/tv/"), "k=; Max-Age=0", NOW);
    EXPECT_FALSE(store.changed);
}

TEST(CookieStore, ClearSiteOverHttpsOnly)
{
    Store store;
    const Channel plain = channel("http://h.example/");
    const Channel secure = channel("https://h.example/");
    ASSERT_TRUE(store.store(Jars::Kept, plain, request_of(plain, "/"), "a=1", NOW));
    ASSERT_TRUE(store.store(Jars::Kept, secure, request_of(secure, "/"), "b=1", NOW));
    // Clearing asked for over plain http is ignored, so a=1 survives.
    store.clear_site(Jars::Kept, plain, "h.example");
    EXPECT_EQ(store.header_for(Jars::Kept, plain, request_of(plain, "/"), Site::Same, NOW), "a=1");
    // The host must also be the channel's own; a secure channel cannot clear another host.
    store.clear_site(Jars::Kept, secure, "other.example");
    EXPECT_EQ(store.header_for(Jars::Kept, secure, request_of(secure, "/"), Site::Same, NOW), "b=1");
    store.changed = false;
    store.clear_site(Jars::Kept, secure, "h.example");
    EXPECT_EQ(store.header_for(Jars::Kept, secure, request_of(secure, "/"), Site::Same, NOW), "");
    EXPECT_TRUE(store.changed);
    // The http channel of the same host keeps its cookie even when the https one is cleared.
    EXPECT_EQ(store.header_for(Jars::Kept, plain, request_of(plain, "/"), Site::Same, NOW), "a=1");
}

TEST(CookieStore, ReachedSecurely)
{
    Store store;
    const Channel secure = channel("https://h.example/a/");
    const Channel plain = channel("http://h.example/");
    EXPECT_FALSE(store.reached_securely(Jars::Kept, plain, "h.example", NOW));
    ASSERT_TRUE(store.store(Jars::Kept, plain, request_of(plain, "/"), "a=1", NOW));
    // A cookie set over http proves nothing about https.
    EXPECT_FALSE(store.reached_securely(Jars::Kept, plain, "h.example", NOW));
    ASSERT_TRUE(store.store(Jars::Kept, secure, request_of(secure, "/a/"), "s=1; Max-Age=10", NOW));
    // Any channel of the host that set a cookie over https counts.
    EXPECT_TRUE(store.reached_securely(Jars::Kept, plain, "h.example", NOW));
    EXPECT_FALSE(store.reached_securely(Jars::Kept, plain, "o.example", NOW));
    // Each jar answers for itself: the secure cookie is in the kept jar, so the private one knows
    // nothing of it.
    EXPECT_FALSE(store.reached_securely(Jars::Private, plain, "h.example", NOW));
    // A cookie with Max-Age=10 set at NOW has already ended at NOW + 10, so it no longer counts.
    EXPECT_FALSE(store.reached_securely(Jars::Kept, plain, "h.example", NOW + 10));
}

TEST(CookieStore, DeletingAndListing)
{
    Store store;
    const Channel a = channel("https://h.example/a/");
    const Channel b = channel("https://h.example/b/");
    const Channel c = channel("http://h.example/");
    ASSERT_TRUE(store.store(Jars::Kept, a, request_of(a, "/a/"), "x=1; Max-Age=5", NOW));
    ASSERT_TRUE(store.store(Jars::Kept, a, request_of(a, "/a/"), "y=22", NOW + 3));
    ASSERT_TRUE(store.store(Jars::Kept, b, request_of(b, "/b/"), "z=1", NOW + 1));
    ASSERT_TRUE(store.store(Jars::Kept, c, request_of(c, "/"), "w=1", NOW + 2));
    ASSERT_TRUE(store.store(Jars::Private, c, request_of(c, "/"), "private=1", NOW + 2));

    // Expired cookies still count; private ones never appear.
    const auto rows = store.listed();
    // Four kept cookies make three rows, since x and y share a channel.
    ASSERT_EQ(rows.size(), 3U);
    // Bytes are the lengths of channel name, cookie name, value and path: c2, w, 1 and / give 2 +
    // 1 + 1 + 1 = 5. Rows are sorted by key, which puts http: before https:.
    EXPECT_EQ(rows[0], (Listed { "http://h.example/", "http://h.example", 1, 2 + 1 + 1 + 1, NOW + 2 }));
    // The path counts as /a/, three bytes, so x takes 7 and y=22 takes 8, 15 together. The time is
    // that of the newest cookie, y at NOW + 3.
    EXPECT_EQ(rows[1],
        (Listed {
            "https://h.example/a/", "https://h.example", 2, (2 + 1 + 1 + 3) + (2 + 1 + 2 + 3), NOW + 3 }));
    EXPECT_EQ(rows[2].key, "https://h.example/b/");

    // The range includes its start and leaves out its end: z at NOW + 1 goes, y at NOW + 3 stays.
    EXPECT_EQ(store.delete_created(NOW + 1, NOW + 3), 2U); // z and w
    // Takes x and y, the two left under this origin.
    EXPECT_EQ(store.delete_origin("https://h.example"), 2U);
    // The channel's one cookie, w, went with the time range, so the count is zero and not an
    // error.
    EXPECT_EQ(store.delete_channel(c.key), 0U);
    EXPECT_TRUE(store.listed().empty());
    ASSERT_TRUE(store.store(Jars::Kept, c, request_of(c, "/"), "w=1", NOW));
    store.changed = false;
    store.delete_all();
    EXPECT_TRUE(store.changed);
    EXPECT_EQ(store.jars[0]->count(), 0U);
    EXPECT_EQ(store.jars[0]->used_bytes, 0U);
    store.changed = false;
    // Deleting from an empty jar must leave the flag down, or the caller would see a change where
    // there was none.
    store.delete_all();
    EXPECT_FALSE(store.changed);
    EXPECT_EQ(store.header_for(Jars::Private, c, request_of(c, "/"), Site::Same, NOW), "private=1");
    // Drops the jar itself and not just its cookies; reading from it afterwards gives an empty
    // header.
    store.close_private();
    EXPECT_FALSE(store.jars[1]);
    EXPECT_EQ(store.header_for(Jars::Private, c, request_of(c, "/"), Site::Same, NOW), "");
}

} // namespace

} // namespace cookie_store_test
