/*
 * Turns the 40 source bytes of one row into 40 wire bytes by the chosen coding, leaning on the
 * triplets helpers for enhancement rows.
 */
#include "brimtal_formats/encode/rows.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_formats/encode/triplets.hpp"

#include <algorithm>
#include <utility>

namespace brimtal_formats::encode::rows {

RowBytes row_bytes(RowCoding coding, std::span<const std::uint8_t, ROW_BYTES> bytes)
{
    RowBytes out {};
    switch (coding) {
    case RowCoding::Text:
        std::ranges::transform(bytes, out.begin(), with_odd_parity);
        return out;
    case RowCoding::Triplets: {
        out[0] = brimtal_core::ecc::hamming84_encode(bytes[0] & 0x0F);
        // Skipping the designation byte leaves 39 bytes, exactly 13 groups, so no triplet stays at
        // its zero default.
        auto packed = triplets::unpack_triplets(bytes.subspan<1>());
        for (std::size_t k = 0; k < packed.size(); ++k) {
            std::uint32_t word = brimtal_core::ecc::hamming2418_encode(triplets::to_core(packed[k]).value());
            // Each 24-bit word goes out low byte first; k = 12 fills out[37] to out[39], the row's
            // end.
            out[1 + 3 * k] = static_cast<std::uint8_t>(word);
            out[2 + 3 * k] = static_cast<std::uint8_t>(word >> 8);
            out[3 + 3 * k] = static_cast<std::uint8_t>(word >> 16);
        }
        return out;
    }
    case RowCoding::Nibbles:
        std::ranges::transform(bytes, out.begin(), brimtal_core::ecc::hamming84_encode);
        return out;
    }
    std::unreachable();
}

} // namespace brimtal_formats::encode::rows
