/*
 * Keeps the packets of enhancement pages as entries that name records in a shared pool, and evicts
 * the unprotected page updated longest ago when entries or records run out. A reception first
 * claims an entry for its page, then stores packets under the index it got; readers look a page up
 * by key and see its packets through a view. Three things must change together: the record indexes
 * in an entry, the owner of each pool record, and the count of valid entries per page number.
 */
#include "brimtal_core/acq/enhancement.hpp"

#include "brimtal_core/packet/decode.hpp"

#include <algorithm>

namespace brimtal_core::acq::enhancement {

namespace {

bool is_protected(ProtectedEntries protected_entries, std::size_t index)
{
    // An empty optional equals no index, so a magazine without a current entry protects nothing.
    return std::ranges::any_of(protected_entries, [index](const std::optional<std::size_t>& p) { return p == index; });
}

constexpr std::uint16_t subcode_group(std::uint16_t subcode) { return (subcode >> 4) & 0x7; }  // bits 4-6

} // namespace

std::optional<std::span<const std::uint8_t, PACKET_BYTES>> EntryView::packet(std::size_t k) const
{
    // The range test comes first because it also keeps the shift below 64 bits.
    if (k >= ENTRY_PACKETS || (entry->packets_present >> k & 1) == 0) return std::nullopt;
    const std::uint16_t record = entry->packet_records[k];
    if (record >= pool.size()) return std::nullopt;
    return std::span<const std::uint8_t, PACKET_BYTES>(pool[record].bytes);
}

EnhancementStore::EnhancementStore(std::span<EnhancementEntry> entries, std::span<EnhancementPacket> pool)
    : m_entries(entries.first(std::min(entries.size(), MAX_ENTRIES)))
    , m_pool(pool.first(std::min(pool.size(), MAX_RECORDS)))
{
    // Assigned directly: reset() would lower a page count that is still zero if the caller's array
    // arrived with entries marked valid.
    for (auto& e : m_entries)
        e = EnhancementEntry {};
    for (auto& record : m_pool)
        record.owner = FREE;
}

std::optional<std::size_t> EnhancementStore::find(std::uint32_t key) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].valid && entry_key(m_entries[i]) == key) return i;
    return std::nullopt;
}

std::optional<EntryView> EnhancementStore::get(std::uint32_t key) const
{
    const auto index = find(key);
    if (!index) return std::nullopt;
    return EntryView {&m_entries[*index], m_pool};
}

bool EnhancementStore::holds_page(std::uint8_t magazine, std::uint8_t page_byte) const
{
    return m_valid_entries_of_page[page_number(magazine, page_byte)] != 0;
}

void EnhancementStore::free_records(EnhancementEntry& e)
{
    for (std::uint16_t& record : e.packet_records) {
        // NO_RECORD fails this test, since the pool holds at most 0xFFFF records and its last
        // index is 0xFFFE.
        if (record < m_pool.size()) m_pool[record].owner = FREE;
        record = NO_RECORD;
    }
    e.packets_present = 0;
}

void EnhancementStore::reset(EnhancementEntry& e)
{
    // The count and the records are found through the entry's own fields, so both are released
    // before those are overwritten.
    if (e.valid) --m_valid_entries_of_page[page_number(e.magazine, e.page_byte)];
    free_records(e);
    e = EnhancementEntry {};
}

std::optional<std::size_t> EnhancementStore::evict_oldest(ProtectedEntries protected_entries,
                                                          std::optional<std::size_t> spared)
{
    std::optional<std::size_t> oldest;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const EnhancementEntry& e = m_entries[i];
        if (!e.valid || i == spared || is_protected(protected_entries, i)) continue;
        if (!oldest || e.update_us < m_entries[*oldest].update_us) oldest = i;
    }
    if (oldest) reset(m_entries[*oldest]);
    return oldest;
}

