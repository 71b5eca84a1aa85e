#include "brimtal_audio/store.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace brimtal_audio::store {

namespace {

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// A wrapping 16-bit difference read as signed: negative when `a` is
// older than `b`.
std::int16_t difference(std::uint16_t a, std::uint16_t b) { return static_cast<std::int16_t>(a - b); }

std::uint64_t bitmap_bytes(std::uint64_t blocks) { return (blocks + 7) / 8; }

std::uint64_t needed_bytes(std::uint16_t block_count, std::uint16_t block_size, bool live)
{
    const std::uint64_t count = live ? LIVE_SLOTS : block_count;
    return count * block_size + bitmap_bytes(count) + (live ? LIVE_NUMBERS_BYTES : 0);
}

bool same_fields(const Entry& e, const record::Definition& d)
{
    return e.codec == d.codec && e.stamp == d.stamp && e.rate_hz == d.rate_hz && e.block_size == d.block_size
        && e.total_samples == d.total_samples;
}

} // namespace

std::uint32_t Entry::samples_per_block() const
{
    switch (codec) {
    case Codec::Pcm: return block_size / 2u;
    case Codec::ImaAdpcm: return block_size < 4 ? 1u : 2u * (block_size - 4u) + 1u;
    case Codec::Opus: return record::OPUS_BLOCK_SAMPLES;
    case Codec::Unknown: return 0;
    }
    std::unreachable();
}

std::uint32_t Entry::block_samples(std::uint32_t i) const
{
    const std::uint32_t per_block = samples_per_block();
    if (live) return per_block;
    const std::uint64_t start = std::uint64_t { i } * per_block;
    if (start > U32_MAX || start >= total_samples) return 0;
    return std::min<std::uint32_t>(per_block, total_samples - static_cast<std::uint32_t>(start));
}

std::uint32_t Entry::block_length(std::uint32_t i) const
{
    const std::uint32_t c = block_samples(i);
    switch (codec) {
    case Codec::Pcm: return 2 * c;
    case Codec::ImaAdpcm: return c == 0 ? 4 : 4 + ((c - 1) + 1) / 2; // two codes a byte after the header
    case Codec::Opus: return block_size;
    case Codec::Unknown: return block_size;
    }
    std::unreachable();
}

std::uint64_t Entry::region_bytes() const { return needed_bytes(block_count, block_size, live); }

Store::Store()
    : m_pool_bytes(POOL_BYTES)
    , m_pool(m_pool_bytes.span())
{
}

void Store::clear()
{
    m_entries = {};
    m_serial = 0;
}

Entry* Store::entry_of_handle(std::uint8_t handle)
{
    for (auto& e : m_entries)
        if (e && e->sound.handle == handle) return &*e;
    return nullptr;
}

const Entry* Store::entry_of_handle(std::uint8_t handle) const
{
    return const_cast<Store*>(this)->entry_of_handle(handle);
}

Entry* Store::entry_of(Sound sound)
{
    Entry* e = entry_of_handle(sound.handle);
    return e && e->sound.generation == sound.generation ? e : nullptr;
}

const Entry* Store::entry_of(Sound sound) const { return const_cast<Store*>(this)->entry_of(sound); }

std::optional<std::size_t> Store::victim(const Owner& owner) const
{
    std::optional<std::size_t> oldest;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const auto& e = m_entries[i];
        if (!e || owner.in_use(e->sound)) continue;
        if (!oldest || e->serial < m_entries[*oldest]->serial) oldest = i;
    }
    return oldest;
}

std::optional<std::uint64_t> Store::place(std::uint64_t need) const
{
    struct Region {
        std::uint64_t start;
        std::uint64_t end;
        auto operator<=>(const Region&) const = default;
    };
    std::array<Region, ENTRIES> regions;
    std::size_t count = 0;
    for (const auto& e : m_entries)
        if (e) regions[count++] = { e->offset, e->offset + e->region_bytes() };
    std::sort(regions.begin(), regions.begin() + static_cast<std::ptrdiff_t>(count));

    std::uint64_t cursor = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (regions[i].start >= cursor && regions[i].start - cursor >= need) return cursor;
        cursor = std::max(cursor, regions[i].end);
    }
    if (cursor <= POOL_BYTES && POOL_BYTES - cursor >= need) return cursor;
    return std::nullopt;
}

