#include "brimtal_web/cookie/jar.hpp"

#include "brimtal_base/try.hpp"
#include "brimtal_web/cookie/persist.hpp"
#include "brimtal_web/url.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brimtal_web::cookie::jar {

using store::has_control_character;
using store::path_matches;

namespace {

// The longest of a cookie's four texts.
constexpr std::size_t MAX_TEXT_BYTES = 65535;
// A kept number has at most the 20 digits of 2^64 - 1.
constexpr std::size_t MAX_NUMBER_DIGITS = 20;

struct Texts {
    std::string_view channel;
    std::string_view name;
    std::string_view value;
    std::string_view path;
};

Texts texts_of(JarRef jar, const Slot& slot)
{
    const char* at = jar.bytes.data() + slot.offset;
    Texts t;
    t.channel = { at, slot.channel_length };
    at += slot.channel_length;
    t.name = { at, slot.name_length };
    at += slot.name_length;
    t.value = { at, slot.value_length };
    at += slot.value_length;
    t.path = { at, slot.path_length };
    return t;
}

bool in_use(const Slot& slot)
{
    return slot.state != SlotState::Free;
}

bool of_channel(JarRef jar, const Slot& slot, std::string_view channel)
{
    return in_use(slot) && slot.channel_length == channel.size() && texts_of(jar, slot).channel == channel;
}

// The table index of a channel name: its FNV-1a hash.
std::size_t bucket_of(JarRef jar, std::string_view channel)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : channel) {
        hash ^= std::uint8_t(c);
        hash *= 1099511628211ULL;
    }
    return std::size_t(hash) & (jar.buckets.size() - 1);
}

// Calls `visit` with each used slot of `channel` until it returns true;
// gives whether one did. `visit` changes no chain.
template <typename Visit> bool any_of_channel(JarRef jar, std::string_view channel, Visit&& visit)
{
    for (std::uint16_t at = jar.buckets[bucket_of(jar, channel)]; at != 0;
        at = jar.links[at - 1].next_of_bucket) {
        const std::size_t slot = at - 1;
        if (of_channel(jar, jar.slots[slot], channel) && visit(slot)) return true;
    }
    return false;
}

// Enters a slot just filled, whose texts are the last in the byte store.
void link(JarRef jar, std::size_t slot)
{
    const auto number = std::uint16_t(slot + 1);
    SlotLinks& links = jar.links[slot];
    std::uint16_t& head = jar.buckets[bucket_of(jar, texts_of(jar, jar.slots[slot]).channel)];
    links = SlotLinks {};
    links.next_of_bucket = head;
    if (head != 0) jar.links[head - 1].previous_of_bucket = number;
    head = number;
    links.previous_by_offset = jar.index.last_by_offset;
    if (jar.index.last_by_offset != 0)
        jar.links[jar.index.last_by_offset - 1].next_by_offset = number;
    else
        jar.index.first_by_offset = number;
    jar.index.last_by_offset = number;
    jar.used_bits[slot / 64] |= std::uint64_t(1) << (slot % 64);
    ++jar.index.count;
}

// Takes a used slot out of the index; its texts are still in place.
void unlink(JarRef jar, std::size_t slot)
{
    const SlotLinks links = jar.links[slot];
    if (links.previous_of_bucket != 0)
        jar.links[links.previous_of_bucket - 1].next_of_bucket = links.next_of_bucket;
    else
        jar.buckets[bucket_of(jar, texts_of(jar, jar.slots[slot]).channel)] = links.next_of_bucket;
    if (links.next_of_bucket != 0) jar.links[links.next_of_bucket - 1].previous_of_bucket = links.previous_of_bucket;
    if (links.previous_by_offset != 0)
        jar.links[links.previous_by_offset - 1].next_by_offset = links.next_by_offset;
    else
        jar.index.first_by_offset = links.next_by_offset;
    if (links.next_by_offset != 0)
        jar.links[links.next_by_offset - 1].previous_by_offset = links.previous_by_offset;
    else
        jar.index.last_by_offset = links.previous_by_offset;
    jar.links[slot] = SlotLinks {};
    jar.used_bits[slot / 64] &= ~(std::uint64_t(1) << (slot % 64));
    --jar.index.count;
}

