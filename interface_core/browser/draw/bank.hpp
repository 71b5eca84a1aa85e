// The pages of one magazine bank as the wall draws them: one entry per
// listed page, in ascending page order, with its last update time.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/canvas.hpp"
#include "interface_types/channel.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace interface_core::browser::draw {

struct BankEntry {
    bool updated = false;
    std::uint64_t updated_ms = 0; // meaningful when `updated` is set
    std::string_view title;       // borrowed from the channel's page slot
    std::uint32_t channel = 0;
    std::uint16_t page = 0; // 0xMTU

    [[nodiscard]] canvas::PageKey key() const { return { channel, page }; }
    [[nodiscard]] std::optional<std::uint64_t> update_time() const
    {
        return updated ? std::optional<std::uint64_t> { updated_ms } : std::nullopt;
    }
};

// A bank holds at most this many pages.
inline constexpr std::size_t BANK_PAGES = 100;

// The entries of a range of slots, held in place so that building them every
// frame allocates nothing. A range wider than a bank keeps its first 100
// listed pages.
struct BankEntries {
    std::array<BankEntry, BANK_PAGES> held;
    std::size_t count = 0;

    [[nodiscard]] std::span<const BankEntry> list() const { return { held.data(), count }; }
};

// The listed pages of the slots first_slot .. end_slot - 1: slots past the
// channel's slot list or above 799 and empty slots are skipped. The update
// time is the first of `updates` for the slot. The titles borrow from the
// channel, which must outlive the entries.
[[nodiscard]] BankEntries bank_entries(const interface_types::channel::Channel& channel,
    std::span<const Stamp> updates, std::size_t first_slot, std::size_t end_slot);

} // namespace interface_core::browser::draw
