// Encoder of page headers (packet 0).
#pragma once

#include "brimtal_core/packet/packet.hpp"
#include "brimtal_core/packet/decode.hpp"

#include <cstdint>
#include <span>

namespace brimtal_core::packet::header::encode {

// Packet 0 of `magazine` (8 is written as 0): bytes 2 to 9 are the Hamming
// 8/4 words of page units, page tens, S1, S2 + C4, S3, S4 + C5 C6, C7-C10,
// C11-C14 (bit n of `control_bits` is Cn); bytes 10 to 41 are `text`,
// unchanged. Sub-code bits 7, 14 and 15 and control bits 0-3 and 15 are not
// written.
Packet header(std::uint8_t magazine, std::uint8_t page, std::uint16_t subcode, std::uint16_t control_bits,
              std::span<const std::uint8_t, HEADER_TEXT_BYTES> text);

} // namespace brimtal_core::packet::header::encode