DefineOutcome Store::define(const record::Definition& d, Owner& owner)
{
    if (d.codec == Codec::Unknown) return { DefineKind::UnknownCodec };
    const bool live = d.total_samples == 0;
    const std::uint64_t need = needed_bytes(d.block_count, d.block_size, live);

    std::optional<Entry> removed;
    for (auto& slot : m_entries) {
        if (!slot || slot->sound.handle != d.handle) continue;
        if (slot->sound.generation == d.generation)
            return { same_fields(*slot, d) ? DefineKind::Same : DefineKind::Refused };
        if (difference(d.generation, slot->sound.generation) < 0) return { DefineKind::Refused };
        removed = *slot;
        slot.reset();
        break;
    }
    if (need > POOL_BYTES) return { DefineKind::NoRoom, removed };

    std::optional<std::uint64_t> offset = place(need);
    while (!offset) {
        const auto v = victim(owner);
        if (!v) return { DefineKind::NoRoom, removed };
        const Entry gone = *m_entries[*v];
        m_entries[*v].reset();
        owner.evicted(gone);
        offset = place(need);
    }
    const auto free = std::ranges::find_if(m_entries, [](const auto& slot) { return !slot.has_value(); });
    if (free == m_entries.end()) return { DefineKind::NoRoom, removed };

    ++m_serial;
    Entry e;
    e.offset = *offset;
    e.sound = { .handle = d.handle, .generation = d.generation };
    e.stamp = d.stamp;
    e.rate_hz = d.rate_hz;
    e.total_samples = d.total_samples;
    e.serial = m_serial;
    e.block_size = d.block_size;
    e.block_count = live ? LIVE_SLOTS : d.block_count;
    e.codec = d.codec;
    e.live = live;
    const std::uint64_t bitmap_at = e.offset + std::uint64_t { e.block_count } * e.block_size;
    std::fill_n(m_pool.begin() + static_cast<std::ptrdiff_t>(bitmap_at), bitmap_bytes(e.block_count), 0);
    *free = e;
    return { removed ? DefineKind::Replaced : DefineKind::New, removed };
}

bool Store::held(const Entry& e, std::uint32_t bit) const
{
    const std::uint64_t bitmap_at = e.offset + std::uint64_t { e.block_count } * e.block_size;
    return (m_pool[bitmap_at + bit / 8] >> (bit % 8) & 1) != 0;
}

void Store::hold(const Entry& e, std::uint32_t bit)
{
    const std::uint64_t bitmap_at = e.offset + std::uint64_t { e.block_count } * e.block_size;
    m_pool[bitmap_at + bit / 8] = static_cast<std::uint8_t>(m_pool[bitmap_at + bit / 8] | 1u << (bit % 8));
}

std::uint16_t Store::live_number(const Entry& e, std::uint16_t slot) const
{
    const std::uint64_t at = e.offset + std::uint64_t { LIVE_SLOTS } * e.block_size + LIVE_BITMAP_BYTES + 2u * slot;
    return static_cast<std::uint16_t>(m_pool[at] << 8 | m_pool[at + 1]);
}

BlocksOutcome Store::blocks(const record::Blocks& r)
{
    Entry* e = entry_of_handle(r.handle);
    if (!e || e->sound.generation != r.generation) return { BlocksKind::UnknownSound };
    return e->live ? live_blocks(*e, r) : stored_blocks(*e, r);
}

BlocksOutcome Store::stored_blocks(Entry& e, const record::Blocks& r)
{
    if (r.first >= e.block_count) return { BlocksKind::Malformed };
    std::span<const std::uint8_t> data = r.data;
    std::uint32_t i = r.first;
    std::uint16_t count = 0;
    bool any_new = false;
    while (!data.empty()) {
        if (i >= e.block_count) return { BlocksKind::Malformed };
        const std::uint32_t length = e.block_length(i);
        if (data.size() < length) return { BlocksKind::Malformed };
        const auto bytes = data.first(length);
        const auto at = m_pool.begin() + static_cast<std::ptrdiff_t>(e.offset + std::uint64_t { i } * e.block_size);
        if (held(e, i)) {
            if (!std::equal(bytes.begin(), bytes.end(), at)) {
                e.damaged = true;
                return { BlocksKind::Conflict };
            }
        } else {
            std::ranges::copy(bytes, at);
            hold(e, i);
            if (e.received != std::numeric_limits<std::uint16_t>::max()) ++e.received;
            any_new = true;
        }
        data = data.subspan(length);
        ++i;
        ++count;
    }
    if (!any_new) return { BlocksKind::NothingNew };
    return { BlocksKind::Added, r.first, count };
}

