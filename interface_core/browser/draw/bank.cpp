/*
 * Scans a range of a channel's slots upward and makes an entry of each one with a title until the
 * bank is full, deriving the page from the slot number: slot 257 gives 0x100 + 0x200 + 0x50 + 7,
 * page 0x357.
 */
#include "interface_core/browser/draw/bank.hpp"

#include <algorithm>

namespace interface_core::browser::draw {

BankEntries bank_entries(const interface_types::channel::Channel& channel, std::span<const Stamp> updates,
    std::size_t first_slot, std::size_t end_slot)
{
    BankEntries entries;
    // The smallest bound keeps the index inside the slot list; a first_slot at or past it gives no
    // entries.
    const std::size_t end
        = std::min({ end_slot, channel.slots.size(), interface_types::channel::PAGE_COUNT });
    for (std::size_t slot = first_slot; slot < end && entries.count < BANK_PAGES; ++slot) {
        const interface_types::channel::PageSlot& held = channel.slots[slot];
        if (!held.title) continue;
        BankEntry& entry = entries.held[entries.count++];
        entry = BankEntry {};
        const auto stamp = std::ranges::find(updates, slot, &Stamp::slot);
        if (stamp != updates.end()) {
            entry.updated = true;
            entry.updated_ms = stamp->time_ms;
        }
        entry.title = *held.title;
        entry.channel = channel.number;
        // Slot 0 is page 0x100, slot 799 page 0x899.
        entry.page = static_cast<std::uint16_t>(
            0x100 + (slot / 100) * 0x100 + ((slot % 100) / 10) * 0x10 + slot % 10);
    }
    return entries;
}

} // namespace interface_core::browser::draw
