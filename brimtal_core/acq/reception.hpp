// Packet acquisition: what `Decoder::push` does with each kind of decoded
// packet, and the rule by which received bytes enter a slot's rows.
#pragma once

#include "brimtal_core/acq/event.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/packet/decode.hpp"
#include "brimtal_core/packet/packet.hpp"

#include <cstdint>
#include <span>

namespace brimtal_core::acq {
struct Decoder;
}

namespace brimtal_core::acq::reception {

// Stores `bytes` in row `row` (0 to 25) of the slot from `start_column`,
// as far as column 39. A byte with odd parity is stored and marks its
// column correct and ever correct. A byte with even parity is rejected;
// it is still stored (its column no longer correct) when the parity mode
// is not 0 or the column never held a correct byte, else the earlier byte
// stays. The row is then present. Returns the number of rejected bytes.
std::uint32_t store_row(store::StoredPage& slot, std::size_t row, std::size_t start_column,
                        std::span<const std::uint8_t> bytes, std::uint8_t parity_mode);

// `store_row` of a whole row, from column 0: the rule for display rows.
std::uint32_t store_whole_row(store::StoredPage& slot, std::size_t row,
                              std::span<const std::uint8_t, store::ROW_BYTES> bytes, std::uint8_t parity_mode);

// The event reason of a packet that did not decode.
[[nodiscard]] DiscardReason discard_reason(packet::DecodeError error);

// Steps the machines and fills the stores for one decoded packet (`packet`
// is its 42 bytes, kept for packets 26 of object pages) at `time_us`.
// The same for a display row (packets 1 to 25) of `magazine`, taken from
// the packet's bytes as they are.
void acquire_display_row(Decoder& decoder, std::uint8_t magazine, std::uint8_t row, const packet::Packet& packet,
                         std::uint64_t time_us, EventSink on_event);

void acquire(Decoder& decoder, const packet::Decoded& decoded, const packet::Packet& packet, std::uint64_t time_us,
             EventSink on_event);

} // namespace brimtal_core::acq::reception