// The lowest free slot.
std::optional<std::size_t> first_free(JarRef jar)
{
    for (std::size_t word = 0; word < jar.used_bits.size(); ++word) {
        const std::uint64_t free = ~jar.used_bits[word];
        if (free == 0) continue;
        const std::size_t slot = word * 64 + std::size_t(std::countr_zero(free));
        if (slot < jar.slots.size()) return slot;
        return std::nullopt;
    }
    return std::nullopt;
}

struct Counts {
    std::uint64_t channel = 0;
    std::uint64_t all = 0;
};

// The cookies of `channel` and of the whole jar.
Counts counts_of(JarRef jar, std::string_view channel)
{
    Counts n;
    n.all = jar.index.count;
    (void)any_of_channel(jar, channel, [&](std::size_t) {
        ++n.channel;
        return false;
    });
    return n;
}

// The first cookie in the eviction order: expired ones, then the least
// recently stored or sent, then the lowest slot.
std::optional<std::size_t> first_to_evict(JarRef jar, std::optional<std::string_view> channel, Time now)
{
    std::optional<std::size_t> best;
    bool best_expired = false;
    const auto consider = [&](std::size_t i) {
        const Slot& slot = jar.slots[i];
        const bool expired = slot.expired(now);
        if (!best || (expired && !best_expired)
            || (expired == best_expired
                && (slot.used_order < jar.slots[*best].used_order
                    || (slot.used_order == jar.slots[*best].used_order && i < *best)))) {
            best = i;
            best_expired = expired;
        }
        return false;
    };
    if (channel) {
        (void)any_of_channel(jar, *channel, consider);
        return best;
    }
    for_each_used(jar.used_bits, consider);
    return best;
}

// The numbers that open a kept line, in their order.
std::array<std::uint64_t, 8> line_numbers(const Slot& slot)
{
    const std::uint64_t flags = persist::encode_flags(
        { slot.secure, slot.http_only, slot.partitioned, slot.set_securely, slot.same_site });
    return { slot.expiry, slot.created, slot.used, flags, slot.channel_length, slot.name_length,
        slot.value_length, slot.path_length };
}

// A cookie the kept text holds: one that expires, and not yet.
bool is_kept(const Slot& slot, Time now)
{
    return slot.state == SlotState::Expiring && slot.expiry > now;
}

std::expected<void, bytes::WriteError> write_line(JarRef jar, const Slot& slot, bytes::Writer& out)
{
    for (const std::uint64_t number : line_numbers(slot)) {
        TRY(out.decimal(number));
        TRY(out.byte(' '));
    }
    const Texts t = texts_of(jar, slot);
    TRY(out.put(t.channel));
    TRY(out.put(t.name));
    TRY(out.put(t.value));
    TRY(out.put(t.path));
    return out.byte('\n');
}

// The length of the line write_line writes.
std::size_t line_bytes(const Slot& slot)
{
    std::size_t length = slot.size_bytes() + 1; // the texts and the line feed
    for (const std::uint64_t number : line_numbers(slot))
        length += bytes::decimal_digits(number) + 1; // and its space
    return length;
}

struct KeptLine {
    std::uint64_t expiry;
    std::uint64_t created;
    std::uint64_t used;
    std::uint64_t flags;
    Texts texts;
};

// One line of the kept text, taken off the front of `rest`; nothing when
// the line breaks the format, which ends the reading.
std::optional<KeptLine> take_line(std::string_view& rest)
{
    std::array<std::uint64_t, 8> numbers {};
    std::string_view text = rest;
    for (std::uint64_t& number : numbers) {
        const std::size_t space = text.substr(0, MAX_NUMBER_DIGITS + 1).find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        const auto value = bytes::parse_decimal(text.substr(0, space), MAX_NUMBER_DIGITS);
        if (!value) return std::nullopt;
        number = *value;
        text.remove_prefix(space + 1);
    }
    std::array<std::string_view, 4> texts;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::uint64_t length = numbers[4 + k];
        if (length > text.size()) return std::nullopt;
        texts[k] = text.substr(0, std::size_t(length));
        text.remove_prefix(std::size_t(length));
    }
    if (!text.starts_with('\n')) return std::nullopt;
    rest = text.substr(1);
    return KeptLine { numbers[0], numbers[1], numbers[2], numbers[3],
        { texts[0], texts[1], texts[2], texts[3] } };
}

