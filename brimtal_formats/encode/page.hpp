// Turns one page of a page file into the packets a broadcaster would send for
// it, so that file pages reach acquisition by the same road as received ones:
// magazine packets, header, editorial links with the page check word, page
// enhancement packets, display rows and level 1.5 enhancement packets.
// Keeps no state between pages and allocates nothing.
#pragma once

#include "brimtal_core/callback.hpp"
#include "brimtal_core/packet/packet.hpp"
#include "brimtal_formats/encode/rows.hpp"
#include "brimtal_formats/page.hpp"

#include <concepts>
#include <memory>
#include <type_traits>

namespace brimtal_formats::encode::page {

using TtiPage = ::brimtal_formats::page::Page;

// The receiver of the encoder's packets: a borrowed callable, called once
// per packet in sending order. Valid only while the callable lives.
using PacketSink = brimtal_core::callback::Callback<brimtal_core::packet::Packet>;

// A data page (magazine organisation table, or a page function other than
// basic level 1) carries no display text.
[[nodiscard]] bool is_data_page(const TtiPage& page);

// How the page's rows are coded: from its page coding when given, nibbles
// for a magazine organisation table, text otherwise.
[[nodiscard]] rows::RowCoding row_coding(const TtiPage& page);

// Header control bits C4 to C14 from the page status: status bits 0 to 9
// are C5 to C14, status bit 14 is C4 (erase page).
[[nodiscard]] constexpr std::uint16_t control_bits(std::uint16_t status)
{
    return static_cast<std::uint16_t>(((status << 5) & 0x7FE0) | (((status >> 14) & 1) << 4));
}

// Calls the sink with every packet of the page, in sending order.
void encode_page(const TtiPage& page, PacketSink sink);

} // namespace brimtal_formats::encode::page
