// A packet stream of this project's own making, for the tests of framing and
// detection that need more packets than a hand-written list: the packets the
// page encoder sends for a short page file, page after page (100, 101, ...).
// Kept in the repository so that these tests need no recording.
#pragma once

#include "brimtal_formats/encode/page.hpp"
#include "tti_reading.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brimtal_formats::testing {

// The first `count` bare 42-byte packets of the stream.
inline std::vector<std::vector<std::uint8_t>> encoded_packets(std::size_t count)
{
    std::vector<std::vector<std::uint8_t>> packets;
    for (unsigned page = 0; packets.size() < count; page = (page + 1) % 0x100) {
        const std::string file = fmt::format("PN,1{:02X}00\n"
                                             "OL,1,News  Sport  Weather  Travel\n"
                                             "OL,2,Page {:02X} of a stream written for the tests\n"
                                             "OL,23,Index 100  Contents 199\n",
                                             page, page);
        for (const page::Page& tti : read_tti(file).pages)
            encode::page::encode_page(tti, [&](const brimtal_core::packet::Packet& packet) {
                if (packets.size() < count)
                    packets.emplace_back(packet.bytes.begin(), packet.bytes.end());
            });
    }
    return packets;
}

} // namespace brimtal_formats::testing
