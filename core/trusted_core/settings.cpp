/*
 * Turns one change from the settings page into an Outcome. The function apply picks the handler by
 * the kind of change, and a handler finishes its checks before it assigns, so a refused change
 * leaves the settings as they were. Nothing is saved or sent from here: the caller does both,
 * guided by the outcome.
 */
#include "core/trusted_core/settings.hpp"

#include "brimtal_base/overloaded.hpp"
#include "core/address/address.hpp"
#include "core/history/lower.hpp"
#include "interface_types/remote.hpp"

#include <algorithm>
#include <utility>
#include <fmt/format.h>

namespace brimtal::trusted_core::settings {

namespace {

using Change = protocol::interface::to_core::SettingChange;
using WireProxy = protocol::interface::Proxy;

// The limits are written out in these texts, while the checks use MAX_VOLUME and MAX_ALLOW_LOCAL;
// a changed limit needs its text changed with it.
constexpr std::string_view VOLUME_RANGE = "The volume is from 0 to 100";
constexpr std::string_view NO_CHANNEL = "No channel is open";
constexpr std::string_view NO_PROXY = "No proxy: channels opened from now connect directly";
constexpr std::string_view NOT_A_PROXY = "Not a proxy: a host and a port from 1 to 65535";
constexpr std::string_view NOT_LOCAL = "Not an address on this computer or the local network";
constexpr std::string_view TOO_MANY_LOCAL = "At most 16 local addresses can be allowed";
constexpr std::string_view NO_SUCH_ADDRESS = "No such address";
constexpr std::string_view UPDATES_OFF = "Updates are off: this browser will not learn of security fixes";
constexpr std::string_view NO_SUCH_COOKIE_MODE = "No such cookie setting";
constexpr std::string_view NO_SUCH_REMOTE_PLACE = "No such place for the remote control";

Outcome refused(std::string_view text)
{
    return Refused { std::string(text) };
}

Outcome accepted(std::optional<std::string> notice = std::nullopt)
{
    return Accepted { std::move(notice) };
}

// Keeps the channel text of the parsed address instead of the typed text, so the home is stored in
// the parser's form. A text that does not parse is refused in the parser's own words.
Outcome set_home(Settings& settings, std::string_view text)
{
    auto address = address::parse(text);
    if (!address) return refused(address.error().display());
    settings.home = std::string(address->channel_text());
    return accepted();
}

// Removing a proxy gives a notice only when one was set; asking for none twice is accepted
// silently the second time. Replacing one proxy by another needs no removal first, since the new
// value is assigned over the old.
Outcome set_proxy(Settings& settings, const WireProxy& wanted)
{
    if (wanted.kind == WireProxy::Kind::None) {
        if (!settings.proxy) return accepted();
        settings.proxy.reset();
        return accepted(std::string(NO_PROXY));
    }
    // A kind that is neither None nor Http is taken as socks5, so a further kind on the wire would
    // need its own case here.
    const std::string_view kind = wanted.kind == WireProxy::Kind::Http ? "http" : "socks5";
    auto proxy = proxy::Proxy::from_parts(kind, history::trim_white_space(wanted.host), wanted.port);
    if (!proxy) return refused(NOT_A_PROXY);
    // The notice reads the proxy's URL, so it has to be built before the proxy is moved into the
    // settings.
    std::string notice = fmt::format("Proxy {}: channels opened from now go through it", proxy->url());
    settings.proxy = std::move(*proxy);
    return accepted(std::move(notice));
}

// The typed text must be an IP address, and a local one; a host name is refused as NOT_LOCAL. The
// address is stored parsed, so two spellings of one address count as the same when they parse to
// equal values.
Outcome allow_local(Settings& settings, std::string_view text)
{
    const std::optional<IpAddress> address = ip_address(history::trim_white_space(text));
    if (!address || !is_local(*address)) return refused(NOT_LOCAL);
    const std::string shown = ip_text(*address);
    // Looked for before the count is checked: with a full list, an address already in it is
    // answered as allowed already, not as one too many.
    if (std::ranges::find(settings.allow_local, *address) != settings.allow_local.end())
        return refused(fmt::format("{} is allowed already", shown));
    if (settings.allow_local.size() >= MAX_ALLOW_LOCAL) return refused(TOO_MANY_LOCAL);
    settings.allow_local.push_back(*address);
    return accepted(fmt::format("{} on the local network allowed for channels opened from now", shown));
}

// The index is a position in allow_local at the time of the call. Erasing moves the later
// addresses down by one: after index 0 of three is removed, the former index 1 is index 0, so an
// index taken from an older list can name another address.
Outcome forbid_local(Settings& settings, std::size_t index)
{
    if (index >= settings.allow_local.size()) return refused(NO_SUCH_ADDRESS);
    // Taken before the erase, after which this position holds another address or none.
    const std::string shown = ip_text(settings.allow_local[index]);
    settings.allow_local.erase(settings.allow_local.begin() + static_cast<std::ptrdiff_t>(index));
    return accepted(fmt::format("{} on the local network no longer allowed", shown));
}

// The mode arrives as a plain number and is matched against the known modes, so a number outside
// them is refused and never stored as a cookies::Mode.
Outcome set_cookies(Settings& settings, std::uint8_t mode)
{
    switch (mode) {
    case static_cast<std::uint8_t>(cookies::Mode::Keep):
        settings.cookies = cookies::Mode::Keep;
        return accepted();
    case static_cast<std::uint8_t>(cookies::Mode::Close):
        settings.cookies = cookies::Mode::Close;
        return accepted();
    case static_cast<std::uint8_t>(cookies::Mode::Block):
        settings.cookies = cookies::Mode::Block;
        return accepted();
    default:
        return refused(NO_SUCH_COOKIE_MODE);
    }
}

// The coordinates count only for Floating; with Hidden or Docked they are neither checked nor
// kept. MAX_REMOTE_COORDINATE itself is still accepted, and one value beyond it refuses the whole
// place.
Outcome set_remote(Settings& settings, const Change::Remote& remote)
{
    using interface_types::remote::Mode;
    switch (remote.mode) {
    case std::to_underlying(Mode::Hidden):
        settings.remote.place = RemotePlace::Hidden {};
        return accepted();
    case std::to_underlying(Mode::Docked):
        settings.remote.place = RemotePlace::Docked {};
        return accepted();
    case std::to_underlying(Mode::Floating):
        if (remote.x > MAX_REMOTE_COORDINATE || remote.y > MAX_REMOTE_COORDINATE)
            return refused(NO_SUCH_REMOTE_PLACE);
        settings.remote.place = RemotePlace::Floating { .x = remote.x, .y = remote.y };
        return accepted();
    default:
        return refused(NO_SUCH_REMOTE_PLACE);
    }
}

using brimtal_base::Overloaded;

} // namespace

std::string_view no_proxy_notice()
{
    return NO_PROXY;
}

// Runs the one handler that fits the alternative held by the change. There is no catch-all among
// them, so a new kind of SettingChange has to get its handler here before the code compiles.
Outcome apply(Settings& settings, const Change& change, std::optional<std::string_view> channel_text)
{
    return std::visit(
        Overloaded {
            [&](const Change::Home& home) { return set_home(settings, home.address); },
            [&](const Change::HomeFromChannel&) {
                if (!channel_text) return refused(NO_CHANNEL);
                // Copied into a string of its own, because the view belongs to the caller's
                // session, which can change later.
                settings.home = std::string(*channel_text);
                return accepted();
            },
            [&](const Change::Sound& sound) {
                settings.sound = sound.on;
                return accepted();
            },
            [&](const Change::Volume& volume) {
                if (volume.percent > MAX_VOLUME) return refused(VOLUME_RANGE);
                settings.volume = volume.percent;
                return accepted();
            },
            [&](const Change::Proxy& proxy) { return set_proxy(settings, proxy.proxy); },
            [&](const Change::AllowLocal& local) { return allow_local(settings, local.address); },
            [&](const Change::ForbidLocal& forbid) { return forbid_local(settings, forbid.index); },
            [&](const Change::Restore& restore) {
                settings.restore = restore.on;
                return accepted();
            },
            [&](const Change::Cookies& cookies) { return set_cookies(settings, std::to_underlying(cookies.mode)); },
            [&](const Change::Remote& remote) { return set_remote(settings, remote); },
            [&](const Change::Updates& updates) {
                settings.updates = updates.on;
                if (updates.on) return accepted();
                return accepted(std::string(UPDATES_OFF));
            },
        },
        change.value);
}

} // namespace brimtal::trusted_core::settings

namespace brimtal::trusted_core {

// Keeps the order of the addresses: the position of a text here is the index forbid_local expects,
// as long as the list has not changed in between.
std::vector<std::string> allowed_texts(std::span<const brimtal::settings::IpAddress> addresses)
{
    std::vector<std::string> texts;
    texts.reserve(addresses.size());
    for (const brimtal::settings::IpAddress& address : addresses)
        texts.push_back(brimtal::settings::ip_text(address));
    return texts;
}

} // namespace brimtal::trusted_core