bool line_is_usable(const KeptLine& line)
{
    return url::Url::parse_host_only(line.texts.channel).has_value() && line.texts.path.starts_with('/')
        && line.flags <= persist::MAX_FLAGS;
}

} // namespace

CookieView view(JarRef jar, std::size_t slot)
{
    const Slot& s = jar.slots[slot];
    return { s.state, s.expiry, texts_of(jar, s).channel, s.size_bytes(), s.created, s.used, s.set_securely };
}

std::optional<std::size_t> find(
    JarRef jar, std::string_view channel, std::string_view name, std::string_view path)
{
    std::optional<std::size_t> found;
    (void)any_of_channel(jar, channel, [&](std::size_t i) {
        const Texts t = texts_of(jar, jar.slots[i]);
        if (t.name != name || t.path != path) return false;
        found = i;
        return true;
    });
    return found;
}

bool shadows_secure(JarRef jar, std::string_view channel, std::string_view name, std::string_view path)
{
    return any_of_channel(jar, channel, [&](std::size_t i) {
        const Slot& slot = jar.slots[i];
        const Texts t = texts_of(jar, slot);
        return slot.secure && t.name == name && path_matches(path, t.path);
    });
}

void remove(JarRef jar, std::size_t slot)
{
    Slot& s = jar.slots[slot];
    const std::uint32_t offset = s.offset;
    const std::uint32_t size = s.size_bytes();
    const std::uint16_t after = jar.links[slot].next_by_offset;
    unlink(jar, slot);
    const std::uint64_t tail = jar.used_bytes - offset - size;
    if (tail != 0) std::memmove(jar.bytes.data() + offset, jar.bytes.data() + offset + size, tail);
    jar.used_bytes -= size;
    // The vacated end keeps no trace of the removed texts.
    std::memset(jar.bytes.data() + jar.used_bytes, 0, size);
    s = Slot {};
    for (std::uint16_t at = after; at != 0; at = jar.links[at - 1].next_by_offset)
        jar.slots[at - 1].offset -= size;
}

void clear(JarRef jar)
{
    for (std::uint16_t at = jar.index.first_by_offset; at != 0;) {
        const std::size_t slot = at - 1;
        at = jar.links[slot].next_by_offset;
        jar.buckets[bucket_of(jar, texts_of(jar, jar.slots[slot]).channel)] = 0;
        jar.slots[slot] = Slot {};
        jar.links[slot] = SlotLinks {};
    }
    std::fill(jar.used_bits.begin(), jar.used_bits.end(), std::uint64_t(0));
    // Past used_bytes the store is zero already.
    std::memset(jar.bytes.data(), 0, jar.used_bytes);
    jar.used_bytes = 0;
    jar.index = JarIndex {};
}

std::expected<std::uint32_t, Refusal> make_room(
    JarRef jar, std::span<const std::string_view, 4> texts, Time now)
{
    std::uint64_t total = 0;
    for (const std::string_view text : texts)
        total += text.size();
    if (total > jar.bytes.size()) return std::unexpected(Refusal::NoRoom);
    const std::string_view channel = texts[0];
    // Counted once; each eviction below takes one cookie off what it counts.
    Counts counts = counts_of(jar, channel);
    while (counts.channel >= jar.per_channel_limit) {
        const auto victim = first_to_evict(jar, channel, now);
        if (!victim) return std::unexpected(Refusal::NoRoom);
        remove(jar, *victim);
        --counts.channel;
        --counts.all;
    }
    while (counts.all >= jar.max_cookies || jar.bytes.size() - jar.used_bytes < total) {
        const auto victim = first_to_evict(jar, std::nullopt, now);
        if (!victim) return std::unexpected(Refusal::NoRoom);
        remove(jar, *victim);
        --counts.all;
    }
    const auto offset = std::uint32_t(jar.used_bytes);
    for (const std::string_view text : texts) {
        if (!text.empty()) std::memcpy(jar.bytes.data() + jar.used_bytes, text.data(), text.size());
        jar.used_bytes += text.size();
    }
    return offset;
}

