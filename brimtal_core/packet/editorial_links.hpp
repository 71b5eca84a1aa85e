// Encoder of packet 27/0, the editorial (Fastext) links of a page.
#pragma once

#include "brimtal_core/packet/packet.hpp"
#include "brimtal_core/packet/decode.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_core::packet::editorial_links::encode {

// Packet 27/0 of `magazine` (8 is written as 0). A present link's
// magazine is written relative to the packet's (M = link XOR packet
// magazine, bits 0-2); an absent one as the null link (page FF, sub-code
// 3F7F, M = 0). Byte 39 carries the link control flag; bytes 40 and 41 the
// check word, high byte first.
Packet links(std::uint8_t magazine, std::span<const std::optional<PageLink>, EDITORIAL_LINKS> links,
             bool link_control, std::uint16_t check_word);

} // namespace brimtal_core::packet::editorial_links::encode
