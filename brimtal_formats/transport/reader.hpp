// Reader of MPEG-2 transport streams (ISO/IEC 13818-1) of 188, 192 or
// 204-byte packets. It synchronises on the 0x47 sync bytes, follows the
// program association table to the program map tables, picks a teletext
// service from their teletext descriptors (or takes the PID it is given),
// and reassembles that service's PES packets for its own PesParser.
#pragma once

#include "brimtal_formats/detect.hpp"
#include "brimtal_formats/item.hpp"
#include "brimtal_formats/pes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_formats::transport::reader {

inline constexpr std::uint8_t SYNC_BYTE = 0x47;
inline constexpr std::uint16_t PAT_PID = 0x0000;
inline constexpr std::uint16_t NULL_PID = 0x1FFF;
// Packet sizes by size index: bare, with a 4-byte prefix, with 16 bytes of
// parity after the packet.
inline constexpr auto PACKET_SIZES = detect::TS_PACKET_SIZES;
inline constexpr std::size_t TS_PACKET_BYTES = PACKET_SIZES[0];
// Four of the largest packets: enough to see three sync bytes in a row.
inline constexpr std::size_t INPUT_BUFFER_BYTES = 4 * PACKET_SIZES[2];
// The largest PSI section: 3 header bytes and a section_length of 1,021.
inline constexpr std::size_t SECTION_BYTES = 1024;
inline constexpr std::uint16_t MAX_SECTION_LENGTH = 1021;
// Program maps followed; more programs in the association table are ignored.
inline constexpr std::size_t MAX_PROGRAMS = 16;

struct TsOptions {
    detect::TsVariant variant = detect::TsVariant::Search; // the packet size, when known
    std::uint16_t source_tag = 0;                          // copied into every packet's meta
    std::optional<std::uint16_t> pid;     // read this PID; no program tables needed
    std::optional<std::uint16_t> service; // take the teletext stream of this program number
};

// The fields of one transport packet that the reader acts on.
struct TransportPacket {
    std::uint16_t pid = 0;
    bool unit_start = false;    // payload_unit_start_indicator
    bool has_payload = false;   // adaptation_field_control 1 or 3
    bool discontinuity = false; // discontinuity_indicator of the adaptation field
    std::uint8_t continuity_counter = 0;
    std::span<const std::uint8_t> payload;
    std::uint64_t offset = 0;         // input offset of the sync byte
    std::uint64_t payload_offset = 0; // input offset of the first payload byte
};

// Collects the PSI sections of one PID: the association table on PID 0 or
// one program's map.
struct SectionAssembler {
    std::uint16_t pid = 0;
    std::uint16_t program_number = 0;
    std::optional<std::uint8_t> version; // of the last program map handled
    std::array<std::uint8_t, SECTION_BYTES> section {};
    std::uint16_t fill = 0;
    std::uint16_t expected = 0; // bytes of the section: 3 until section_length is known
    bool in_section = false;
    std::optional<std::uint8_t> last_counter;
};

// Whether payload bytes after a completed section may begin another one.
enum class SectionStart : std::uint8_t {
    Allowed,   // bytes at or after the pointer, or continuing a section
    NotAllowed // bytes before the pointer: they only finish the section in progress
};

enum class DrainMode : std::uint8_t {
    Feed,   // more input may come: wait for what a decision needs
    Finish, // end of input: decide with what is there
};

class TsReader final : public item::Reader {
public:
    explicit TsReader(TsOptions options);

    void feed(std::span<const std::uint8_t> bytes, item::Sink sink) override;
    void finish(item::Sink sink) override;

private:
    enum class Candidate : std::uint8_t { Rejected, Accepted, NeedMore };

    void drain(DrainMode mode, item::Sink sink);
    // Looks for the next sync byte; true when locked on it.
    [[nodiscard]] bool synchronise(DrainMode mode);
    [[nodiscard]] Candidate judge(std::size_t at, DrainMode mode);
    void handle_packet(std::span<const std::uint8_t, TS_PACKET_BYTES> bytes, std::uint64_t offset,
                       item::Sink sink);
    void teletext_packet(const TransportPacket& packet, item::Sink sink);

    // Sections (transport/psi.cpp).
    void section_packet(SectionAssembler& assembler, const TransportPacket& packet, item::Sink sink);
    void collect(SectionAssembler& assembler, std::span<const std::uint8_t> data, SectionStart start,
                 const TransportPacket& packet, item::Sink sink);
    void complete_section(SectionAssembler& assembler, const TransportPacket& packet, item::Sink sink);
    void program_association(std::span<const std::uint8_t> section, const TransportPacket& packet,
                             item::Sink sink);
    void program_map(SectionAssembler& assembler, std::span<const std::uint8_t> section,
                     const TransportPacket& packet, item::Sink sink);
    void elementary_stream(std::span<const std::uint8_t> es_info, std::uint16_t program_number, std::uint16_t pid,
                           item::Sink sink);
    [[nodiscard]] SectionAssembler* program_map_assembler(std::uint16_t pid);

    void skip(std::uint64_t offset, std::size_t count);
    void close_skipped_run(item::Sink sink);
    [[nodiscard]] std::uint64_t offset_of(std::size_t position) const { return m_buffer_offset + position; }

    std::uint16_t m_source_tag;
    std::optional<std::uint16_t> m_pid_option;
    std::optional<std::uint16_t> m_service_option;

    std::optional<std::uint8_t> m_size_index; // into PACKET_SIZES, once found
    bool m_locked = false;

    std::array<std::uint8_t, INPUT_BUFFER_BYTES> m_buffer {};
    std::size_t m_start = 0;           // first unread byte
    std::size_t m_fill = 0;            // bytes held
    std::uint64_t m_buffer_offset = 0; // input offset of m_buffer[0]
    std::uint64_t m_total_fed = 0;

    bool m_skipping = false; // a skipped run is open
    std::uint64_t m_skipped_start = 0;
    std::uint32_t m_skipped_count = 0;

    SectionAssembler m_association;
    std::array<SectionAssembler, MAX_PROGRAMS> m_program_maps {};
    std::uint8_t m_program_map_count = 0;

    bool m_service_chosen = false;
    std::uint16_t m_service_pid = 0;
    std::uint16_t m_service_program = 0;
    std::optional<std::uint8_t> m_service_counter;
    bool m_service_data_seen = false; // a packet with payload came on the service's PID
    bool m_subtitle_page_reported = false;
    bool m_program_limit_reported = false;

    pes::PesParser m_parser;
};

} // namespace brimtal_formats::transport::reader
