// The hash that tells whether a page's text changed: SipHash-1-3 with both
// keys 0 over the page's 26 rows, fed as the row count and then each row's
// length and bytes (counts as 8-byte little-endian integers).
#pragma once

#include "brimtal_core/acq/store.hpp"

#include <cstdint>
#include <span>

namespace decoder::engine::page_hash {

// SipHash-1-3 of `bytes` with keys `k0` and `k1`.
[[nodiscard]] std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

// The text hash of a stored page's rows.
[[nodiscard]] std::uint64_t of_rows(const std::array<brimtal_core::acq::store::StoredRow,
                                                     brimtal_core::acq::store::STORED_ROWS>& rows);

} // namespace decoder::engine::page_hash
