// Decoder::push: one received packet becomes steps of the magazine and slot
// machines and changes of the page and enhancement stores.
#include "brimtal_core/acq/reception.hpp"

#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_core/acq/steps.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/magazine_table.hpp"
#include "brimtal_core/saturating.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brimtal_core::acq {

namespace reception {

namespace {

// Per byte value: whether it has odd parity.
constexpr std::array<std::uint8_t, 256> make_odd_parity_table()
{
    std::array<std::uint8_t, 256> table {};
    for (unsigned b = 0; b < 256; ++b)
        table[b] = ecc::odd_parity(b) ? 1 : 0;
    return table;
}

constexpr std::array<std::uint8_t, 256> ODD_PARITY = make_odd_parity_table();

// Bit i: byte i of the eight has odd parity. Each byte's bits are folded
// into its bit 0 (what the shifts carry in from the next byte stays above
// it), then the eight bits 0 are gathered by one multiplication.
std::uint8_t odd_parity_bits(std::span<const std::uint8_t, 8> eight)
{
    std::uint64_t x = 0;
    std::memcpy(&x, eight.data(), sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = std::byteswap(x);
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return static_cast<std::uint8_t>(((x & 0x0101010101010101ULL) * 0x0102040810204080ULL) >> 56);
}

// Bit c: byte c of the bytes has odd parity, eight bytes at a time: what
// a machine without SSE2 does.
template <std::size_t N> std::uint64_t odd_parity_by_eights(std::span<const std::uint8_t, N> bytes)
{
    static_assert(N % 8 == 0 && N <= 64);
    std::uint64_t odd = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 8)
        odd |= std::uint64_t {odd_parity_bits(bytes.subspan(i).template first<8>())} << i;
    return odd;
}

#if defined(__SSE2__)
// Bit i: byte i of the sixteen lanes has odd parity. Folded as above: a
// 16-bit shift carries bits of the next byte only above bit 0. Bit 0 then
// goes to bit 7, which the byte mask gathers.
[[gnu::always_inline]] inline std::uint64_t odd_parity_lanes(__m128i x)
{
    x = _mm_xor_si128(x, _mm_srli_epi16(x, 4));
    x = _mm_xor_si128(x, _mm_srli_epi16(x, 2));
    x = _mm_xor_si128(x, _mm_srli_epi16(x, 1));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(x, 7)));
}

