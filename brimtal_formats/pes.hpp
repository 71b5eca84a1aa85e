// Teletext carried in MPEG-2 PES packets of private_stream_1, as EN 301 775
// lays it down: a PES header (whose PTS gives the packets their time), a
// data_identifier, then data units of 44 bytes and more, each holding one
// teletext packet in bit-reversed order after its framing code.
//
// PesParser takes such packets apart byte by byte. In a plain PES stream it
// finds packet starts itself by their start code; inside a transport stream
// the transport reader tells it where each packet starts and when data was
// lost. PesReader is the reader of a plain PES stream.
#pragma once

#include "brimtal_formats/item.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_formats::pes {

inline constexpr std::uint8_t PRIVATE_STREAM_1 = 0xBD;
// Bytes of a PES header up to and with PES_header_data_length: start code
// (3), stream_id, PES_packet_length (2), two flag bytes, header data length.
inline constexpr std::size_t FIXED_HEADER_BYTES = 9;
inline constexpr std::size_t PTS_BYTES = 5;
// data_unit_id, data_unit_length and at most 255 bytes of data.
inline constexpr std::size_t DATA_UNIT_BYTES = 2 + 255;
// data_field byte, framing code and the 42 packet bytes.
inline constexpr std::uint8_t TELETEXT_UNIT_MIN_LENGTH = 44;

// How the parser finds packet starts.
enum class Carriage : std::uint8_t {
    Plain,     // a PES stream: it scans for start codes itself
    Transport, // inside a transport stream: packet starts are given from outside
};

enum class State : std::uint8_t {
    Idle,           // waiting for a packet start given from outside
    Searching,      // scanning for the start code 00 00 01
    Header,         // the fixed header bytes, counted from the start code
    HeaderData,     // PES_header_data_length bytes (the PTS among them)
    DataIdentifier, // the first byte of the PES packet data
    DataUnits,      // data_unit_id, data_unit_length, data
    Skipping,       // the rest of a packet of known length
};

// PTS in 90 kHz ticks → microseconds, in unsigned 64-bit integer arithmetic.
[[nodiscard]] constexpr std::uint64_t pts_to_us(std::uint64_t pts) { return pts * 100 / 9; }

// The 33-bit PTS of the five header data bytes that carry it (marker bits
// are not checked).
[[nodiscard]] constexpr std::uint64_t read_pts(std::span<const std::uint8_t, PTS_BYTES> b)
{
    return (std::uint64_t { (b[0] >> 1) & 0x07u } << 30) // bits 3-1: PTS[32..30]
        | (std::uint64_t { b[1] } << 22)                 // PTS[29..22]
        | (std::uint64_t { (b[2] >> 1) & 0x7Fu } << 15)  // bits 7-1: PTS[21..15]
        | (std::uint64_t { b[3] } << 7)                  // PTS[14..7]
        | (std::uint64_t { (b[4] >> 1) & 0x7Fu });       // bits 7-1: PTS[6..0]
}

static_assert(pts_to_us(90'000) == 1'000'000);

// data_identifier values of EBU teletext PES packets.
[[nodiscard]] constexpr bool is_teletext_data_identifier(std::uint8_t id)
{
    return (id >= 0x10 && id <= 0x1F) || (id >= 0x99 && id <= 0x9B);
}

class PesParser {
public:
    PesParser(Carriage carriage, std::uint16_t source_tag);

    // Takes the next bytes; `offset` is the input offset of the first.
    void feed(std::span<const std::uint8_t> bytes, std::uint64_t offset, item::Sink sink);
    // A PES packet starts with the next byte fed (transport carriage).
    void start_packet();
    // Data was lost: the packet in progress is dropped.
    void abandon();
    // Reports the bytes skipped while searching for a start code, if any.
    void close_skipped_run(item::Sink sink);

    [[nodiscard]] State state() const { return m_state; }

private:
    [[nodiscard]] std::size_t take_run(std::span<const std::uint8_t> bytes);
    void step(std::uint8_t byte, std::uint64_t offset, item::Sink sink);
    void search(std::uint8_t byte, std::uint64_t offset);
    void header_byte(std::uint8_t byte, std::uint64_t offset, item::Sink sink);
    void header_data_byte(std::uint8_t byte);
    void data_identifier(std::uint8_t byte, std::uint64_t offset, item::Sink sink);
    void data_unit_byte(std::uint8_t byte, std::uint64_t offset, item::Sink sink);
    void complete_unit(item::Sink sink);
    void skip(std::uint64_t offset, std::uint32_t count);
    void end_packet();
    // A packet that is not read further: skipped to its end when its length
    // is known, else left for the next start.
    void pass_over_packet();
    [[nodiscard]] bool counts_against_length() const;

    Carriage m_carriage;
    State m_return_state;
    State m_state;
    std::uint16_t m_source_tag;

    // Searching: zeros of the start code matched so far and where they began.
    std::uint8_t m_matched = 0;
    std::uint64_t m_match_start = 0;

    // Header bytes 3 to 8 (stream_id, PES_packet_length, flags, header data
    // length), kept at their own index; how many header bytes were seen.
    std::array<std::uint8_t, FIXED_HEADER_BYTES> m_header {};
    std::uint8_t m_header_seen = 0;
    std::uint64_t m_packet_offset = 0; // of the packet's first byte

    bool m_bounded = false;          // PES_packet_length was not 0
    std::uint32_t m_bytes_left = 0;  // of a bounded packet, counted from header byte 6

    bool m_pts_flag = false;
    std::array<std::uint8_t, PTS_BYTES> m_pts {};
    std::uint8_t m_pts_seen = 0;
    std::uint8_t m_header_data_left = 0;
    std::optional<std::uint64_t> m_time_us;

    std::array<std::uint8_t, DATA_UNIT_BYTES> m_unit {};
    std::uint16_t m_unit_fill = 0;
    std::uint64_t m_unit_offset = 0;    // of its data_unit_id
    std::uint64_t m_framing_offset = 0; // of its fourth byte, the framing code

    bool m_skipping = false; // a skipped run is open
    std::uint64_t m_skipped_start = 0;
    std::uint32_t m_skipped_count = 0;
};

struct PesOptions {
    std::uint16_t source_tag = 0; // copied into every packet's meta
};

// The reader of a plain PES stream.
class PesReader final : public item::Reader {
public:
    explicit PesReader(PesOptions options);

    void feed(std::span<const std::uint8_t> bytes, item::Sink sink) override;
    void finish(item::Sink sink) override;

private:
    PesParser m_parser;
    std::uint64_t m_total_fed = 0; // the input offset of the next chunk
};

} // namespace brimtal_formats::pes
