// The enhancement store: object pages, DRCS pages, magazine organisation
// tables and other enhancement data pages, kept as entries whose packets
// live in a shared pool of records. Entries and pool are caller-owned
// arrays; the store never allocates.
#pragma once

#include "brimtal_core/acq/store.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_core::acq::enhancement {

// Index k (0 to 24) is row k + 1; index 25 + d (25 to 40) is packet 26
// with designation d.
inline constexpr std::size_t ENTRY_PACKETS = 41;
inline constexpr std::size_t FIRST_PACKET26_INDEX = 25;
inline constexpr std::uint16_t NO_RECORD = 0xFFFF;  // a packet index naming no record
inline constexpr std::uint16_t FREE = 0xFFFF;       // a pool record's owner when free
inline constexpr std::size_t PACKET_BYTES = 40;     // bytes 2 to 41 of the packet
// Entry and pool indexes are 16-bit; 0xFFFF means none.
inline constexpr std::size_t MAX_ENTRIES = 0xFFFF;
inline constexpr std::size_t MAX_RECORDS = 0xFFFF;

constexpr std::array<std::uint16_t, ENTRY_PACKETS> no_records()
{
    std::array<std::uint16_t, ENTRY_PACKETS> indexes {};
    indexes.fill(NO_RECORD);
    return indexes;
}

struct EnhancementEntry {
    std::uint64_t packets_present = 0;  // bit k for packet index k
    std::uint64_t update_us = 0;        // latest claim or stored packet
    std::uint32_t change_count = 0;     // new or changed packets and content changes
    std::uint16_t subcode = 0;          // from the latest claim
    std::uint16_t control_bits = 0;     // from the latest claim
    std::array<std::uint16_t, ENTRY_PACKETS> packet_records = no_records();
    // Key.
    std::uint8_t magazine = 1;
    std::uint8_t page_byte = 0;
    std::uint8_t subcode_nibble = 0;  // sub-code bits 0-3
    // From the page's packet 28/0 or 28/3.
    bool page_function_known = false;
    std::uint8_t page_function = 0;
    std::uint8_t page_coding = 0;
    bool valid = false;
};

// One pool record: a packet's data bytes and the entry that owns it.
struct EnhancementPacket {
    std::array<std::uint8_t, PACKET_BYTES> bytes {};
    std::uint16_t owner = FREE;
};

// Key of `get`: magazine in bits 0-7, page byte in 8-15, sub-code nibble in
// 16-19.
constexpr std::uint32_t entry_key(std::uint8_t magazine, std::uint8_t page_byte, std::uint8_t subcode_nibble)
{
    return std::uint32_t {magazine} | std::uint32_t {page_byte} << 8 | (subcode_nibble & 0xFu) << 16;
}

constexpr std::uint32_t entry_key(const EnhancementEntry& e)
{
    return entry_key(e.magazine, e.page_byte, e.subcode_nibble);
}

enum class StoreResult : std::uint8_t { Unchanged, Changed, Failed };

// A valid entry and the pool its packets live in.
struct EntryView {
    const EnhancementEntry* entry;
    std::span<const EnhancementPacket> pool;

    // Packet index k's 40 bytes, if the entry holds that packet.
    std::optional<std::span<const std::uint8_t, PACKET_BYTES>> packet(std::size_t k) const;
};

// Entries that must not be evicted: the current entries of the magazines.
using ProtectedEntries = std::span<const std::optional<std::size_t>>;

class EnhancementStore {
public:
    // Resets every entry and frees every record. Arrays beyond 65,535
    // elements are cut there: the indexes are 16-bit.
    EnhancementStore(std::span<EnhancementEntry> entries, std::span<EnhancementPacket> pool);

    // Whether the store can collect anything at all.
    bool usable() const { return !m_entries.empty() && !m_pool.empty(); }

    std::span<const EnhancementEntry> entries() const { return m_entries; }
    std::span<const EnhancementPacket> pool() const { return m_pool; }
    std::size_t next_free_hint() const { return m_next_free; }

    // The first valid entry with the key.
    std::optional<EntryView> get(std::uint32_t key) const;
    std::optional<std::size_t> find(std::uint32_t key) const;
    // Whether a valid entry holds the page under any sub-code nibble.
    bool holds_page(std::uint8_t magazine, std::uint8_t page_byte) const;

    // An entry for the page: its own, else a free one, else the oldest
    // unprotected one evicted. Takes the control bits and the time; C4
    // empties it.
    std::optional<std::size_t> claim(const store::PageIdentity& identity, std::uint16_t control_bits,
                                     std::uint64_t time_us, ProtectedEntries protected_entries);

    // Stores a packet's 40 bytes at packet index `packet_index` of the entry,
    // evicting unprotected entries while no record is free.
    StoreResult store_packet(std::size_t entry, std::size_t packet_index, std::span<const std::uint8_t, PACKET_BYTES> bytes,
                             std::uint64_t time_us, ProtectedEntries protected_entries);

    // Acquisition turns a page into an enhancement page by its page function.
    EnhancementEntry& entry(std::size_t index) { return m_entries[index]; }

private:
    void free_records(EnhancementEntry& e);
    void reset(EnhancementEntry& e);
    // The oldest valid entry that is neither protected nor `spared`, evicted.
    std::optional<std::size_t> evict_oldest(ProtectedEntries protected_entries, std::optional<std::size_t> spared);
    std::optional<std::size_t> take_free_record();

    // Page numbers: magazine bits 0-2 and page byte.
    static constexpr std::size_t PAGE_NUMBERS = 8 * 256;
    static constexpr std::size_t page_number(std::uint8_t magazine, std::uint8_t page_byte)
    {
        return (magazine & 0x7u) << 8 | page_byte;
    }

    std::span<EnhancementEntry> m_entries;
    std::span<EnhancementPacket> m_pool;
    std::size_t m_next_free = 0;
    // Per page number, its valid entries (one per sub-code nibble, so at
    // most 16): every header asks `holds_page`, which would otherwise walk
    // every entry.
    std::array<std::uint8_t, PAGE_NUMBERS> m_valid_entries_of_page {};
};

} // namespace brimtal_core::acq::enhancement
