// Packet acquisition: what `Decoder::push` does with each kind of packet
// (brimtal_core/acq/reception.cpp), and the rule by which received bytes
// enter a slot's rows.
#pragma once

#include "brimtal_core/acq/store.hpp"

#include <cstdint>
#include <span>

namespace brimtal_core::acq::reception {

// Stores `bytes` in row `row` (0 to 25) of the slot from `start_column`,
// as far as column 39. A byte with odd parity is stored and marks its
// column correct and ever correct. A byte with even parity is rejected;
// it is still stored (its column no longer correct) when the parity mode
// is not 0 or the column never held a correct byte, else the earlier byte
// stays. The row is then present. Returns the number of rejected bytes.
std::uint32_t store_row(store::StoredPage& slot, std::size_t row, std::size_t start_column,
                        std::span<const std::uint8_t> bytes, std::uint8_t parity_mode);

} // namespace brimtal_core::acq::reception
