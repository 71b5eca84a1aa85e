// Test helpers: small MPEG-2 streams built byte by byte: EN 301 775 data
// units, PES packets, PSI sections with their CRC, and transport packets.
#pragma once

#include "brimtal_core/bit_order.hpp"
#include "brimtal_formats/item.hpp"
#include "brimtal_formats/transport/crc32.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace brimtal_formats::testing::mpeg {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// A teletext packet whose bytes count up from `first`, as the T42 order has it.
inline std::array<std::uint8_t, 42> sample_packet(std::uint8_t first)
{
    std::array<std::uint8_t, 42> packet {};
    for (std::size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<std::uint8_t>(first + 3 * i);
    return packet;
}

// One data unit: id, length, data_field, framing code, the packet bit-reversed,
// then filler up to the length (or cut short of it).
inline Bytes data_unit(const std::array<std::uint8_t, 42>& packet, std::uint8_t id = 0x02,
                       std::uint8_t length = 0x2C, std::uint8_t framing_code = 0xE4, std::uint8_t data_field = 0x00)
{
    Bytes unit { id, length, data_field, framing_code };
    for (std::uint8_t b : packet)
        unit.push_back(brimtal_core::bit_order::reverse(b));
    unit.resize(2 + std::size_t { length }, 0xFF);
    return unit;
}

// The five PTS bytes of a header with PTS only ('0010' prefix, marker bits set).
inline Bytes pts_bytes(std::uint64_t pts)
{
    return {
        static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
        static_cast<std::uint8_t>(pts >> 22),
        static_cast<std::uint8_t>(0x01 | ((pts >> 14) & 0xFE)),
        static_cast<std::uint8_t>(pts >> 7),
        static_cast<std::uint8_t>(0x01 | ((pts << 1) & 0xFE)),
    };
}

// A PES packet of private_stream_1 with a known length (or 0 for unbounded).
inline Bytes pes_packet(const Bytes& units, std::optional<std::uint64_t> pts = std::nullopt,
                        std::uint8_t data_identifier = 0x10, bool unbounded = false, std::uint8_t stream_id = 0xBD)
{
    Bytes header_data = pts ? pts_bytes(*pts) : Bytes {};
    // EN 300 472 pads the header so that the data begins at a fixed place;
    // three stuffing bytes make sure header data is passed over.
    header_data.insert(header_data.end(), { 0xFF, 0xFF, 0xFF });
    const std::size_t length = 3 + header_data.size() + 1 + units.size();
    Bytes packet { 0x00, 0x00, 0x01, stream_id };
    packet.push_back(unbounded ? 0 : static_cast<std::uint8_t>(length >> 8));
    packet.push_back(unbounded ? 0 : static_cast<std::uint8_t>(length));
    packet.push_back(0x84);
    packet.push_back(pts ? 0x80 : 0x00);
    packet.push_back(static_cast<std::uint8_t>(header_data.size()));
    append(packet, header_data);
    packet.push_back(data_identifier);
    append(packet, units);
    return packet;
}

// A long-form PSI section with its CRC_32.
inline Bytes section(std::uint8_t table_id, std::uint16_t extension, std::uint8_t version, const Bytes& body)
{
    const std::size_t section_length = 5 + body.size() + 4;
    Bytes s { table_id, static_cast<std::uint8_t>(0xB0 | (section_length >> 8)),
              static_cast<std::uint8_t>(section_length), static_cast<std::uint8_t>(extension >> 8),
              static_cast<std::uint8_t>(extension), static_cast<std::uint8_t>(0xC1 | (version << 1)), 0x00, 0x00 };
    append(s, body);
    const std::uint32_t crc = transport::crc32::of(s);
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<std::uint8_t>(crc >> shift));
    return s;
}

struct Program {
    std::uint16_t number;
    std::uint16_t pmt_pid;
};

inline Bytes pat(const std::vector<Program>& programs)
{
    Bytes body;
    for (const Program& p : programs)
        append(body, { static_cast<std::uint8_t>(p.number >> 8), static_cast<std::uint8_t>(p.number),
                       static_cast<std::uint8_t>(0xE0 | (p.pmt_pid >> 8)), static_cast<std::uint8_t>(p.pmt_pid) });
    return section(0x00, 1, 0, body);
}

struct EsEntry {
    std::uint8_t stream_type;
    std::uint16_t pid;
    Bytes descriptors;
};

// A teletext descriptor (0x56 unless told) with entries (language, type, magazine, page).
struct TeletextEntrySpec {
    const char* language;
    std::uint8_t type;
    std::uint8_t magazine; // 0 for 8
    std::uint8_t page;
};