// The sixteen bytes at `at`.
[[gnu::always_inline]] inline std::uint64_t odd_parity_16(const std::uint8_t* at)
{
    return odd_parity_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// The eight bytes at `at` (the upper eight lanes are zero, even parity).
[[gnu::always_inline]] inline std::uint64_t odd_parity_8(const std::uint8_t* at)
{
    return odd_parity_lanes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}
#endif

// Bit c: byte c of a whole row has odd parity.
[[gnu::always_inline]] inline std::uint64_t odd_parity_mask(std::span<const std::uint8_t, store::ROW_BYTES> bytes)
{
#if defined(__SSE2__)
    // Read as 16, 16 and 8 bytes, the pieces the readers store a packet in
    // (see `t42::copy_as_read`): each read then comes from one store.
    static_assert(store::ROW_BYTES == 40);
    return odd_parity_16(bytes.data()) | odd_parity_16(bytes.data() + 16) << 16 | odd_parity_8(bytes.data() + 32) << 32;
#else
    return odd_parity_by_eights(bytes);
#endif
}

// Bit c: byte c of a header's text has odd parity.
[[gnu::always_inline]] inline std::uint64_t odd_parity_mask(
    std::span<const std::uint8_t, packet::HEADER_TEXT_BYTES> bytes)
{
#if defined(__SSE2__)
    static_assert(packet::HEADER_TEXT_BYTES == 32);
    return odd_parity_16(bytes.data()) | odd_parity_16(bytes.data() + 16) << 16;
#else
    return odd_parity_by_eights(bytes);
#endif
}

// Bit i: byte i of the first `count` (at most 40) has odd parity.
std::uint64_t odd_parity_mask(std::span<const std::uint8_t> bytes, std::size_t count)
{
    if (count == store::ROW_BYTES) return odd_parity_mask(bytes.first<store::ROW_BYTES>());
    std::uint64_t odd = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        odd |= std::uint64_t {odd_parity_bits(bytes.subspan(i).template first<8>())} << i;
    for (; i < count; ++i)
        odd |= std::uint64_t {ODD_PARITY[bytes[i]]} << i;
    return odd;
}

// The row store rule for the columns of `given`, from `start_column`, of
// which those of `odd` hold bytes with odd parity.
[[gnu::always_inline]] inline std::uint32_t store_columns(store::StoredPage& slot, std::size_t row,
                                                          std::size_t start_column,
                                                          std::span<const std::uint8_t> bytes, std::size_t count,
                                                          std::uint64_t given, std::uint64_t odd,
                                                          std::uint8_t parity_mode)
{
    auto& stored = slot.rows[row];
    auto& correct = slot.correct_parity_masks[row];
    auto& ever_correct = slot.ever_correct_masks[row];
    const std::uint64_t even = given & ~odd;
    // A byte with even parity replaces a stored one only where the column has
    // never held a byte with odd parity, or in the parity mode that keeps
    // every byte.
    const std::uint64_t even_kept = parity_mode != 0 ? even : even & ~ever_correct;
    const std::uint64_t written = odd | even_kept;
    if (written == given) {
        std::memcpy(stored.data() + start_column, bytes.data(), count);  // a whole row: inline moves
    } else {
        for (std::uint64_t left = written; left != 0; left &= left - 1) {
            const auto column = static_cast<std::size_t>(std::countr_zero(left));
            stored[column] = bytes[column - start_column];
        }
    }
    correct = (correct | odd) & ~even_kept;
    ever_correct |= odd;
    slot.rows_present |= std::uint32_t {1} << row;
    return even == 0 ? 0 : static_cast<std::uint32_t>(std::popcount(even));
}

// A whole row from column 0. Inlined into the display-row path, which
// takes most of a stream's packets: the call alone would cost a tenth of it.
[[gnu::always_inline]] inline std::uint32_t store_display_row(store::StoredPage& slot, std::size_t row,
                                                              std::span<const std::uint8_t, store::ROW_BYTES> bytes,
                                                              std::uint8_t parity_mode)
{
    constexpr std::uint64_t EVERY_COLUMN = (std::uint64_t {1} << store::ROW_BYTES) - 1;
    return store_columns(slot, row, 0, bytes, store::ROW_BYTES, EVERY_COLUMN, odd_parity_mask(bytes), parity_mode);
}

// A header's text, in row 0 from its column 8 (columns 0 to 7 stay
// spaces): once a page.
std::uint32_t store_header_text(store::StoredPage& slot, std::span<const std::uint8_t, packet::HEADER_TEXT_BYTES> text,
                                std::uint8_t parity_mode)
{
    static_assert(store::HEADER_TEXT_COLUMN + packet::HEADER_TEXT_BYTES == store::ROW_BYTES);
    constexpr std::uint64_t TEXT_COLUMNS = ((std::uint64_t {1} << packet::HEADER_TEXT_BYTES) - 1)
                                        << store::HEADER_TEXT_COLUMN;
    return store_columns(slot, 0, store::HEADER_TEXT_COLUMN, text, packet::HEADER_TEXT_BYTES, TEXT_COLUMNS,
                         odd_parity_mask(text) << store::HEADER_TEXT_COLUMN, parity_mode);
}

} // namespace

std::uint32_t store_row(store::StoredPage& slot, std::size_t row, std::size_t start_column,
                        std::span<const std::uint8_t> bytes, std::uint8_t parity_mode)
{
    const std::size_t count = start_column < store::ROW_BYTES ? std::min(bytes.size(), store::ROW_BYTES - start_column) : 0;
    // Bit c for column c: the bytes given, and those of them with odd parity.
    const std::uint64_t odd = odd_parity_mask(bytes, count) << start_column;
    const std::uint64_t given = count == 0 ? 0 : ((std::uint64_t {1} << count) - 1) << start_column;
    return store_columns(slot, row, start_column, bytes, count, given, odd, parity_mode);
}

