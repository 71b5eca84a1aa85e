// One page-store slot: a page or sub-page as acquisition keeps it, and the
// page store over the caller's array of slots. Written only by acquisition;
// read by composition and the decoder process.
#pragma once

#include "brimtal_core/fsm.hpp"
#include "brimtal_core/packet/decode.hpp"
#include "brimtal_core/packet/page_data.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace brimtal_core::acq::store {

inline constexpr std::size_t STORED_ROWS = 26;  // header row 0 and rows 1 to 25
inline constexpr std::size_t ROW_BYTES = 40;
inline constexpr std::size_t HEADER_TEXT_COLUMN = 8;  // row 0 columns 0-7 stay spaces
inline constexpr std::size_t PACKET26_DESIGNATIONS = 16;
inline constexpr std::size_t RAW27_DESIGNATIONS = 3;  // 27/1 to 27/3
// The engine's --store-pages limit. Slots beyond it are not used: the slot
// index below is sized for it.
inline constexpr std::size_t MAX_SLOTS = 4096;
// "Any sub-page" in a lookup.
inline constexpr std::uint16_t ANY_SUBCODE = packet::ANY_SUBCODE;

using fsm::PageState;

constexpr std::string_view page_state_name(PageState state) { return fsm::name(state); }

using StoredRow = std::array<std::uint8_t, ROW_BYTES>;

constexpr std::array<StoredRow, STORED_ROWS> blank_rows()
{
    std::array<StoredRow, STORED_ROWS> rows {};
    for (auto& row : rows)
        row.fill(' ');
    return rows;
}

// The six links of packet 27/4 or 27/5.
using CompositionLinkSet = std::array<std::optional<packet::CompositionLink>, packet::COMPOSITION_LINKS>;

struct StoredPage {
    // Identity; an empty slot holds magazine 1, page 0, sub-code 0.
    std::uint8_t magazine = 1;    // 1 to 8
    std::uint8_t page_byte = 0;
    std::uint16_t subcode = 0;
    PageState state = PageState::Empty;
    std::uint64_t first_reception_us = 0;  // when an empty slot was taken for the page
    std::uint64_t update_us = 0;           // latest header or packet stored
    std::uint32_t header_count = 0;        // saturating
    std::uint32_t parity_error_count = 0;  // saturating
    std::uint16_t control_bits = 0;        // bit n = Cn of the latest header stored
    // Rows as received, parity bits kept; row 0 holds the header text in
    // columns 8 to 39. A row never received is 40 spaces.
    std::array<StoredRow, STORED_ROWS> rows = blank_rows();
    // Per row, bit c for column c: the byte now stored has odd parity ...
    std::array<std::uint64_t, STORED_ROWS> correct_parity_masks {};
    // ... and the column has held a byte with odd parity since the slot was
    // taken or erased.
    std::array<std::uint64_t, STORED_ROWS> ever_correct_masks {};
    std::uint32_t rows_present = 0;  // bit r for row r

    // Packet 26 of each designation 0 to 15, and bit d for each one held.
    std::array<packet::triplets::PacketTriplets, PACKET26_DESIGNATIONS> packet26 {};
    std::uint16_t packet26_present = 0;
    // Packet 27/0.
    std::optional<packet::EditorialLinks27> editorial_links {};
    // Packets 27/1 to 27/3 (bytes 2 to 41), and bit d - 1 for 27/d held.
    std::array<StoredRow, RAW27_DESIGNATIONS> raw27 {};
    std::uint8_t raw27_present = 0;
    // Packets 27/4 (index 0) and 27/5 (index 1).
    std::array<std::optional<CompositionLinkSet>, 2> composition_links {};
    // Packets 28/0 (index 0) and 28/4 (index 1).
    std::array<std::optional<packet::page_data::PageEnhancement>, 2> page_enhancement {};
    // Packet 28/3: page function and coding only.
    std::optional<packet::page_data::PageFunction> page_function_28_3 {};
};

