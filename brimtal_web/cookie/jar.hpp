// A cookie jar of fixed size: a table of slots and one byte store that
// holds the texts of all cookies packed from the front without gaps. After
// it is made, storing, sending and removing cookies allocate nothing.
// Beside the slots it keeps an index, so that storing a cookie looks only
// at the cookies of its own channel: the used slots of each channel name
// chained from a table by the name's hash, the used slots in the order of
// their texts, and which slots are free.
//
// A jar knows no hosts or domains: each cookie belongs to a channel name,
// an opaque byte string, and requests are matched on that name, the path
// and the attributes.
#pragma once

#include "brimtal_web/bytes.hpp"
#include "brimtal_web/cookie/store.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimtal_web::cookie {

using store::Expires;
using store::PathRule;
using store::Refusal;
using store::SameSite;
using store::Security;
using store::Time;

// Cookies of one channel name a jar holds at most.
inline constexpr std::uint64_t PER_CHANNEL_LIMIT = 180;
// The first line of the kept cookie text.
inline constexpr std::string_view PERSISTENT_FIRST_LINE = "brimtal-cookies 2\n";

enum class SlotState : std::uint8_t {
    Session = 0, // no expiry
    Expiring = 1,
    Free = 2,
};

struct Slot {
    SlotState state = SlotState::Free;
    Time expiry = 0;                 // Expiring only
    std::uint64_t created_order = 0; // kept when the cookie is replaced
    std::uint64_t used_order = 0;    // its last storing or sending
    Time created = 0;                // kept when the cookie is replaced
    Time used = 0;
    std::uint32_t offset = 0; // channel name, name, value and path follow each other from here
    std::uint16_t channel_length = 0;
    std::uint16_t name_length = 0;
    std::uint16_t value_length = 0;
    std::uint16_t path_length = 0;
    bool secure = false;
    bool http_only = false;
    bool partitioned = false;
    bool set_securely = false; // stored from an https request
    SameSite same_site = SameSite::Unset;

    [[nodiscard]] std::uint32_t size_bytes() const
    {
        return std::uint32_t(channel_length) + name_length + value_length + path_length;
    }
    [[nodiscard]] bool expired(Time now) const { return state == SlotState::Expiring && expiry <= now; }
};

// What a removal rule sees of one cookie.
struct CookieView {
    SlotState state;
    Time expiry;
    std::string_view channel;
    std::uint64_t size_bytes; // the four texts together
    Time created;
    Time used;
    bool set_securely;
};

// Whether a request comes from another site (its site flag): SameSite=Strict
// cookies are not sent then.
enum class Site : std::uint8_t { Same, Cross };

struct HeaderWritten {
    std::size_t written = 0;
    bool left_out = false; // some cookie did not fit
};

// A used slot's place in the index. Slots are named by their number plus
// one, so that 0 ends a chain and a zeroed index is an empty one.
struct SlotLinks {
    std::uint16_t next_of_bucket = 0;
    std::uint16_t previous_of_bucket = 0;
    std::uint16_t next_by_offset = 0;
    std::uint16_t previous_by_offset = 0;
};

struct JarIndex {
    std::uint64_t count = 0;             // used slots
    std::uint16_t first_by_offset = 0;   // slot number plus one
    std::uint16_t last_by_offset = 0;
};

// The jar's storage as the operations see it, whatever its sizes.
struct JarRef {
    std::span<Slot> slots;
    std::span<char> bytes;
    std::uint64_t& used_bytes;
    std::uint64_t& next_order;
    std::uint64_t per_channel_limit;
    std::uint64_t max_cookies;
    std::span<SlotLinks> links;         // one a slot
    std::span<std::uint16_t> buckets;   // a power of two of chain heads
    std::span<std::uint64_t> used_bits; // a bit a slot, set when used
    JarIndex& index;
};

namespace jar {

// Where a Set-Cookie text comes from: a request, or the jar's own kept
// text, whose cookies passed the rules when they were first stored.
enum class Origin : std::uint8_t { Request, Kept };

struct SetRequest {
    std::string_view header;
    std::string_view channel;
    PathRule path_rule;
    Security security;
    Time now;
    Expires expires;
    Origin origin = Origin::Request;
};

// Stores a cookie; gives its slot.
[[nodiscard]] std::expected<std::size_t, Refusal> set_cookie(JarRef jar, const SetRequest& request);
[[nodiscard]] HeaderWritten write_header(JarRef jar, std::span<std::uint16_t> scratch,
    std::string_view channel, std::string_view request_path, Security security, Site site, Time now,
    bytes::Writer& out);
[[nodiscard]] std::expected<std::size_t, bytes::WriteError> write_persistent(
    JarRef jar, Time now, bytes::Writer& out);
// The length of the text write_persistent writes at `now`.
[[nodiscard]] std::size_t persistent_bytes(JarRef jar, Time now);
// Appends the kept text to `text`, written in place at its length, when
// that is at most `max_bytes`; otherwise appends nothing and fails with
// Full. Gives the cookies written.
[[nodiscard]] std::expected<std::size_t, bytes::WriteError> append_persistent(
    JarRef jar, Time now, std::size_t max_bytes, std::string& text);
[[nodiscard]] std::size_t read_persistent(JarRef jar, std::string_view text, Time now);
// Reads kept text into a jar that may already hold cookies: each cookie is
// stored under the channel name `rename` gives for its own, and passed
// over when `rename` gives none (counted in `dropped`) or the jar already
// holds that cookie (the jar's is the newer). Gives the cookies stored.
using Rename = std::function<std::optional<std::string_view>(std::string_view channel)>;
[[nodiscard]] std::size_t merge_persistent(
    JarRef jar, std::string_view text, Time now, const Rename& rename, std::size_t& dropped);
[[nodiscard]] std::optional<std::size_t> find(
    JarRef jar, std::string_view channel, std::string_view name, std::string_view path);
[[nodiscard]] bool shadows_secure(
    JarRef jar, std::string_view channel, std::string_view name, std::string_view path);
// Appends the texts of one cookie, evicting others as needed; gives their offset.
[[nodiscard]] std::expected<std::uint32_t, Refusal> make_room(
    JarRef jar, std::span<const std::string_view, 4> texts, Time now);
void remove(JarRef jar, std::size_t slot);
// Calls `visit` with each used slot, lowest first. `visit` may remove the
// slot it is given.
template <typename Visit> void for_each_used(std::span<const std::uint64_t> used_bits, Visit&& visit)
{
    for (std::size_t word = 0; word < used_bits.size(); ++word)
        for (std::uint64_t bits = used_bits[word]; bits != 0; bits &= bits - 1)
            visit(word * 64 + std::size_t(std::countr_zero(bits)));
}
// Removes every cookie, leaving the jar as a new one but for its order
// counter and limits; costs what the cookies held, not the jar's size.
void clear(JarRef jar);
[[nodiscard]] CookieView view(JarRef jar, std::size_t slot);

} // namespace jar