BlocksOutcome Store::live_blocks(Entry& e, const record::Blocks& r)
{
    if (e.block_size == 0 || r.data.size() % e.block_size != 0) return { BlocksKind::Malformed };
    const std::size_t count = r.data.size() / e.block_size;
    bool any_new = false;
    for (std::size_t k = 0; k < count; ++k) {
        const auto n = static_cast<std::uint16_t>(r.first + k);
        if (e.head) {
            const bool recent = static_cast<std::uint16_t>(*e.head - n) < LIVE_SLOTS;
            const bool newer = difference(n, *e.head) > 0;
            if (!recent && !newer) continue; // too far behind the head
        }
        const auto slot = static_cast<std::uint16_t>(n % LIVE_SLOTS);
        const auto bytes = r.data.subspan(k * e.block_size, e.block_size);
        const auto at = m_pool.begin() + static_cast<std::ptrdiff_t>(e.offset + std::uint64_t { slot } * e.block_size);
        if (held(e, slot) && live_number(e, slot) == n) {
            if (!std::equal(bytes.begin(), bytes.end(), at)) {
                e.damaged = true;
                return { BlocksKind::Conflict };
            }
            continue;
        }
        std::ranges::copy(bytes, at);
        const std::uint64_t number_at
            = e.offset + std::uint64_t { LIVE_SLOTS } * e.block_size + LIVE_BITMAP_BYTES + 2u * slot;
        m_pool[number_at] = static_cast<std::uint8_t>(n >> 8);
        m_pool[number_at + 1] = static_cast<std::uint8_t>(n);
        hold(e, slot);
        if (e.received != std::numeric_limits<std::uint16_t>::max()) ++e.received;
        if (!e.head || difference(n, *e.head) > 0) e.head = n;
        any_new = true;
    }
    if (!any_new) return { BlocksKind::NothingNew };
    return { BlocksKind::Added, r.first, static_cast<std::uint16_t>(count) };
}

std::uint16_t Store::ready_blocks(Sound sound) const
{
    const Entry* e = entry_of(sound);
    if (!e) return 0;
    std::uint16_t n = 0;
    if (e->live) {
        while (n < LIVE_SLOTS && held(*e, n) && live_number(*e, n) == n) ++n;
        return n;
    }
    while (n < e->block_count && held(*e, n)) ++n;
    return n;
}

std::uint64_t Store::deadline(std::uint64_t deadline_ms) const
{
    for (const auto& e : m_entries) {
        if (!e || !e->live || !e->sent) continue;
        const std::uint64_t due = e->last_data_ms > std::numeric_limits<std::uint64_t>::max() - LIVE_TIMEOUT_MS
            ? std::numeric_limits<std::uint64_t>::max()
            : e->last_data_ms + LIVE_TIMEOUT_MS;
        deadline_ms = std::min(deadline_ms, due);
    }
    return deadline_ms;
}

std::optional<std::span<const std::uint8_t>> Store::stored_block(const Entry& e, std::uint32_t i) const
{
    if (e.live || i >= e.block_count || !held(e, i)) return std::nullopt;
    const std::uint64_t at = e.offset + std::uint64_t { i } * e.block_size;
    const std::uint32_t length = e.block_length(i);
    if (at + length > POOL_BYTES) return std::nullopt;
    return std::span(m_pool).subspan(at, length);
}

std::optional<std::span<const std::uint8_t>> Store::live_block(const Entry& e, std::uint16_t n) const
{
    const auto slot = static_cast<std::uint16_t>(n % LIVE_SLOTS);
    if (!e.live || !held(e, slot) || live_number(e, slot) != n) return std::nullopt;
    const std::uint64_t at = e.offset + std::uint64_t { slot } * e.block_size;
    if (at + e.block_size > POOL_BYTES) return std::nullopt;
    return std::span(m_pool).subspan(at, e.block_size);
}

} // namespace brimtal_audio::store
