#include "brimtal_core/acq/store.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

namespace brimtal_core::acq::store {

namespace {

constexpr std::uint32_t OCCUPIED = 1u << 31;

// Index key of a non-empty slot: occupancy, magazine bits 0-2, page byte,
// sub-code.
constexpr std::uint32_t slot_key(std::uint8_t magazine, std::uint8_t page_byte, std::uint16_t subcode)
{
    return OCCUPIED | (magazine & 0x7u) << 24 | std::uint32_t {page_byte} << 16 | subcode;
}

// The key without its sub-code: every sub-page of one page shares it.
constexpr std::uint32_t page_part(std::uint32_t key) { return key >> 16; }

// A page number's list of a non-empty key.
constexpr std::size_t page_list(std::uint32_t key) { return (key >> 16) & 0x7FF; }

} // namespace

void erase(StoredPage& slot)
{
    // Rows and packets 26 are only written with their bits set: the others
    // are blank already.
    for (std::uint32_t left = slot.rows_present & ~1u; left != 0; left &= left - 1) {
        const auto r = static_cast<std::size_t>(std::countr_zero(left));
        slot.rows[r].fill(' ');
        slot.correct_parity_masks[r] = 0;
        slot.ever_correct_masks[r] = 0;
    }
    slot.rows_present &= 1u;
    for (unsigned left = slot.packet26_present; left != 0; left &= left - 1)
        slot.packet26[static_cast<std::size_t>(std::countr_zero(left))] = {};
    slot.packet26_present = 0;
    slot.editorial_links.reset();
    slot.composition_links = {};
    slot.page_enhancement = {};
    slot.page_function_28_3.reset();
    slot.raw27_present = 0;
}

const StoredPage PageStore::EMPTY_SLOT {};

PageStore::PageStore(std::span<StoredPage> slots)
    : m_slots(slots.first(std::min(slots.size(), MAX_SLOTS)))
    , m_written(m_slots.size())
{
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        index_slot(i);
}

PageStore PageStore::over_zeroed(std::span<StoredPage> storage)
{
    // The index starts as every slot empty, as zero bytes read.
    PageStore store(storage.first(0));
    store.m_slots = storage.first(std::min(storage.size(), MAX_SLOTS));
    store.m_written = 0;
    return store;
}

void PageStore::index_slot(std::size_t index)
{
    const StoredPage& s = m_slots[index];
    set_key(index, s.state == PageState::Empty ? 0 : slot_key(s.magazine, s.page_byte, s.subcode));
    m_update_us[index] = s.update_us;
}

void PageStore::set_key(std::size_t index, std::uint32_t key)
{
    const std::uint32_t old = m_keys[index];
    mark_empty(index, key == 0 && index < m_written);
    if (old == key) return;
    const auto slot = static_cast<std::uint16_t>(index);
    if (old != 0) {
        std::uint16_t* link = &m_first_of_page[page_list(old)];
        while (*link != slot)
            link = &m_next_of_page[*link];
        *link = m_next_of_page[slot];
    }
    m_keys[index] = key;
    if (key != 0) {
        m_next_of_page[slot] = std::exchange(m_first_of_page[page_list(key)], slot);
    }
}

std::optional<std::size_t> PageStore::first_with_key(std::uint32_t key) const
{
    // NO_SLOT is above every slot: the walk keeps a plain number.
    std::uint16_t first = NO_SLOT;
    for (std::uint16_t i = m_first_of_page[page_list(key)]; i != NO_SLOT; i = m_next_of_page[i])
        if (m_keys[i] == key && i < first) first = i;
    if (first == NO_SLOT) return std::nullopt;
    return first;
}

std::optional<std::size_t> PageStore::find(std::uint8_t magazine, std::uint8_t page_byte,
                                           std::uint16_t subcode) const
{
    const std::uint32_t wanted = slot_key(magazine, page_byte, subcode);
    if (subcode != ANY_SUBCODE) return first_with_key(wanted);
    return newest_slot(wanted, false);
}

std::optional<std::size_t> PageStore::newest_slot(std::uint32_t key, bool complete_only) const
{
    // On equal times the later slot.
    std::optional<std::size_t> newest;
    for (std::uint16_t i = m_first_of_page[page_list(key)]; i != NO_SLOT; i = m_next_of_page[i]) {
        if (complete_only && m_slots[i].state != PageState::Complete) continue;
        if (!newest || m_update_us[i] > m_update_us[*newest] || (m_update_us[i] == m_update_us[*newest] && i > *newest))
            newest = i;
    }
    return newest;
}

const StoredPage* PageStore::get(std::uint8_t magazine, std::uint8_t page_byte, std::uint16_t subcode) const
{
    const auto index = find(magazine, page_byte, subcode);
    return index ? &m_slots[*index] : nullptr;
}

const StoredPage* PageStore::newest_complete(std::uint8_t magazine, std::uint8_t page_byte) const
{
    const auto newest = newest_slot(slot_key(magazine, page_byte, 0), true);
    return newest ? &m_slots[*newest] : nullptr;
}

std::size_t PageStore::subcodes(std::uint8_t magazine, std::uint8_t page_byte, std::span<std::uint16_t> out) const
{
    const std::size_t capacity = out.size();
    std::size_t count = 0;
    // The smallest values, sorted, whatever order the slots come in.
    for (std::uint16_t i = m_first_of_page[page_list(slot_key(magazine, page_byte, 0))]; i != NO_SLOT;
         i = m_next_of_page[i]) {
        const std::uint16_t value = m_slots[i].subcode;
        // After every value less than or equal to it; beyond the end it is
        // not written, and a full array drops its last value.
        const std::size_t at = static_cast<std::size_t>(
            std::upper_bound(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count), value) - out.begin());
        if (at >= capacity) continue;
        const std::size_t kept = std::min(count, capacity - 1);
        std::copy_backward(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(kept),
                           out.begin() + static_cast<std::ptrdiff_t>(kept + 1));
        out[at] = value;
        count = std::min(count + 1, capacity);
    }
    return count;
}

