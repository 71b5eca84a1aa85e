// The sounds a channel's stream announced, with their received blocks, in
// one byte pool allocated once. A stored sound (one with a length) is kept
// whole for replay; a live sound keeps a ring of its newest 32 blocks.
#pragma once

#include "brimtal_audio/port/voice_sink.hpp"
#include "brimtal_audio/record/record.hpp"
#include "brimtal_base/zeroed.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brimtal_audio::store {

using port::Sound;
using record::Codec;

inline constexpr std::size_t ENTRIES = 256;
inline constexpr std::size_t POOL_BYTES = 4 * 1024 * 1024;
// A live sound's ring: its newest blocks, block n in slot n mod 32.
inline constexpr std::uint16_t LIVE_SLOTS = 32;
inline constexpr std::size_t LIVE_BITMAP_BYTES = LIVE_SLOTS / 8;
inline constexpr std::size_t LIVE_NUMBERS_BYTES = 2 * LIVE_SLOTS;
// A live sound with no new blocks for this long has stopped.
inline constexpr std::uint64_t LIVE_TIMEOUT_MS = 2000;

struct Entry {
    std::uint64_t last_data_ms = 0; // live: when new blocks last arrived
    std::uint64_t offset = 0;       // start of the region in the pool
    Sound sound;
    std::uint32_t stamp = 0;
    std::uint32_t rate_hz = 0;
    std::uint32_t total_samples = 0; // 0 for a live sound
    std::uint32_t serial = 0;        // the store's definition counter after this one
    std::uint16_t block_size = 0;
    std::uint16_t block_count = 0;   // 32 (the ring) for a live sound
    std::uint16_t received = 0;      // blocks stored, saturating
    std::uint16_t cursor = 0;        // live: the next block to stream
    std::optional<std::uint16_t> head {}; // live: the newest block received
    std::uint16_t decoded = 0;       // stored Opus: blocks decoded and sent, from block 0
    Codec codec = Codec::Pcm;
    bool damaged = false; // a repeated block differed from the held copy
    bool sent = false;    // defined, or open as a stream, on the voice sink
    bool live = false;

    // Samples in each block of this codec and block size.
    [[nodiscard]] std::uint32_t samples_per_block() const;
    // Samples of block i: a live sound's blocks are whole; a stored sound's
    // last block may be shorter, and blocks past its end have none.
    [[nodiscard]] std::uint32_t block_samples(std::uint32_t i) const;
    // Bytes of block i.
    [[nodiscard]] std::uint32_t block_length(std::uint32_t i) const;
    // Bytes of the entry's region.
    [[nodiscard]] std::uint64_t region_bytes() const;

    friend bool operator==(const Entry&, const Entry&) = default;
};

enum class DefineKind : std::uint8_t { New, Replaced, Same, UnknownCodec, Refused, NoRoom };

struct DefineOutcome {
    DefineKind kind;
    // Replaced: the entry the newer generation removed. (NoRoom after a newer
    // generation also removed it: the copy is here too.)
    std::optional<Entry> removed {};
};

enum class BlocksKind : std::uint8_t { Added, NothingNew, UnknownSound, Malformed, Conflict };

struct BlocksOutcome {
    BlocksKind kind;
    std::uint16_t first = 0; // Added: the record's first block
    std::uint16_t count = 0; // Added: its blocks, repeats included
};

// What the store asks of its owner while it makes room.
class Owner {
public:
    virtual ~Owner() = default;
    // Whether a playback channel still names the sound: it is not evicted.
    [[nodiscard]] virtual bool in_use(Sound sound) const = 0;
    // An entry evicted for room; it has left the store.
    virtual void evicted(const Entry& entry) = 0;

protected:
    Owner() = default;
    Owner(const Owner&) = default;
    Owner& operator=(const Owner&) = default;
};

class Store {
public:
    // Allocates the pool; nothing allocates afterwards.
    Store();

    // Back to a new store's state, keeping the pool: its bytes are left as
    // they are, since a region's bitmap is cleared where it is placed and no
    // block is read before it is held.
    void clear();

    [[nodiscard]] DefineOutcome define(const record::Definition& definition, Owner& owner);
    [[nodiscard]] BlocksOutcome blocks(const record::Blocks& record);

    // Blocks 0, 1, 2 ... held without a gap; 0 for a sound not present.
    [[nodiscard]] std::uint16_t ready_blocks(Sound sound) const;
    // The earlier of `deadline_ms` and the time each live sound on the sink
    // times out.
    [[nodiscard]] std::uint64_t deadline(std::uint64_t deadline_ms) const;

    // The slot of the entry evicted next: the oldest definition that is not
    // in use; nothing when every entry is.
    [[nodiscard]] std::optional<std::size_t> victim(const Owner& owner) const;

    // The first present entry with the handle.
    [[nodiscard]] Entry* entry_of_handle(std::uint8_t handle);
    [[nodiscard]] const Entry* entry_of_handle(std::uint8_t handle) const;
    // The entry of exactly this handle and generation.
    [[nodiscard]] Entry* entry_of(Sound sound);
    [[nodiscard]] const Entry* entry_of(Sound sound) const;

    // The bytes of a stored sound's block i when held and inside the pool.
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> stored_block(const Entry& entry, std::uint32_t i) const;
    // The bytes of live block n when its slot holds exactly that block.
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> live_block(const Entry& entry, std::uint16_t n) const;

    [[nodiscard]] const std::array<std::optional<Entry>, ENTRIES>& entries() const { return m_entries; }

private:
    [[nodiscard]] std::optional<std::uint64_t> place(std::uint64_t need) const;
    [[nodiscard]] BlocksOutcome stored_blocks(Entry& entry, const record::Blocks& record);
    [[nodiscard]] BlocksOutcome live_blocks(Entry& entry, const record::Blocks& record);
    [[nodiscard]] bool held(const Entry& entry, std::uint32_t bit) const;
    void hold(const Entry& entry, std::uint32_t bit);
    [[nodiscard]] std::uint16_t live_number(const Entry& entry, std::uint16_t slot) const;

    std::array<std::optional<Entry>, ENTRIES> m_entries {};
    // Zero pages from the system: resident only as far as sounds fill it.
    brimtal_base::Zeroed<std::uint8_t> m_pool_bytes;
    std::span<std::uint8_t> m_pool;
    std::uint32_t m_serial = 0;
};

} // namespace brimtal_audio::store
