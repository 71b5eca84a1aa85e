/*
 * Serves cookie reads, writes and deletions from two jars, in which cookies are filed under a
 * short generated name for each channel. A read or write must first pass the cookie mode, the
 * blocked set and a comparison with the channel's host and scheme. Deletions by channel turn the
 * key into its name and remove what the jar holds under it. The maps names and channels mirror
 * each other, from key to name and from name back to channel, and channel_name fills both
 * together. Stores and deletions that alter the kept jar raise changed; reset puts it back to
 * false.
 */
#include "core/cookies/store.hpp"

#include "brimtal_web/bytes.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <new>
#include <utility>

namespace brimtal::cookies {

namespace cookie = brimtal_web::cookie;

std::unique_ptr<Jar> new_jar()
{
    // About 4.4 MB: made on the heap directly, never on a stack. A failed
    // allocation leaves the caller without a jar rather than ending the core.
    return std::unique_ptr<Jar>(new (std::nothrow) Jar());
}

std::string Refused::display() const
{
    switch (kind) {
    case Kind::Blocked:
        return "Blocked";
    case Kind::NotTheChannel:
        return "NotTheChannel";
    case Kind::Rules:
        return fmt::format("Rules({})", cookie::store::display(rules));
    case Kind::NoJar:
        return "NoJar";
    }
    // Reached by a value outside the enum alone; the text is then empty.
    return {};
}

Jar* Store::jar_of(Jars which)
{
    auto& jar = jars[static_cast<std::size_t>(which)];
    // A failed allocation leaves the place null, so the next call tries again.
    if (!jar) jar = new_jar();
    return jar.get();
}

const std::string& Store::channel_name(const Channel& channel)
{
    // A known key returns before the maps are touched, so the Channel recorded first stays, even
    // if a later one with that key differs.
    if (auto found = names.find(channel.key); found != names.end()) return found->second;
    std::string name = fmt::format("c{}", next_number);
    ++next_number;
    // This copies name, so it has to come before the move into names below. The first new channel
    // gets c0, the next c1. The returned reference stays valid while other channels are added, as
    // map nodes do not move.
    channels.insert_or_assign(name, channel);
    return names.emplace(channel.key, std::move(name)).first->second;
}

std::string Store::header_for(Jars which, const Channel& channel, const Request& request, Site site, Time now)
{
    // Each refusal gives the same empty text as having no cookies. These tests come before
    // channel_name and jar_of, so a refused request neither uses up a number nor allocates a jar.
    if (mode == Mode::Block || blocked.contains(channel.key)) return {};
    if (request.host != channel.host || request.secure != channel.secure
        || !request.path.starts_with(channel.path))
        return {};
    const std::string& name = channel_name(channel);
    Jar* jar = jar_of(which);
    if (jar == nullptr) return {};
    // Made at full size because the writer fills the string's own bytes; it is cut to the length
    // used afterwards, or to nothing when no cookie was written.
    std::string header(MAX_HEADER_BYTES, '\0');
    brimtal_web::bytes::Writer out(header);
    const auto written = jar->write_header(name, request.path,
        request.secure ? cookie::Security::Secure : cookie::Security::Plain, site, now, out);
    header.resize(written.written > 0 ? out.len : 0);
    return header;
}

std::expected<void, Refused> Store::store(
    Jars which, const Channel& channel, const Request& request, std::string_view set_cookie, Time now)
{
    if (mode == Mode::Block || blocked.contains(channel.key))
        return std::unexpected(Refused { Refused::Kind::Blocked });
    // The path is not compared here as it is in header_for; it goes with the channel's path into
    // the rule below.
    if (request.host != channel.host || request.secure != channel.secure)
        return std::unexpected(Refused { Refused::Kind::NotTheChannel });
    const std::string& name = channel_name(channel);
    Jar* jar = jar_of(which);
    if (jar == nullptr) return std::unexpected(Refused { Refused::Kind::NoJar });
    // A Set-Cookie may remove kept cookies even when it stores nothing (a
    // Max-Age=0 deletion): any change of the kept jar must reach the file.
    const std::size_t before = which == Jars::Kept ? jar->count() : 0;
    const cookie::PathRule rule { cookie::PathRule::Request {
        request.path, std::string_view(channel.path) } };
    auto stored = jar->set_cookie(set_cookie, name, rule,
        request.secure ? cookie::Security::Secure : cookie::Security::Plain, now, cookie::Expires::Counts);
    // A replacement leaves the count as it was, so success counts as a change by itself. A refused
    // text that took the count from 3 to 2 is caught by the comparison.
    if (which == Jars::Kept && (stored || jar->count() != before)) changed = true;
    if (!stored) return std::unexpected(Refused { Refused::Kind::Rules, stored.error() });
    return {};
}

bool Store::reached_securely(Jars which, const Channel& channel, std::string_view host, Time now)
{
    if (host != channel.host) return false;
    // Read from the array rather than through jar_of: asking must not create a jar.
    const Jar* jar = jars[static_cast<std::size_t>(which)].get();
    if (jar == nullptr) return false;
    // Holds every secure channel of this host, not just the one passed in. The views point at the
    // keys of channels, which must not change while the set is in use.
    std::set<std::string_view> secure_names;
    for (const auto& [name, known] : channels)
        if (known.secure && known.host == host) secure_names.insert(name);
    if (secure_names.empty()) return false;
    for (const cookie::Slot& slot : jar->slots) {
        if (slot.state == cookie::SlotState::Free || slot.expired(now) || !slot.set_securely) continue;
        // A slot's bytes begin with its channel name, so offset and channel_length cut it out
        // without a copy.
        const std::string_view name(jar->bytes.data() + slot.offset, slot.channel_length);
        if (secure_names.contains(name)) return true;
    }
    return false;
}

bool Store::clear_site(Jars which, const Channel& channel, std::string_view host)
{
    // The result tells whether the request was honoured, not whether cookies existed: a channel
    // without cookies still gives true.
    if (host != channel.host || !channel.secure) return false;
    delete_of(which, channel.key);
    return true;
}

std::uint64_t Store::delete_of(Jars which, std::string_view key)
{
    const auto name = names.find(key);
    if (name == names.end()) return 0;
    Jar* jar = jars[static_cast<std::size_t>(which)].get();
    if (jar == nullptr) return 0;
    // A view into names; it holds during the removal because that alters the jar alone.
    const std::string_view wanted = name->second;
    const std::size_t removed
        = jar->remove_where([&](const cookie::CookieView& view) { return view.channel == wanted; });
    if (which == Jars::Kept && removed > 0) changed = true;
    return removed;
}

std::uint64_t Store::delete_channel(std::string_view key)
{
    return delete_of(Jars::Kept, key);
}

std::uint64_t Store::delete_origin(std::string_view origin)
{
    std::vector<std::string> keys;
    // The jar knows channel names but no origins, so the origin is first resolved to keys here.
    // Several channels may share one origin, and their counts are added up.
    for (const auto& [name, channel] : channels)
        if (channel.origin() == origin) keys.push_back(channel.key);
    std::uint64_t removed = 0;
    for (const std::string& key : keys)
        removed += delete_of(Jars::Kept, key);
    return removed;
}

void Store::delete_all()
{
    Jar* jar = jars[0].get();
    // An empty jar returns early, so changed is not raised for nothing.
    if (jar == nullptr || jar->count() == 0) return;
    jar->clear();
    changed = true;
}

std::uint64_t Store::delete_created(Time from, Time to)
{
    Jar* jar = jars[0].get();
    if (jar == nullptr) return 0;
    const std::size_t removed = jar->remove_where(
        [&](const cookie::CookieView& view) { return from <= view.created && view.created < to; });
    if (removed > 0) changed = true;
    return removed;
}

std::uint64_t Store::delete_kept(const Deletion& deletion)
{
    switch (deletion.kind) {
    case Deletion::Kind::Channel:
        return delete_channel(deletion.text);
    case Deletion::Kind::Origin:
        return delete_origin(deletion.text);
    case Deletion::Kind::Created:
        return delete_created(deletion.from, deletion.to);
    case Deletion::Kind::Cookie:
        return delete_cookie(deletion.text, deletion.name, deletion.path, deletion.plain);
    }
    // A kind without a case above is undefined behaviour here, so a new kind needs its case in the
    // switch.
    std::unreachable();
}

std::uint64_t Store::delete_cookie(
    std::string_view key, std::string_view name, std::string_view path, bool plain)
{
    const auto channel = names.find(key);
    Jar* jar = jars[0].get();
    if (channel == names.end() || jar == nullptr) return 0;
    // Made later on the file's cookies, a plain request's sign-out obeys
    // the rule it would have met had they been in the jar when it came.
    if (plain && jar->shadows_secure(channel->second, name, path)) return 0;
    const std::optional<std::size_t> slot = jar->find(channel->second, name, path);
    if (!slot) return 0;
    cookie::jar::remove(jar->ref(), *slot);
    changed = true;
    return 1;
}

std::optional<Deletion> deletion_of(
    const Channel& channel, const Request& request, std::string_view set_cookie, Time now)
{
    const auto split = cookie::store::split_header(set_cookie);
    if (!split) return std::nullopt;
    const cookie::store::Attributes attributes
        = cookie::store::parse_attributes(split->attributes, cookie::Expires::Counts);
    const std::optional<Time> expiry = cookie::store::expiry(attributes, now);
    // A text without an expiry sets a session cookie and deletes nothing. With now at 1000, an
    // expiry of 1000 is a deletion and 1001 is not.
    if (!expiry || *expiry > now) return std::nullopt;
    const cookie::PathRule rule { cookie::PathRule::Request {
        request.path, std::string_view(channel.path) } };
    // The name and path are copied into strings, so the deletion can outlive the header text and
    // be made again later.
    return Deletion { .kind = Deletion::Kind::Cookie,
        .text = channel.key,
        .name = std::string(split->name),
        .path = std::string(rule.path(attributes.path)),
        .plain = !request.secure };
}

void Store::reset()
{
    // Taken out first, since the assignment below would otherwise free both jars.
    std::array<std::unique_ptr<Jar>, 2> kept = std::move(jars);
    *this = Store {};
    for (std::unique_ptr<Jar>& jar : kept) {
        if (!jar) continue;
        // Numbering starts at c0 again after the assignment, so a cookie left here would fall to
        // whichever channel gets its old name next.
        jar->clear();
        jar->next_order = 0;
        jar->per_channel_limit = cookie::PER_CHANNEL_LIMIT;
        jar->max_cookies = jar->slots.size();
    }
    jars = std::move(kept);
}

void Store::close_private()
{
    jars[1].reset();
}

void Store::block(std::string_view key, bool on)
{
    if (!on) {
        if (auto found = blocked.find(key); found != blocked.end()) blocked.erase(found);
        return;
    }
    // Blocking also deletes the channel's cookies in both jars; unblocking does not bring them
    // back.
    blocked.emplace(key);
    delete_of(Jars::Kept, key);
    delete_of(Jars::Private, key);
}

std::vector<Listed> Store::listed() const
{
    const Jar* jar = jars[0].get();
    if (jar == nullptr) return {};
    // Keyed by views of the keys stored in channels, not of the rows, so the rows can be moved out
    // at the end. The result is in key order.
    std::map<std::string_view, Listed> rows;
    jar->for_each_used([&](std::size_t i) {
        const cookie::Slot& slot = jar->slots[i];
        const std::string_view name(jar->bytes.data() + slot.offset, slot.channel_length);
        // Names are ASCII; a name that is not a known channel is not listed.
        const auto channel = channels.find(name);
        if (channel == channels.end()) return;
        auto [row, made] = rows.try_emplace(channel->second.key);
        if (made) {
            row->second.key = channel->second.key;
            row->second.origin = channel->second.origin();
        }
        row->second.cookies += 1;
        row->second.bytes += slot.size_bytes();
        row->second.last_used = std::max(row->second.last_used, slot.used);
    });
    std::vector<Listed> result;
    result.reserve(rows.size());
    for (auto& [key, row] : rows)
        result.push_back(std::move(row));
    return result;
}

} // namespace brimtal::cookies