std::optional<SlotChoice> PageStore::choose_slot(const PageIdentity& identity,
                                                 std::span<const std::optional<std::size_t>> current_slots) const
{
    const auto is_current = [&](std::size_t i) {
        return std::ranges::any_of(current_slots, [i](const std::optional<std::size_t>& c) { return c == i; });
    };
    // One pass for the three rules: the page's own slot wins at once; else
    // the first empty slot; else the oldest slot that is not current (its
    // currency checked only when it would be the oldest so far).
    // The page's own slot wins at once; else the first empty slot; else the
    // oldest slot that is not current (the earlier one on equal times).
    if (const auto own = first_with_key(slot_key(identity.magazine, identity.page_byte, identity.subcode)))
        return SlotChoice {SlotChoice::Kind::Reuse, *own};
    for (std::size_t word = 0; m_empty_written != 0 && word * 64 < m_written; ++word)
        if (m_empty[word] != 0)
            return SlotChoice {SlotChoice::Kind::Reuse, word * 64 + static_cast<std::size_t>(std::countr_zero(m_empty[word]))};
    // Slots never written are empty and the last ones.
    if (m_written < m_slots.size()) return SlotChoice {SlotChoice::Kind::Reuse, m_written};
    std::optional<std::size_t> oldest;
    for (std::size_t i = 0; i < m_written; ++i) {
        if (oldest && m_update_us[i] >= m_update_us[*oldest]) continue;
        if (!is_current(i)) oldest = i;
    }
    if (oldest) return SlotChoice {SlotChoice::Kind::Evict, *oldest};
    return std::nullopt;
}

void PageStore::reset(std::size_t index)
{
    if (index >= m_written)
        write_up_to(index);  // written empty
    else
        std::construct_at(&m_slots[index]);
    set_key(index, 0);
    m_update_us[index] = 0;
}

void PageStore::write_slots_up_to(std::size_t index)
{
    while (m_written <= index) {
        mark_empty(m_written, true);
        StoredPage& s = m_slots[m_written++];
        s.magazine = 1;  // as in an empty slot (asserted below the class)
        // The rows are one block of bytes: filled at once.
        static_assert(sizeof s.rows == STORED_ROWS * ROW_BYTES);
        std::memset(s.rows.data(), ' ', sizeof s.rows);
    }
}

void PageStore::take(std::size_t index, const PageIdentity& identity, std::uint64_t time_us)
{
    reset(index);
    StoredPage& s = m_slots[index];
    s.magazine = identity.magazine;
    s.page_byte = identity.page_byte;
    s.subcode = identity.subcode;
    s.first_reception_us = time_us;
}

void PageStore::set_state(std::size_t index, PageState state)
{
    write_up_to(index);
    m_slots[index].state = state;
    index_slot(index);
}

} // namespace brimtal_core::acq::store