template <std::size_t SlotCount, std::size_t ByteCount> struct CookieJar {
    static_assert(SlotCount > 0 && SlotCount <= std::numeric_limits<std::uint16_t>::max(),
        "slot numbers are sorted as 16-bit indexes");
    static_assert(ByteCount <= std::numeric_limits<std::uint32_t>::max(), "offsets are 32-bit");

    std::array<Slot, SlotCount> slots {};
    std::array<char, ByteCount> bytes {};
    std::uint64_t used_bytes = 0;
    std::uint64_t next_order = 0; // one counter for storing and sending
    std::uint64_t per_channel_limit = PER_CHANNEL_LIMIT;
    std::uint64_t max_cookies = SlotCount;
    std::array<SlotLinks, SlotCount> links {};
    std::array<std::uint16_t, std::bit_ceil(SlotCount)> buckets {};
    std::array<std::uint64_t, (SlotCount + 63) / 64> used_bits {};
    JarIndex index {};

    [[nodiscard]] JarRef ref()
    {
        return { slots, bytes, used_bytes, next_order, per_channel_limit, max_cookies, links, buckets, used_bits,
            index };
    }

    [[nodiscard]] std::expected<void, Refusal> set_cookie(std::string_view header, std::string_view channel,
        const PathRule& path_rule, Security security, Time now, Expires expires)
    {
        auto stored = jar::set_cookie(ref(), { header, channel, path_rule, security, now, expires });
        if (!stored) return std::unexpected(stored.error());
        return {};
    }

    // Writes the Cookie header value of a request.
    [[nodiscard]] HeaderWritten write_header(std::string_view channel, std::string_view request_path,
        Security security, Site site, Time now, bytes::Writer& out)
    {
        std::array<std::uint16_t, SlotCount> scratch;
        return jar::write_header(ref(), scratch, channel, request_path, security, site, now, out);
    }

    // Removes every cookie `rule` picks; gives their number.
    template <typename Rule> std::size_t remove_where(Rule&& rule)
    {
        std::size_t removed = 0;
        for_each_used([&](std::size_t i) {
            if (rule(jar::view(ref(), i))) {
                jar::remove(ref(), i);
                ++removed;
            }
        });
        return removed;
    }

    // Calls `visit` with each used slot, lowest first.
    template <typename Visit> void for_each_used(Visit&& visit) const { jar::for_each_used(used_bits, visit); }

    [[nodiscard]] std::expected<std::size_t, bytes::WriteError> write_persistent(Time now, bytes::Writer& out)
    {
        return jar::write_persistent(ref(), now, out);
    }

    [[nodiscard]] std::size_t persistent_bytes(Time now) { return jar::persistent_bytes(ref(), now); }

    [[nodiscard]] std::expected<std::size_t, bytes::WriteError> append_persistent(
        Time now, std::size_t max_bytes, std::string& text)
    {
        return jar::append_persistent(ref(), now, max_bytes, text);
    }

    std::size_t read_persistent(std::string_view text, Time now)
    {
        return jar::read_persistent(ref(), text, now);
    }

    std::size_t merge_persistent(std::string_view text, Time now, const jar::Rename& rename, std::size_t& dropped)
    {
        return jar::merge_persistent(ref(), text, now, rename, dropped);
    }

    [[nodiscard]] std::optional<std::size_t> find(
        std::string_view channel, std::string_view name, std::string_view path)
    {
        return jar::find(ref(), channel, name, path);
    }

    [[nodiscard]] bool shadows_secure(std::string_view channel, std::string_view name, std::string_view path)
    {
        return jar::shadows_secure(ref(), channel, name, path);
    }

    // Removes every cookie.
    void clear() { jar::clear(ref()); }

    [[nodiscard]] std::size_t count() const { return std::size_t(index.count); }
};

// The jar of the core's windows: 3000 cookies in 4 MiB of texts.
using SystemCookieJar = CookieJar<3000, 4'194'304>;

} // namespace brimtal_web::cookie
