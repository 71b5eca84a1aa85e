// The rules of one change on the settings page: what is applied, what is
// refused with which text, and the notices.
#include "core/trusted_core/settings.hpp"

#include <gtest/gtest.h>

namespace setting_changes_test {

namespace {

namespace ts = brimtal::trusted_core::settings;
using brimtal::settings::Settings;
using Change = protocol::interface::to_core::SettingChange;
using WireProxy = protocol::interface::Proxy;

ts::Outcome refused(std::string text)
{
    return ts::Refused { std::move(text) };
}

// Without an argument the change is accepted silently; the comparison tells that apart from an
// acceptance that brings a notice.
ts::Outcome accepted(std::optional<std::string> notice = std::nullopt)
{
    return ts::Accepted { std::move(notice) };
}

// Passes no address for the active channel, which a proxy change does not need. An empty
// Change::Proxy asks for the proxy to be removed.
ts::Outcome apply(Settings& settings, Change::Proxy proxy)
{
    return ts::apply(settings, Change { proxy }, std::nullopt);
}

TEST(SettingChanges, EachChangeIsAppliedOrRefusedWithItsText)
{
    struct Case {
        const char* name;
        Change change;
        ts::Outcome outcome;
    };
    // Limits are tried on both sides where they matter, as with volume 100 and 101. The cookie
    // mode 3 is cast from a number outside the named modes and must be refused, not stored. A
    // proxy host is trimmed before it is judged, so two spaces count as no host, while " ::1 "
    // passes and appears in brackets in the notice, as an IPv6 host in an address must.
    const std::vector<Case> cases {
        { "volume 100", Change { Change::Volume { 100 } }, accepted() },
        { "volume 101", Change { Change::Volume { 101 } }, refused("The volume is from 0 to 100") },
        { "home", Change { Change::Home { "https://tv.example/teletext#101" } }, accepted() },
        { "bad home", Change { Change::Home { "ftp://tv.example/" } },
            refused("ftp: addresses cannot be opened; use https or http") },
        { "empty home", Change { Change::Home { "" } }, refused("Enter an address") },
        { "home of no channel", Change { Change::HomeFromChannel {} }, refused("No channel is open") },
        { "sound", Change { Change::Sound { false } }, accepted() },
        { "restore", Change { Change::Restore { false } }, accepted() },
        { "cookies", Change { Change::Cookies { interface_types::settings::CookieMode::Block } }, accepted() },
        { "no cookie mode", Change { Change::Cookies { static_cast<interface_types::settings::CookieMode>(3) } }, refused("No such cookie setting") },
        { "remote", Change { Change::Remote { 2, 40, 50 } }, accepted() },
        { "remote far off", Change { Change::Remote { 2, 16385, 0 } },
            refused("No such place for the remote control") },
        { "updates on", Change { Change::Updates { true } }, accepted() },
        { "updates off", Change { Change::Updates { false } },
            accepted("Updates are off: this browser will not learn of security fixes") },
        { "forget nothing", Change { Change::ForbidLocal { 0 } }, refused("No such address") },
        { "no proxy when none", Change { Change::Proxy { {} } }, accepted() },
        { "proxy port 0", Change { Change::Proxy { { WireProxy::Kind::Http, "proxy.example", 0 } } },
            refused("Not a proxy: a host and a port from 1 to 65535") },
        { "proxy without a host", Change { Change::Proxy { { WireProxy::Kind::Socks5, "  ", 1080 } } },
            refused("Not a proxy: a host and a port from 1 to 65535") },
        { "socks5 proxy", Change { Change::Proxy { { WireProxy::Kind::Socks5, " ::1 ", 1080 } } },
            accepted("Proxy socks5://[::1]:1080: channels opened from now go through it") },
        { "http proxy", Change { Change::Proxy { { WireProxy::Kind::Http, "proxy.example", 3128 } } },
            accepted("Proxy http://proxy.example:3128: channels opened from now go through it") },
    };
    for (const Case& c : cases) {
        // Each row starts from default settings, so no row depends on an earlier one. The rows
        // that forget an address or remove a proxy rely on there being none by default.
        Settings settings;
        const Settings before = settings;
        const ts::Outcome outcome = ts::apply(settings, c.change, std::nullopt);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        // A refusal changes nothing.
        if (std::holds_alternative<ts::Refused>(outcome)) {
            EXPECT_EQ(settings, before) << c.name;
        }
    }
}

TEST(SettingChanges, AppliedValuesLandInTheSettings)
{
    // One object takes all the changes in turn, so a check also depends on the steps before it.
    Settings settings;
    (void)ts::apply(settings, Change { Change::Home { "https://tv.example/teletext#101" } }, std::nullopt);
    // The fragment #101 is cut off, so home names the channel and not one page in it.
    EXPECT_EQ(settings.home, "https://tv.example/teletext");
    (void)ts::apply(settings, Change { Change::HomeFromChannel {} }, "file:///recordings/bbc.t42");
    // This change carries no address itself; it takes the one given as the last argument of apply.
    EXPECT_EQ(settings.home, "file:///recordings/bbc.t42");
    (void)ts::apply(settings, Change { Change::Volume { 0 } }, std::nullopt);
    EXPECT_EQ(settings.volume, 0);
    (void)ts::apply(settings, Change { Change::Volume { 101 } }, std::nullopt);
    // The refused 101 is not clamped to 100: the 0 set before it stays.
    EXPECT_EQ(settings.volume, 0);
    (void)ts::apply(settings, Change { Change::Cookies { interface_types::settings::CookieMode::OnClose } }, std::nullopt);
    // The message's enum and the stored one are separate types with differently named values, so
    // the conversion between them is checked here.
    EXPECT_EQ(settings.cookies, brimtal::cookies::Mode::Close);
    (void)ts::apply(settings, Change { Change::Remote { 2, 40, 50 } }, std::nullopt);
    EXPECT_EQ(settings.remote, (brimtal::settings::RemotePlace { brimtal::settings::RemotePlace::Floating { 40, 50 } }));
    (void)ts::apply(settings, Change { Change::Remote { 1, 40, 50 } }, std::nullopt);
    // Mode 1 docks the remote control and its coordinates are discarded, whereas mode 2 above
    // stored 40 and 50 as the floating place.
    EXPECT_EQ(settings.remote, (brimtal::settings::RemotePlace { brimtal::settings::RemotePlace::Docked {} }));
    (void)ts::apply(settings, Change { Change::Updates { false } }, std::nullopt);
    EXPECT_FALSE(settings.updates);
}

TEST(SettingChanges, ProxyIsStoredTrimmedAndRemovedWithANotice)
{
    Settings settings;
    (void)apply(settings, { { WireProxy::Kind::Socks5, " ::1 ", 1080 } });
    ASSERT_TRUE(settings.proxy);
    EXPECT_EQ(settings.proxy->host, "::1");
    EXPECT_EQ(settings.proxy->port, 1080);

    // A refused proxy keeps the one set.
    EXPECT_EQ(apply(settings, { { WireProxy::Kind::Http, "proxy.example", 0 } }),
        refused("Not a proxy: a host and a port from 1 to 65535"));
    ASSERT_TRUE(settings.proxy);
    EXPECT_EQ(settings.proxy->host, "::1");

    // Removing a proxy that was set brings a notice, because later channels will connect
    // differently. The same request again, two checks below, changes nothing and so brings none.
    EXPECT_EQ(apply(settings, { {} }), accepted(std::string(ts::no_proxy_notice())));
    EXPECT_EQ(ts::no_proxy_notice(), "No proxy: channels opened from now connect directly");
    EXPECT_FALSE(settings.proxy);
    EXPECT_EQ(apply(settings, { {} }), accepted());
}

// Runs as one sequence on a single list, whose order and length the later steps count on.
TEST(SettingChanges, LocalAddressesAreCheckedCountedAndForgotten)
{
    Settings settings;
    const auto allow = [&](std::string text) {
        return ts::apply(settings, Change { Change::AllowLocal { std::move(text) } }, std::nullopt);
    };
    EXPECT_EQ(allow("192.168.1.10"),
        accepted("192.168.1.10 on the local network allowed for channels opened from now"));
    // The spaces are trimmed before the duplicate check, and the text quotes the trimmed form.
    EXPECT_EQ(allow(" 192.168.1.10 "), refused("192.168.1.10 is allowed already"));
    // Public addresses, an incomplete one, a host name and an empty text all get the same refusal.
    for (const char* outside : { "203.0.113.7", "8.8.8.8", "192.168.1", "tv.example", "", "2001:db8::1" })
        EXPECT_EQ(allow(outside), refused("Not an address on this computer or the local network")) << outside;
    // The address is stored in its shortest form, so a different spelling of the same one is
    // recognised as a duplicate in the next check.
    EXPECT_EQ(allow("fe80:0:0::1"), accepted("fe80::1 on the local network allowed for channels opened from now"));
    EXPECT_EQ(allow("fe80::1"), refused("fe80::1 is allowed already"));
    // Two addresses are in the list already; 3 to 16 adds 14 more and fills it to exactly 16.
    for (int i = 3; i <= 16; ++i)
        EXPECT_EQ(allow("10.0.0." + std::to_string(i)),
            accepted("10.0.0." + std::to_string(i) + " on the local network allowed for channels opened from now"));
    ASSERT_EQ(settings.allow_local.size(), 16u);
    EXPECT_EQ(allow("10.0.0.17"), refused("At most 16 local addresses can be allowed"));
    EXPECT_EQ(settings.allow_local.size(), 16u);
    EXPECT_EQ(brimtal::trusted_core::allowed_texts(settings.allow_local).at(1), "fe80::1");

    // An address is forgotten by its position, and with 16 in the list the last valid position is
    // 15.
    EXPECT_EQ(ts::apply(settings, Change { Change::ForbidLocal { 16 } }, std::nullopt), refused("No such address"));
    EXPECT_EQ(ts::apply(settings, Change { Change::ForbidLocal { 1 } }, std::nullopt),
        accepted("fe80::1 on the local network no longer allowed"));
    EXPECT_EQ(settings.allow_local.size(), 15u);
    EXPECT_EQ(brimtal::trusted_core::allowed_texts(settings.allow_local).at(1), "10.0.0.3");
}

} // namespace

} // namespace setting_changes_test