std::expected<std::size_t, Refusal> set_cookie(JarRef jar, const SetRequest& request)
{
    const auto* fixed = std::get_if<PathRule::Fixed>(&request.path_rule.rule);
    if (has_control_character(request.header) || (fixed && has_control_character(fixed->path)))
        return std::unexpected(Refusal::ControlCharacter);
    const store::SplitHeader split = TRY(store::split_header(request.header));
    store::Attributes attributes = store::parse_attributes(split.attributes, request.expires);
    if (fixed) attributes.path = fixed->path;
    const bool secure_request = request.security == Security::Secure;
    if (attributes.secure && !secure_request) return std::unexpected(Refusal::SecureOverPlain);
    const std::string_view path = request.path_rule.path(attributes.path);
    // The prefixes are held to the path the cookie gets: a channel's base
    // path narrows a Path of "/", and a "__Host-" cookie kept with that
    // narrower path would be refused when the kept text is read back.
    store::Attributes with_path = attributes;
    if (with_path.path) with_path.path = path;
    TRY(store::check_prefixes(split.name, split.value, with_path, request.security));
    if (attributes.same_site == SameSite::None && !attributes.secure)
        return std::unexpected(Refusal::SameSiteNoneNotSecure);
    // A plain request may not shadow a Secure cookie. A kept cookie is
    // exempt: the jar held it beside the Secure one (it was stored first),
    // and reading the kept text back must not lose it.
    if (!secure_request && request.origin == Origin::Request
        && shadows_secure(jar, request.channel, split.name, path))
        return std::unexpected(Refusal::WouldReplaceSecure);
    const std::optional<Time> expiry = store::expiry(attributes, request.now);

    std::optional<std::uint64_t> kept_created_order;
    Time kept_created = 0;
    if (const auto older = find(jar, request.channel, split.name, path)) {
        kept_created_order = jar.slots[*older].created_order;
        kept_created = jar.slots[*older].created;
        remove(jar, *older);
    }
    if (expiry && *expiry <= request.now) return std::unexpected(Refusal::Expired);

    const std::array<std::string_view, 4> texts { request.channel, split.name, split.value, path };
    for (const std::string_view text : texts) {
        if (text.size() > MAX_TEXT_BYTES) return std::unexpected(Refusal::TooLarge);
    }
    const std::uint32_t offset = TRY(make_room(jar, texts, request.now));

    const std::optional<std::size_t> free_slot = first_free(jar);
    if (!free_slot) {
        // Take the appended texts back, leaving no trace of them.
        std::memset(jar.bytes.data() + offset, 0, jar.used_bytes - offset);
        jar.used_bytes = offset;
        return std::unexpected(Refusal::NoRoom);
    }

    const std::uint64_t order = ++jar.next_order;
    Slot& slot = jar.slots[*free_slot];
    slot.state = expiry ? SlotState::Expiring : SlotState::Session;
    slot.expiry = expiry.value_or(0);
    slot.created_order = kept_created_order.value_or(order);
    slot.created = kept_created_order ? kept_created : request.now;
    slot.used_order = order;
    slot.used = request.now;
    slot.offset = offset;
    slot.channel_length = std::uint16_t(request.channel.size());
    slot.name_length = std::uint16_t(split.name.size());
    slot.value_length = std::uint16_t(split.value.size());
    slot.path_length = std::uint16_t(path.size());
    slot.secure = attributes.secure;
    slot.http_only = attributes.http_only;
    slot.partitioned = attributes.partitioned;
    slot.set_securely = secure_request;
    slot.same_site = attributes.same_site;
    link(jar, *free_slot);
    return *free_slot;
}

HeaderWritten write_header(JarRef jar, std::span<std::uint16_t> scratch, std::string_view channel,
    std::string_view request_path, Security security, Site site, Time now, bytes::Writer& out)
{
    std::size_t count = 0;
    (void)any_of_channel(jar, channel, [&](std::size_t i) {
        const Slot& slot = jar.slots[i];
        if (slot.expired(now) || (slot.secure && security != Security::Secure)
            || (site == Site::Cross && slot.same_site == SameSite::Strict)
            || !path_matches(request_path, texts_of(jar, slot).path))
            return false;
        scratch[count++] = std::uint16_t(i);
        return false;
    });
    // Longer paths first; among equal lengths the earlier created. No two
    // cookies share a creation order, so the chain's order does not matter.
    std::sort(scratch.begin(), scratch.begin() + long(count), [&](std::uint16_t a, std::uint16_t b) {
        const Slot& x = jar.slots[a];
        const Slot& y = jar.slots[b];
        if (x.path_length != y.path_length) return x.path_length > y.path_length;
        return x.created_order < y.created_order;
    });

    const std::uint64_t order = ++jar.next_order;
    HeaderWritten result;
    for (std::size_t k = 0; k < count; ++k) {
        Slot& slot = jar.slots[scratch[k]];
        const Texts t = texts_of(jar, slot);
        const std::size_t mark = out.len;
        const bool fits = (result.written == 0 || out.put("; "))
            && (t.name.empty() || (out.put(t.name) && out.byte('='))) && out.put(t.value);
        if (!fits) {
            out.truncate(mark);
            result.left_out = true;
            continue;
        }
        slot.used_order = order;
        slot.used = now;
        ++result.written;
    }
    return result;
}