// A slot's storage may come as zero bytes straight from the system (see
// `PageStore::over_zeroed`): no destructor has to run, and zero bytes read
// as an empty slot's state.
static_assert(std::is_trivially_destructible_v<StoredPage>);
static_assert(std::is_aggregate_v<StoredPage>);
static_assert(static_cast<std::uint8_t>(PageState::Empty) == 0);

// Composition-link and page-enhancement records are held for these two
// designations each.
constexpr std::optional<std::size_t> composition_links_index(std::uint8_t designation)
{
    if (designation == 4) return 0;
    if (designation == 5) return 1;
    return std::nullopt;
}

constexpr std::optional<std::size_t> page_enhancement_index(std::uint8_t designation)
{
    if (designation == 0) return 0;
    if (designation == 4) return 1;
    return std::nullopt;
}

struct PageIdentity {
    std::uint8_t magazine = 1;  // 1 to 8
    std::uint8_t page_byte = 0;
    std::uint16_t subcode = 0;  // at most 0x3F7F

    friend constexpr bool operator==(const PageIdentity&, const PageIdentity&) = default;
};

constexpr PageIdentity identity_of(const StoredPage& slot) { return {slot.magazine, slot.page_byte, slot.subcode}; }

// C4: rows 1 to 25 and every packet 26 to 28 record go; identity, state,
// times, counts, control bits and row 0 stay.
void erase(StoredPage& slot);

// Where a page that starts goes.
struct SlotChoice {
    enum class Kind : std::uint8_t {
        Reuse,  // the page's own slot, or a free one
        Evict,  // the oldest slot that no magazine is receiving into
    };
    Kind kind;
    std::size_t slot;

    friend constexpr bool operator==(const SlotChoice&, const SlotChoice&) = default;
};

// The page store over a caller-owned array of slots (at most MAX_SLOTS are
// used). Beside the slots it keeps a compact index of each slot's identity,
// occupancy and update time, so that finding a page or the slot to evict
// does not walk the large slot records (a header at 4,096 slots would
// otherwise touch 12 MB). Every change of a slot's identity, state or update
// time goes through `take`, `reset`, `set_state` and `touch` to keep it true.
class PageStore {
public:
    // Indexes the slots as they are (call `reset` on each for a new store).
    explicit PageStore(std::span<StoredPage> slots);
    // A store of empty slots over storage that holds zero bytes, such as
    // pages fresh from the system. Nothing is written here: a slot's storage
    // is first written when the slot is taken, so a large store costs
    // neither time nor memory until pages arrive. Slots are taken lowest
    // first, so the slots never written are always the last ones.
    [[nodiscard]] static PageStore over_zeroed(std::span<StoredPage> storage);

    std::size_t size() const { return m_slots.size(); }
    // Every slot. A slot never taken may still be zero bytes: only its state
    // (Empty) is meaningful there; `slot` gives an empty slot in full.
    std::span<const StoredPage> slots() const { return m_slots; }
    // The slots written so far, the first ones: every non-empty slot is
    // among them. Walking only these leaves the storage of the others
    // untouched.
    std::span<const StoredPage> written_slots() const { return m_slots.first(m_written); }
    const StoredPage& slot(std::size_t index) const { return index < m_written ? m_slots[index] : EMPTY_SLOT; }
    // For content changes only: rows, records, counts; not the identity,
    // state or update time.
    StoredPage& slot(std::size_t index)
    {
        write_up_to(index);
        return m_slots[index];
    }

    // The non-empty slot holding the page: with ANY_SUBCODE the most
    // recently updated sub-page (the later slot on equal times), otherwise
    // the first slot with exactly that identity. None: nullptr.
    const StoredPage* get(std::uint8_t magazine, std::uint8_t page_byte, std::uint16_t subcode) const;
    std::optional<std::size_t> find(std::uint8_t magazine, std::uint8_t page_byte, std::uint16_t subcode) const;
    // The most recently updated complete sub-page of the page (the later
    // slot on equal times); nullptr when none is complete. A carousel's next
    // sub-page may be in reception while an earlier one is whole.
    const StoredPage* newest_complete(std::uint8_t magazine, std::uint8_t page_byte) const;