std::uint32_t store_whole_row(store::StoredPage& slot, std::size_t row,
                              std::span<const std::uint8_t, store::ROW_BYTES> bytes, std::uint8_t parity_mode)
{
    return store_display_row(slot, row, bytes, parity_mode);
}

} // namespace reception

namespace {

using fsm::MagazineAction;
using fsm::MagazineEvent;
using fsm::MagazineState;
using steps::MagazineInput;

// Rows 19, 20, 22 and 23 of a magazine organisation table carry object-page
// links.
inline constexpr std::uint8_t MAGAZINE_ORGANISATION_TABLE = packet::magazine_table::MOT_PAGE;
inline constexpr std::uint8_t TIME_FILLING_PAGE = 0xFF;
using saturating::add;

constexpr bool is_decimal_page(std::uint8_t page_byte) { return (page_byte >> 4) <= 9 && (page_byte & 0xF) <= 9; }

constexpr bool has(std::uint16_t control_bits, std::uint16_t bit) { return (control_bits & bit) != 0; }

using packet::data_bytes;

// ---- Headers ------------------------------------------------------------------

void classify(Decoder& d, const packet::Header& h)
{
    if (!h.page) {
        d.latest_storable = false;
        d.latest_enhancement = false;
        return;
    }
    const std::uint8_t page = *h.page;
    d.latest_enhancement = d.enhancements.usable()
        && (page == MAGAZINE_ORGANISATION_TABLE || d.enhancements.holds_page(h.magazine, page)
            || d.is_known_enhancement_page(h.magazine, page));
    d.latest_storable = (d.settings.level >= level::LEVEL_2_5 && !d.latest_enhancement) || is_decimal_page(page)
        || d.settings.store_all_pages;
}

// The event a header gives a magazine machine: its own, or another one.
MagazineInput header_event(const Decoder& d, const packet::Header& h, bool own_magazine)
{
    const bool missing = !h.page || !h.subcode || !h.control_bits;
    if (missing || *h.page == TIME_FILLING_PAGE) {
        if (own_magazine) return {missing ? MagazineEvent::BadHeader : MagazineEvent::TimeFillingHeader};
        if (!d.serial) return {MagazineEvent::UnrelatedHeader};
        return {h.page == TIME_FILLING_PAGE ? MagazineEvent::TimeFillingHeader
                                            : MagazineEvent::HeaderOfOtherMagazineSerial};
    }
    if (!own_magazine) return {d.serial ? MagazineEvent::HeaderOfOtherMagazineSerial : MagazineEvent::UnrelatedHeader};
    if (!d.latest_storable && !d.latest_enhancement) return {MagazineEvent::NonStorableHeader};
    return {MagazineEvent::StorableHeader, {h.magazine, *h.page, *h.subcode},
            has(*h.control_bits, packet::control::ERASE_PAGE)};
}

void store_header_in_slot(Decoder& d, MagazineRecord& m, const packet::Header& h, std::uint64_t time_us,
                          EventSink on_event)
{
    store::StoredPage& s = d.pages.slot(*m.current_slot);
    s.control_bits = *h.control_bits;
    s.header_count = add(s.header_count, 1u);
    d.pages.touch(*m.current_slot, time_us);
    const auto rejected = reception::store_header_text(s, h.text, d.settings.parity_mode);
    s.parity_error_count = add(s.parity_error_count, rejected);
    if (has(*h.control_bits, packet::control::UPDATE_INDICATOR))
        on_event(UpdateIndicator {m.identity});
}

void refresh_rolling_header(Decoder& d, const packet::Header& h)
{
    std::copy(h.text.begin() + ROLLING_TEXT_BYTES, h.text.end(), d.rolling_header.begin() + ROLLING_TEXT_BYTES);
    if (!has(*h.control_bits, packet::control::INTERRUPTED_SEQUENCE) && d.settings.rolling_clock)
        std::copy(h.text.begin(), h.text.begin() + ROLLING_TEXT_BYTES, d.rolling_header.begin());
}

void acquire_header(Decoder& d, const packet::Header& h, std::uint64_t time_us, EventSink on_event)
{
    const std::size_t own = magazine_record(h.magazine);
    if (h.control_bits) d.serial = has(*h.control_bits, packet::control::MAGAZINE_SERIAL);

    classify(d, h);
    if (h.control_bits) d.magazines[own].last_control_bits = *h.control_bits;

    for (std::size_t r = 0; r < MAGAZINES; ++r) {
        const MagazineInput input = header_event(d, h, r == own);
        // Most of the eight steps change nothing and do nothing: not taken.
        const MagazineState state = d.magazines[r].state;
        if (!d.settings.trace
            && fsm::magazine_transition(state, input.event) == fsm::MagazineTransition {state, MagazineAction::None})
            continue;
        (void)steps::magazine_step(d, r, input, time_us, on_event);
    }

    MagazineRecord& m = d.magazines[own];
    m.last_packet_us = time_us;
    d.serial_copy = d.serial;
    d.serial_magazine = h.magazine;

    if (h.control_bits && m.state == MagazineState::Receiving && m.current_slot)
        store_header_in_slot(d, m, h, time_us, on_event);
    if (h.control_bits && h.subcode && h.page) refresh_rolling_header(d, h);

    on_event(HeaderSeen {h.page.has_value(), h.page.value_or(0), h.magazine});
}

// ---- Packets of a page -----------------------------------------------------------

// What `route` gives for a packet that is not stored. (Not an optional: the
// route of every packet is hot, and an optional comes back through memory.)
inline constexpr std::size_t NOT_STORED = MAGAZINES;

// Gives the packet to the magazine it belongs to: the magazine of the latest
// header in serial mode, its own in parallel mode. The record of that
// magazine when its machine says "store row", else NOT_STORED.
[[gnu::always_inline]] inline std::size_t route(Decoder& d, std::uint8_t packet_magazine, std::uint64_t time_us,
                                                EventSink on_event)
{
    const bool serial_mode = d.serial && d.serial_copy;
    const std::size_t record = magazine_record(serial_mode ? d.serial_magazine : packet_magazine);
    const MagazineEvent event = !serial_mode || packet_magazine == d.serial_magazine
        ? MagazineEvent::Row
        : MagazineEvent::RowOfOtherMagazineSerial;
    // A row of the page being received leaves the machine as it is and
    // stores: the whole step is only taken for anything else, or to trace.
    const MagazineState state = d.magazines[record].state;
    if (!d.settings.trace
        && fsm::magazine_transition(state, event) == fsm::MagazineTransition {state, MagazineAction::StoreRow})
        return record;
    if (steps::magazine_step(d, record, {event}, time_us, on_event) != MagazineAction::StoreRow) return NOT_STORED;
    return record;
}

[[gnu::always_inline]] inline store::StoredPage* current_slot(Decoder& d, std::size_t record)
{
    const auto slot = d.magazines[record].current_slot;
    return slot ? &d.pages.slot(*slot) : nullptr;
}

// Magazine organisation tables teach which pages carry objects.
void learn_object_pages(Decoder& d, std::span<const std::uint8_t, packet::ROW_BYTES> bytes)
{
    for (std::size_t k = 0; k < packet::magazine_table::LINKS_PER_PACKET; ++k) {
        const auto link = packet::magazine_table::mot_object_link(bytes, k);
        if (link && link->page != TIME_FILLING_PAGE) d.add_known_enhancement_page(link->magazine, link->page);
    }
}

constexpr bool carries_object_links(std::size_t packet_index)
{
    const std::size_t row = packet_index + 1;  // indexes 0-24 are rows 1-25
    return row == 19 || row == 20 || row == 22 || row == 23;
}

// Stores the packet at `packet_index` of enhancement entry `entry`.
void store_in_entry_of(Decoder& d, std::size_t entry, std::size_t packet_index,
                       std::span<const std::uint8_t, packet::ROW_BYTES> bytes, std::uint64_t time_us)
{
    const auto protected_entries = steps::current_entries(d);
    if (d.enhancements.store_packet(entry, packet_index, bytes, time_us, protected_entries)
        == enhancement::StoreResult::Failed)
        return;
    const enhancement::EnhancementEntry& e = d.enhancements.entries()[entry];
    if (e.page_byte == MAGAZINE_ORGANISATION_TABLE && e.subcode_nibble == 0 && carries_object_links(packet_index))
        learn_object_pages(d, bytes);
}

// The packet also goes into the routed magazine's enhancement entry, if it
// has one (most pages have none).
[[gnu::always_inline]] inline void store_in_entry(Decoder& d, std::size_t record, std::size_t packet_index,
                                                  std::span<const std::uint8_t, packet::ROW_BYTES> bytes,
                                                  std::uint64_t time_us)
{
    if (const auto entry = d.magazines[record].current_entry)
        store_in_entry_of(d, *entry, packet_index, bytes, time_us);
}

// After a packet went into the routed magazine's page: times and the slot
// event "row stored".
[[gnu::always_inline]] inline void packet_stored(Decoder& d, std::size_t record, std::uint8_t row_number,
                                                 std::uint64_t time_us, EventSink on_event)
{
    MagazineRecord& m = d.magazines[record];
    m.last_packet_us = time_us;
    if (!m.current_slot) return;
    d.pages.touch(*m.current_slot, time_us);
    // The slot's usual step keeps its state and at most reports the update:
    // taken here, without the general step.
    const store::StoredPage& s = std::as_const(d.pages).slot(*m.current_slot);
    const auto [next, action] = fsm::page_transition(s.state, fsm::PageEvent::RowStored);
    if (next == s.state && !d.settings.trace) {
        if (action == fsm::PageAction::RaisePageUpdated) on_event(PageUpdated {store::identity_of(s), row_number});
        if (action == fsm::PageAction::RaisePageUpdated || action == fsm::PageAction::None) return;
    }
    steps::slot_step(d, *m.current_slot, fsm::PageEvent::RowStored, row_number, time_us, on_event);
}

[[gnu::always_inline]] inline void acquire_row(Decoder& d, std::uint8_t magazine, std::uint8_t row,
                                               std::span<const std::uint8_t, packet::ROW_BYTES> bytes,
                                               std::uint64_t time_us, EventSink on_event)
{
    const auto record = route(d, magazine, time_us, on_event);
    if (record == NOT_STORED) return;
    if (store::StoredPage* s = current_slot(d, record)) {
        const auto rejected = reception::store_display_row(*s, row, bytes, d.settings.parity_mode);
        s->parity_error_count = add(s->parity_error_count, rejected);
    }
    store_in_entry(d, record, row - 1u, bytes, time_us);
    packet_stored(d, record, row, time_us, on_event);
}

// The usual display row, taken without the general steps: the magazine it
// is routed to (its own) is receiving a page into a slot, with no
// enhancement entry, and the slot keeps its state. Gives false, having done
// nothing, for any other row. (Kept apart from `acquire_row`, which does the
// same for such a row, so that the path most packets take holds little.)
[[gnu::always_inline]] inline bool acquire_usual_row(Decoder& d, std::uint8_t magazine, std::uint8_t row,
                                                     std::span<const std::uint8_t, packet::ROW_BYTES> bytes,
                                                     std::uint64_t time_us, EventSink on_event)
{
    if (d.settings.trace || (d.serial && d.serial_copy && magazine != d.serial_magazine)) return false;
    MagazineRecord& m = d.magazines[magazine_record(magazine)];
    if (!m.current_slot || m.current_entry
        || fsm::magazine_transition(m.state, MagazineEvent::Row)
            != fsm::MagazineTransition {m.state, MagazineAction::StoreRow})
        return false;
    const std::size_t slot = *m.current_slot;
    store::StoredPage& s = d.pages.slot(slot);
    const auto [next, action] = fsm::page_transition(s.state, fsm::PageEvent::RowStored);
    if (next != s.state || (action != fsm::PageAction::None && action != fsm::PageAction::RaisePageUpdated))
        return false;
    const auto rejected = reception::store_display_row(s, row, bytes, d.settings.parity_mode);
    s.parity_error_count = add(s.parity_error_count, rejected);
    m.last_packet_us = time_us;
    d.pages.touch(slot, time_us);
    if (action == fsm::PageAction::RaisePageUpdated) on_event(PageUpdated {store::identity_of(s), row});
    return true;
}

// Any other display row, out of line.
[[gnu::noinline]] void acquire_unusual_row(Decoder& d, std::uint8_t magazine, std::uint8_t row,
                                           std::span<const std::uint8_t, packet::ROW_BYTES> bytes,
                                           std::uint64_t time_us, EventSink on_event)
{
    acquire_row(d, magazine, row, bytes, time_us, on_event);
}

void acquire_packet26(Decoder& d, const packet::Enhancement26& p, const packet::Packet& raw, std::uint64_t time_us,
                      EventSink on_event)
{
    const auto record = route(d, p.magazine, time_us, on_event);
    if (record == NOT_STORED) return;
    if (store::StoredPage* s = current_slot(d, record)) {
        s->packet26[p.designation] = p.triplets;
        s->packet26_present |= static_cast<std::uint16_t>(1u << p.designation);
    }
    store_in_entry(d, record, enhancement::FIRST_PACKET26_INDEX + p.designation, data_bytes(raw), time_us);
    packet_stored(d, record, 26, time_us, on_event);
}

void acquire_editorial_links(Decoder& d, const packet::EditorialLinks27& p, std::uint64_t time_us, EventSink on_event)
{
    const auto record = route(d, p.magazine, time_us, on_event);
    if (record == NOT_STORED) return;
    if (store::StoredPage* s = current_slot(d, record)) s->editorial_links = p;
    packet_stored(d, record, 27, time_us, on_event);
}

void acquire_raw27(Decoder& d, const packet::Raw27& p, std::uint64_t time_us, EventSink on_event)
{
    const auto record = route(d, p.magazine, time_us, on_event);
    if (record == NOT_STORED) return;
    if (store::StoredPage* s = current_slot(d, record)) {
        s->raw27[p.designation - 1u] = p.bytes;
        s->raw27_present |= static_cast<std::uint8_t>(1u << (p.designation - 1u));
    }
    packet_stored(d, record, 27, time_us, on_event);
}

// A link of 27/4 or 27/5 that names an object or DRCS page to collect.
constexpr bool names_enhancement_page(const packet::CompositionLink& link)
{
    return link.function <= 1 && link.validity != 0 && link.marker && !link.second_marker && link.subpages != 0
        && link.page != TIME_FILLING_PAGE;
}

void acquire_composition_links(Decoder& d, const packet::CompositionLinks27& p, std::uint64_t time_us,
                               EventSink on_event)
{
    for (const auto& link : p.links)
        if (link && names_enhancement_page(*link)) d.add_known_enhancement_page(link->magazine, link->page);

    const auto record = route(d, p.magazine, time_us, on_event);
    if (record == NOT_STORED) return;
    const auto index = store::composition_links_index(p.designation);
    if (store::StoredPage* s = current_slot(d, record); s && index) s->composition_links[*index] = p.links;
    packet_stored(d, record, 27, time_us, on_event);
}

// A page function other than 0 makes the page an enhancement page: it is
// collected in the enhancement store, and on its first reception leaves the
// page store.
void turn_into_enhancement_page(Decoder& d, std::size_t record, const packet::page_data::PageFunction& function,
                                std::uint64_t time_us, EventSink on_event)
{
    MagazineRecord& m = d.magazines[record];
    if (!m.current_entry) {
        if (!d.enhancements.usable() || m.state != MagazineState::Receiving) return;
        if (!steps::claim_entry(d, record, m.identity, time_us)) return;
        if (const auto slot = std::exchange(m.current_slot, std::nullopt)) {
            const bool received_before = d.pages.slot(*slot).header_count > 1;
            steps::slot_step(d, *slot, received_before ? fsm::PageEvent::ReceptionEnded : fsm::PageEvent::Evicted, 0,
                             time_us, on_event);
        }
    }
    enhancement::EnhancementEntry& e = d.enhancements.entry(*m.current_entry);
    if (e.page_function_known && e.page_function == function.function && e.page_coding == function.coding) return;
    e.page_function_known = true;
    e.page_function = function.function;
    e.page_coding = function.coding;
    ++e.change_count;
}

void acquire_page_data(Decoder& d, const packet::PageData28& p, std::uint64_t time_us, EventSink on_event)
{
    const auto record = route(d, p.magazine, time_us, on_event);
    if (record == NOT_STORED) return;
    if (store::StoredPage* s = current_slot(d, record)) {
        if (const auto index = store::page_enhancement_index(p.designation))
            s->page_enhancement[*index] = p.enhancement;
        else
            s->page_function_28_3 = p.enhancement.page_function;  // 28/3
    }
    packet_stored(d, record, 28, time_us, on_event);

    const auto& function = p.enhancement.page_function;
    if ((p.designation == 0 || p.designation == 3) && function && function->function != 0)
        turn_into_enhancement_page(d, record, *function, time_us, on_event);
}

// ---- Magazine-wide and broadcast data ---------------------------------------------------

void acquire_magazine_data(Decoder& d, const packet::MagazineData29& p, EventSink on_event)
{
    auto& held = d.magazines[magazine_record(p.magazine)].packet29[p.designation == 0 ? 0 : 1];
    if (held == p.fields) return;
    held = p.fields;
    on_event(MagazineDataChanged {p.magazine});
}

constexpr bool first_format(const packet::BroadcastData30& b) { return (b.designation & 0x2) == 0; }

void acquire_broadcast_data(Decoder& d, const packet::BroadcastData30& p, EventSink on_event)
{
    if (d.broadcast && first_format(*d.broadcast) && first_format(p) && d.broadcast->network_id != p.network_id) {
        for (std::size_t r = 0; r < MAGAZINES; ++r) {
            auto& data = d.magazines[r].packet29;
            if (!data[0] && !data[1]) continue;
            data = {};
            on_event(MagazineDataChanged {record_magazine(r)});
        }
    }
    d.broadcast = p;
    on_event(BroadcastData {p});
}


} // namespace