inline Bytes teletext_descriptor(const std::vector<TeletextEntrySpec>& entries, std::uint8_t tag = 0x56)
{
    Bytes d { tag, static_cast<std::uint8_t>(5 * entries.size()) };
    for (const auto& e : entries)
        append(d, { static_cast<std::uint8_t>(e.language[0]), static_cast<std::uint8_t>(e.language[1]),
                    static_cast<std::uint8_t>(e.language[2]), static_cast<std::uint8_t>((e.type << 3) | e.magazine),
                    e.page });
    return d;
}

inline Bytes pmt(std::uint16_t program, const std::vector<EsEntry>& streams, std::uint8_t version = 0)
{
    Bytes body { 0xE1, 0x00, 0xF0, 0x00 }; // PCR PID 0x100, no program descriptors
    for (const EsEntry& e : streams) {
        append(body, { e.stream_type, static_cast<std::uint8_t>(0xE0 | (e.pid >> 8)), static_cast<std::uint8_t>(e.pid),
                       static_cast<std::uint8_t>(0xF0 | (e.descriptors.size() >> 8)),
                       static_cast<std::uint8_t>(e.descriptors.size()) });
        append(body, e.descriptors);
    }
    return section(0x02, program, version, body);
}

// Cuts a PSI section or a PES packet into transport packets of one PID; the
// first carries payload_unit_start_indicator (and for sections a pointer
// field of 0); the last is filled with 0xFF.
struct Packetizer {
    std::uint16_t pid;
    std::uint8_t counter = 0;

    std::vector<Bytes> packets(const Bytes& unit, bool psi)
    {
        std::vector<Bytes> out;
        Bytes payload = psi ? Bytes { 0x00 } : Bytes {};
        append(payload, unit);
        for (std::size_t at = 0; at < payload.size() || at == 0; at += 184) {
            Bytes p(188, 0xFF);
            p[0] = 0x47;
            p[1] = static_cast<std::uint8_t>((at == 0 ? 0x40 : 0x00) | (pid >> 8));
            p[2] = static_cast<std::uint8_t>(pid);
            p[3] = static_cast<std::uint8_t>(0x10 | counter);
            counter = (counter + 1) & 0x0F;
            const std::size_t n = std::min<std::size_t>(184, payload.size() - at);
            std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(at), n, p.begin() + 4);
            out.push_back(p);
            if (payload.empty())
                break;
        }
        return out;
    }
};

inline Bytes join_packets(const std::vector<Bytes>& packets)
{
    Bytes all;
    for (const Bytes& p : packets)
        append(all, p);
    return all;
}

// Every item kind these readers make, as text, so that sequences compare.
struct Describer {
    std::string operator()(const item::Item::Packet& p) const
    {
        std::string hex;
        for (std::uint8_t b : p.packet.bytes)
            hex += fmt::format("{:02x}", b);
        return fmt::format("packet {} time={} line={} field={} tag={}", hex,
                           p.meta.time_us ? std::to_string(*p.meta.time_us) : "-",
                           p.meta.line ? int(*p.meta.line) : -1, int(p.meta.field), p.meta.source_tag);
    }
    std::string operator()(const item::Notice& n) const
    {
        return fmt::format("notice {} {:x} {:x} {:x} count={} offset={}", item::notice_name(n.code), n.data[0],
                           n.data[1], n.data[2], n.count, n.offset);
    }
    std::string operator()(const item::Item::TeletextEntry& e) const
    {
        return fmt::format("entry class={} type={} {}{}{} magazine={} page={:02x} tag={:02x} program={} pid={:x}",
                           e.type_class, e.teletext_type, e.language[0], e.language[1], e.language[2], e.magazine,
                           e.page, e.descriptor_tag, e.program_number, e.pid);
    }
    std::string operator()(const item::Item::Service& s) const
    {
        return fmt::format("service program={} pid={:x}", s.program_number, s.pid);
    }
    std::string operator()(const item::Item::SubtitlePage& s) const
    {
        return fmt::format("subtitle page {}{:02x}", s.magazine, s.page);
    }
    std::string operator()(const auto&) const { return "other item"; }
};

inline std::string describe(const item::Item& item) { return std::visit(Describer {}, item.value); }

inline std::vector<std::string> describe(const std::vector<item::Item>& items)
{
    std::vector<std::string> all;
    for (const item::Item& item : items)
        all.push_back(describe(item));
    return all;
}

} // namespace brimtal_formats::testing::mpeg