    // The sub-codes of every non-empty slot holding the page, ascending
    // (equal ones in slot order), cut to the smallest out.size(); returns how
    // many were written.
    std::size_t subcodes(std::uint8_t magazine, std::uint8_t page_byte, std::span<std::uint16_t> out) const;

    // The slot for a page that starts: its own slot, else the first empty
    // one, else the oldest slot that is none of `current_slots`. None when
    // every slot is some magazine's current slot.
    std::optional<SlotChoice> choose_slot(const PageIdentity& identity,
                                          std::span<const std::optional<std::size_t>> current_slots) const;

    // The slot becomes empty.
    void reset(std::size_t index);
    // An empty slot is taken for a page: reset, identity, first reception.
    void take(std::size_t index, const PageIdentity& identity, std::uint64_t time_us);
    void set_state(std::size_t index, PageState state);
    // The slot's update time.
    void touch(std::size_t index, std::uint64_t time_us)
    {
        write_up_to(index);
        m_slots[index].update_us = time_us;
        m_update_us[index] = time_us;
    }

private:
    static const StoredPage EMPTY_SLOT;
    // Magazine bits 0-2 and page byte: every sub-page of a page has one.
    static constexpr std::size_t PAGE_NUMBERS = 8 * 256;
    static constexpr std::uint16_t NO_SLOT = 0xFFFF;

    void index_slot(std::size_t index);
    // The lowest slot with the index key.
    std::optional<std::size_t> first_with_key(std::uint32_t key) const;
    // The most recently updated slot of the key's page number (complete
    // ones only, if asked), the later slot on equal times.
    std::optional<std::size_t> newest_slot(std::uint32_t key, bool complete_only) const;
    // The slot's index key becomes `key`; the page lists and the empty set
    // follow.
    void set_key(std::size_t index, std::uint32_t key);
    void mark_empty(std::size_t index, bool empty)
    {
        const std::uint64_t bit = std::uint64_t {1} << (index % 64);
        const bool was_empty = (m_empty[index / 64] & bit) != 0;
        if (empty && !was_empty) ++m_empty_written;
        if (!empty && was_empty) --m_empty_written;
        m_empty[index / 64] = empty ? m_empty[index / 64] | bit : m_empty[index / 64] & ~bit;
    }
    // Slots below `index + 1` hold slot records (empty ones where they were
    // zero bytes). Zero bytes are an empty slot already but for its
    // magazine and its rows of spaces: only those are written, so the
    // storage of what a page has not received stays untouched.
    // Inline, as every stored packet asks; the writing itself is out of
    // line, as it happens once a slot.
    void write_up_to(std::size_t index)
    {
        if (m_written <= index) write_slots_up_to(index);
    }
    void write_slots_up_to(std::size_t index);

    std::span<StoredPage> m_slots;
    // Slots from this one on are zero bytes, never written.
    std::size_t m_written = 0;
    // Per slot: 0 when empty, else OCCUPIED | magazine & 7 << 24 | page << 16
    // | sub-code.
    std::array<std::uint32_t, MAX_SLOTS> m_keys {};
    std::array<std::uint64_t, MAX_SLOTS> m_update_us {};
    // The non-empty slots of each page number, as lists through
    // `m_next_of_page` (in no particular order): finding a page or its slot
    // walks its own sub-pages only.
    std::array<std::uint16_t, PAGE_NUMBERS> m_first_of_page = [] {
        std::array<std::uint16_t, PAGE_NUMBERS> heads {};
        heads.fill(NO_SLOT);
        return heads;
    }();
    std::array<std::uint16_t, MAX_SLOTS> m_next_of_page {};
    // Bit i: slot i is written and empty.
    std::array<std::uint64_t, MAX_SLOTS / 64> m_empty {};
    // How many bits of `m_empty` are set: while none is, a page that starts
    // takes a fresh slot without a look through them.
    std::size_t m_empty_written = 0;
};

// What `PageStore::write_up_to` writes over zero bytes makes an empty slot.
static_assert(StoredPage {}.magazine == 1 && StoredPage {}.rows == blank_rows());

} // namespace brimtal_core::acq::store