std::expected<std::size_t, bytes::WriteError> write_persistent(JarRef jar, Time now, bytes::Writer& out)
{
    const std::size_t mark = out.len;
    std::size_t written = 0;
    auto write_all = [&]() -> std::expected<void, bytes::WriteError> {
        TRY(out.put(PERSISTENT_FIRST_LINE));
        std::expected<void, bytes::WriteError> done;
        for_each_used(jar.used_bits, [&](std::size_t i) {
            const Slot& slot = jar.slots[i];
            if (!done || !is_kept(slot, now)) return;
            done = write_line(jar, slot, out);
            written += done.has_value();
        });
        return done;
    };
    if (auto done = write_all(); !done) {
        out.truncate(mark);
        return std::unexpected(done.error());
    }
    return written;
}

std::size_t persistent_bytes(JarRef jar, Time now)
{
    std::size_t length = PERSISTENT_FIRST_LINE.size();
    for_each_used(jar.used_bits, [&](std::size_t i) {
        if (is_kept(jar.slots[i], now)) length += line_bytes(jar.slots[i]);
    });
    return length;
}

std::expected<std::size_t, bytes::WriteError> append_persistent(
    JarRef jar, Time now, std::size_t max_bytes, std::string& text)
{
    const std::size_t length = persistent_bytes(jar, now);
    if (length > max_bytes) return std::unexpected(bytes::WriteError::Full);
    const std::size_t start = text.size();
    text.resize(start + length);
    bytes::Writer out(std::span<char>(text.data() + start, length));
    const auto written = write_persistent(jar, now, out);
    text.resize(start + out.len); // all of it: the length was counted above
    return written;
}

namespace {

std::size_t read_kept(JarRef jar, std::string_view text, Time now, const Rename* rename, std::size_t& dropped)
{
    if (!text.starts_with(PERSISTENT_FIRST_LINE)) return 0;
    std::string_view rest = text.substr(PERSISTENT_FIRST_LINE.size());
    std::size_t stored = 0;
    std::array<char, persist::MAX_HEADER_TEXT_BYTES> header_bytes;
    while (!rest.empty()) {
        const auto line = take_line(rest);
        if (!line) break;
        if (!line_is_usable(*line)) continue;
        std::string_view channel = line->texts.channel;
        if (rename) {
            const auto renamed = (*rename)(channel);
            if (!renamed) {
                ++dropped;
                continue;
            }
            channel = *renamed;
            if (find(jar, channel, line->texts.name, line->texts.path)) continue;
        }
        bytes::Writer header(header_bytes);
        if (!persist::header_text(
                header, line->texts.name, line->texts.value, line->expiry, now, line->flags))
            continue;
        const Security security
            = (line->flags & persist::FLAG_SET_SECURELY) ? Security::Secure : Security::Plain;
        const auto slot = set_cookie(jar,
            { header.text(), channel, PathRule { PathRule::Fixed { line->texts.path } }, security,
                now, Expires::Ignored, Origin::Kept });
        if (!slot) continue;
        Slot& s = jar.slots[*slot];
        s.created = std::min(now, line->created);
        s.used = std::max(s.created, std::min(now, line->used));
        ++stored;
    }
    return stored;
}

} // namespace

std::size_t read_persistent(JarRef jar, std::string_view text, Time now)
{
    std::size_t dropped = 0;
    return read_kept(jar, text, now, nullptr, dropped);
}

std::size_t merge_persistent(JarRef jar, std::string_view text, Time now, const Rename& rename, std::size_t& dropped)
{
    return read_kept(jar, text, now, &rename, dropped);
}

} // namespace brimtal_web::cookie::jar
