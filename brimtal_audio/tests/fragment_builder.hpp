// Builds record frames and the data-line packets that carry them, as a
// channel's inserter would.
#pragma once

#include "brimtal_audio/idl/fragment.hpp"
#include "brimtal_audio/record/frame.hpp"
#include "brimtal_core/ecc.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace fragment_builder {

using Packet = std::array<std::uint8_t, brimtal_audio::idl::PACKET_BYTES>;

inline std::vector<std::uint8_t> frame(std::uint8_t kind, const std::vector<std::uint8_t>& body, std::uint8_t version = 2)
{
    std::vector<std::uint8_t> f;
    f.reserve(body.size() + 8);
    f.push_back(version);
    f.push_back(kind);
    f.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    f.push_back(static_cast<std::uint8_t>(body.size()));
    for (const std::uint8_t b : body) f.push_back(b);
    const std::uint32_t crc = brimtal_audio::record::frame::crc32(f);
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<std::uint8_t>(crc >> shift));
    return f;
}

struct Header {
    std::uint8_t address_1 = 0xC; // magazine 4, row bit 0
    std::uint8_t address_2 = 0xF; // the other row bits: packet 31
    std::uint8_t format = 0x08;   // bit 3 set, stream 0
    std::uint8_t flags = 0x03;    // first and last
    std::uint8_t record = 0;
    std::uint8_t index = 0;
};

// One packet around 34 bytes of frame, with a correct CRC-16.
inline Packet packet(const Header& h, std::span<const std::uint8_t> data)
{
    using brimtal_core::ecc::hamming84_encode;
    Packet p {};
    p[0] = hamming84_encode(h.address_1);
    p[1] = hamming84_encode(h.address_2);
    p[2] = hamming84_encode(h.format);
    p[3] = hamming84_encode(h.flags);
    p[4] = h.record;
    p[5] = h.index;
    for (std::size_t i = 0; i < data.size() && i < brimtal_audio::idl::FRAGMENT_DATA_BYTES; ++i) p[6 + i] = data[i];
    const std::uint16_t crc = brimtal_audio::idl::crc16(std::span(p).subspan(4, 36));
    p[40] = static_cast<std::uint8_t>(crc >> 8);
    p[41] = static_cast<std::uint8_t>(crc);
    return p;
}

// The fragments of one frame, index 0 upward.
inline std::vector<Packet> fragments(const std::vector<std::uint8_t>& f, std::uint8_t record = 0, std::uint8_t stream = 0)
{
    std::vector<Packet> out;
    const std::size_t count = (f.size() + 33) / 34;
    for (std::size_t i = 0; i < count; ++i) {
        Header h;
        h.format = static_cast<std::uint8_t>(0x08 | stream);
        h.flags = static_cast<std::uint8_t>((i == 0 ? 1 : 0) | (i + 1 == count ? 2 : 0));
        h.record = record;
        h.index = static_cast<std::uint8_t>(i);
        const std::size_t n = std::min<std::size_t>(34, f.size() - i * 34);
        out.push_back(packet(h, std::span(f).subspan(i * 34, n)));
    }
    return out;
}

} // namespace fragment_builder