namespace reception {

DiscardReason discard_reason(packet::DecodeError error)
{
    switch (error) {
    case packet::DecodeError::Address: return DiscardReason::Address;
    case packet::DecodeError::Designation: return DiscardReason::Designation;
    }
    std::unreachable();
}

void acquire_display_row(Decoder& d, std::uint8_t magazine, std::uint8_t row, const packet::Packet& packet,
                         std::uint64_t time_us, EventSink on_event)
{
    if (acquire_usual_row(d, magazine, row, data_bytes(packet), time_us, on_event)) return;
    acquire_unusual_row(d, magazine, row, data_bytes(packet), time_us, on_event);
}

void acquire(Decoder& d, const packet::Decoded& decoded, const packet::Packet& packet, std::uint64_t time_us,
             EventSink on_event)
{
    std::visit(
        [&](const auto& p) {
            using Kind = std::remove_cvref_t<decltype(p)>;
            if constexpr (std::is_same_v<Kind, packet::Header>) acquire_header(d, p, time_us, on_event);
            else if constexpr (std::is_same_v<Kind, packet::Row>) acquire_row(d, p.magazine, p.row, p.bytes, time_us, on_event);
            else if constexpr (std::is_same_v<Kind, packet::Enhancement26>) acquire_packet26(d, p, packet, time_us, on_event);
            else if constexpr (std::is_same_v<Kind, packet::EditorialLinks27>) acquire_editorial_links(d, p, time_us, on_event);
            else if constexpr (std::is_same_v<Kind, packet::Raw27>) acquire_raw27(d, p, time_us, on_event);
            else if constexpr (std::is_same_v<Kind, packet::CompositionLinks27>) acquire_composition_links(d, p, time_us, on_event);
            else if constexpr (std::is_same_v<Kind, packet::PageData28>) acquire_page_data(d, p, time_us, on_event);
            else if constexpr (std::is_same_v<Kind, packet::MagazineData29>) acquire_magazine_data(d, p, on_event);
            else if constexpr (std::is_same_v<Kind, packet::BroadcastData30>) acquire_broadcast_data(d, p, on_event);
            else static_assert(std::is_same_v<Kind, packet::Other>);  // changes nothing
        },
        decoded);
}

} // namespace reception

} // namespace brimtal_core::acq