std::optional<std::size_t> EnhancementStore::claim(const store::PageIdentity& identity, std::uint16_t control_bits,
                                                   std::uint64_t time_us, ProtectedEntries protected_entries)
{
    const std::uint8_t nibble = identity.subcode & 0xF;
    std::optional<std::size_t> index = find(entry_key(identity.magazine, identity.page_byte, nibble));
    if (!index) {
        const auto free = std::ranges::find_if(m_entries, [](const EnhancementEntry& e) { return !e.valid; });
        if (free != m_entries.end()) {
            index = static_cast<std::size_t>(free - m_entries.begin());
            reset(*free);
        } else {
            index = evict_oldest(protected_entries, std::nullopt);
        }
        if (!index) return std::nullopt;
        EnhancementEntry& taken = m_entries[*index];
        taken.magazine = identity.magazine;
        taken.page_byte = identity.page_byte;
        taken.subcode_nibble = nibble;
        // Set here so that the group comparison below finds no change for a new entry.
        taken.subcode = identity.subcode;
        taken.valid = true;
        ++m_valid_entries_of_page[page_number(taken.magazine, taken.page_byte)];
    }

    EnhancementEntry& e = m_entries[*index];
    if (control_bits & packet::control::ERASE_PAGE) {
        free_records(e);
        e.page_function_known = false;
        ++e.change_count;
    }
    // The key holds only the lowest sub-code digit, so 0x0012 and 0x0022 share an entry; their
    // groups 1 and 2 differ, which counts as a content change.
    if (subcode_group(identity.subcode) != subcode_group(e.subcode)) ++e.change_count;
    e.subcode = identity.subcode;
    e.control_bits = control_bits;
    e.update_us = time_us;
    return index;
}

std::optional<std::size_t> EnhancementStore::take_free_record()
{
    const std::size_t n = m_pool.size();
    if (n == 0) return std::nullopt;
    // The search wraps round from the hint: with four records, hint 3 and record 3 owned, it tries
    // 0 next and, if that is free, leaves the hint at 1. The record stays free until the caller
    // sets its owner.
    for (std::size_t step = 0; step < n; ++step) {
        const std::size_t i = (m_next_free + step) % n;
        if (m_pool[i].owner != FREE) continue;
        m_next_free = (i + 1) % n;
        return i;
    }
    return std::nullopt;
}

StoreResult EnhancementStore::store_packet(std::size_t entry, std::size_t packet_index,
                                           std::span<const std::uint8_t, PACKET_BYTES> bytes, std::uint64_t time_us,
                                           ProtectedEntries protected_entries)
{
    if (entry >= m_entries.size() || packet_index >= ENTRY_PACKETS) return StoreResult::Failed;
    EnhancementEntry& e = m_entries[entry];

    bool changed = false;
    std::uint16_t record = e.packet_records[packet_index];
    if (record == NO_RECORD) {
        std::optional<std::size_t> found = take_free_record();
        // The entry being filled is never evicted for its own packet.
        while (!found) {
            // An evicted entry may have held no records, so this repeats; on failure every other
            // unprotected entry is already gone.
            if (!evict_oldest(protected_entries, entry)) return StoreResult::Failed;
            found = take_free_record();
        }
        record = static_cast<std::uint16_t>(*found);
        changed = true;
    } else if (record >= m_pool.size()) {
        return StoreResult::Failed;
    } else {
        // Compared before the copy below; a repeat with equal bytes refreshes the time but not the
        // change count.
        changed = !std::ranges::equal(m_pool[record].bytes, bytes);
    }

    EnhancementPacket& r = m_pool[record];
    r.owner = static_cast<std::uint16_t>(entry);
    std::ranges::copy(bytes, r.bytes.begin());
    e.packet_records[packet_index] = record;
    e.packets_present |= std::uint64_t {1} << packet_index;
    e.update_us = time_us;
    if (changed) ++e.change_count;
    return changed ? StoreResult::Changed : StoreResult::Unchanged;
}

} // namespace brimtal_core::acq::enhancement
