// The program-specific information the transport reader follows: sections
// of the program association table on PID 0 and of the program map tables
// it names, and in those maps the teletext descriptors that choose the
// service.
#include "brimtal_formats/transport/crc32.hpp"
#include "brimtal_formats/transport/notice.hpp"
#include "brimtal_formats/transport/reader.hpp"

#include <algorithm>

namespace brimtal_formats::transport::reader {

namespace {

using item::NoticeCode;

// Found where a table_id is due, this value ends the search for further sections in the payload.
constexpr std::uint8_t STUFFING = 0xFF;
constexpr std::size_t SECTION_HEADER_BYTES = 3; // table_id and section_length
constexpr std::size_t CRC_BYTES = 4;
constexpr std::size_t SYNTAX_HEADER_BYTES = 8;  // up to last_section_number
constexpr std::size_t PMT_FIXED_BYTES = 12;     // up to program_info_length
constexpr std::size_t PAT_ENTRY_BYTES = 4;
constexpr std::size_t ES_ENTRY_BYTES = 5;       // stream_type, PID, ES_info_length

constexpr std::uint8_t TABLE_PROGRAM_ASSOCIATION = 0x00;
constexpr std::uint8_t TABLE_PROGRAM_MAP = 0x02;
constexpr std::uint8_t STREAM_TYPE_PRIVATE_PES = 0x06;

// VBI data means teletext only if a service listed inside says so; the other two descriptors mean
// it outright and share one entry layout.
constexpr std::uint8_t TAG_VBI_DATA = 0x45;
constexpr std::uint8_t TAG_VBI_TELETEXT = 0x46;
constexpr std::uint8_t TAG_TELETEXT = 0x56;
constexpr std::size_t TELETEXT_ENTRY_BYTES = 5; // language (3), type and magazine, page

// data_service_id values of a VBI data descriptor that are teletext.
constexpr bool is_teletext_data_service(std::uint8_t id) { return id == 0x01 || id == 0x02; }

struct TeletextTypeRow {
    std::uint8_t teletext_type;
    std::uint8_t type_class;
};

// teletext_type of a teletext descriptor entry → the type class of its item.
constexpr std::array<TeletextTypeRow, 5> TELETEXT_TYPES { {
    //  type  class
    {   1,    0 },  // initial teletext page
    {   2,    1 },  // teletext subtitle page
    {   3,    2 },  // additional information page
    {   4,    3 },  // programme schedule page
    {   5,    4 },  // teletext subtitle page for hearing impaired people
} };
// Class for a teletext_type without a row: 0 and 6 to 31, the rest of what five bits can hold.
constexpr std::uint8_t OTHER_TYPE_CLASS = 5;

constexpr std::uint8_t type_class_of(std::uint8_t teletext_type)
{
    const auto* row = std::ranges::find(TELETEXT_TYPES, teletext_type, &TeletextTypeRow::teletext_type);
    return row == TELETEXT_TYPES.end() ? OTHER_TYPE_CLASS : row->type_class;
}

static_assert(type_class_of(1) == 0 && type_class_of(5) == 4 && type_class_of(0) == 5 && type_class_of(6) == 5);

constexpr bool is_subtitle_type(std::uint8_t teletext_type) { return teletext_type == 2 || teletext_type == 5; }

// High byte first. The caller must have checked that at + 1 lies inside bytes; nothing is checked
// here.
constexpr std::uint16_t read_u16_be(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// 13-bit PIDs and 12-bit lengths behind reserved bits.
constexpr std::uint16_t read_u13_be(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // Drops the three bits above the PID: bytes E1 00 read as 0xE100 and give 0x0100.
    return read_u16_be(bytes, at) & 0x1FFF;
}
constexpr std::uint16_t read_u12_be(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return read_u16_be(bytes, at) & 0x0FFF;
}

// Turns one entry into an item; tag, program and PID come from the caller because the entry does
// not hold them. A byte 3 of 0x10 gives type 2 and magazine 0, reported as 8; 0x29 gives type 5
// and magazine 1.
item::Item::TeletextEntry teletext_entry(std::span<const std::uint8_t, TELETEXT_ENTRY_BYTES> entry,
                                         std::uint8_t tag, std::uint16_t program_number, std::uint16_t pid)
{
    // Byte 3: teletext_type (7-3), teletext_magazine_number (2-0, 0 for 8).
    const std::uint8_t teletext_type = entry[3] >> 3;
    const std::uint8_t magazine = entry[3] & 0x07;
    return {
        .type_class = type_class_of(teletext_type),
        .teletext_type = teletext_type,
        .language = { static_cast<char>(entry[0]), static_cast<char>(entry[1]), static_cast<char>(entry[2]) },
        .magazine = static_cast<std::uint8_t>(magazine == 0 ? 8 : magazine),
        .page = entry[4],
        .descriptor_tag = tag,
        .program_number = program_number,
        .pid = pid,
    };
}

// A VBI data descriptor: data_service_id, data_service_descriptor_length and
// that many bytes, repeated.
bool vbi_data_carries_teletext(std::span<const std::uint8_t> body)
{
    // The order of the tests matters, as the second reads the length byte that the first proves to
    // exist. An entry running past the body ends the walk before its id is looked at.
    for (std::size_t at = 0; at + 2 <= body.size() && at + 2 + body[at + 1] <= body.size();
         at += 2 + std::size_t { body[at + 1] }) {
        if (is_teletext_data_service(body[at]))
            return true;
    }
    return false;
}

} // namespace

// Returns null when no association entry has named the PID. Only the first m_program_map_count
// slots are searched, so that an unused slot cannot match.
SectionAssembler* TsReader::program_map_assembler(std::uint16_t pid)
{
    auto maps = std::span(m_program_maps).first(m_program_map_count);
    auto found = std::ranges::find(maps, pid, &SectionAssembler::pid);
    return found == maps.end() ? nullptr : &*found;
}

// Follows the counter of one table PID and hands the payload to collect, split between the old and
// the new section. The counter and the partial section live in the assembler, so PIDs do not
// disturb each other.
void TsReader::section_packet(SectionAssembler& assembler, const TransportPacket& packet, item::Sink sink)
{
    // Packets without payload do not advance the counter, so they must not reach the check below.
    if (!packet.has_payload)
        return;
    if (!packet.discontinuity) {
        switch (continuity::judge(assembler.last_counter, packet.continuity_counter)) {
        case continuity::Step::First:
        case continuity::Step::Next:
            break;
        // The payload was taken with the first copy; adding it again would spoil the section's
        // checksum.
        case continuity::Step::Repeat:
            return;
        case continuity::Step::Jump:
            sink(continuity_notice(*assembler.last_counter, packet.continuity_counter, packet.pid, packet.offset));
            // Bytes of the section in progress are missing. Payload is now dropped until a packet
            // announces a section start.
            assembler.in_section = false;
            break;
        }
    }
    assembler.last_counter = packet.continuity_counter;

    if (!packet.unit_start) {
        if (assembler.in_section)
            collect(assembler, packet.payload, SectionStart::Allowed, packet, sink);
        return;
    }
    if (packet.payload.empty())
        return;
    // pointer_field: the bytes before the new section end the one in progress.
    const std::size_t pointer = packet.payload[0];
    const auto rest = packet.payload.subspan(1);
    // With a pointer of 3, the first three bytes finish the old section and the new one starts at
    // the fourth. A pointer past the payload is cut to its size here, and then no new section
    // starts below.
    if (assembler.in_section)
        collect(assembler, rest.first(std::min(pointer, rest.size())), SectionStart::NotAllowed, packet, sink);
    assembler.in_section = false; // whatever was not completed by now is lost
    if (pointer < rest.size())
        collect(assembler, rest.subspan(pointer), SectionStart::Allowed, packet, sink);
}

// Adds payload bytes to the section in progress; where `start` allows, bytes
// after a completed section begin another one, until stuffing.
void TsReader::collect(SectionAssembler& assembler, std::span<const std::uint8_t> data, SectionStart start,
                       const TransportPacket& packet, item::Sink sink)
{
    std::size_t at = 0;
    while (at < data.size()) {
        if (!assembler.in_section) {
            if (start == SectionStart::NotAllowed || data[at] == STUFFING)
                return;
            // Only the header's size is known yet; expected grows once section_length can be read.
            assembler.in_section = true;
            assembler.fill = 0;
            assembler.expected = SECTION_HEADER_BYTES;
        }
        const std::size_t taken = std::min<std::size_t>(assembler.expected - assembler.fill, data.size() - at);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), taken,
                    assembler.section.begin() + assembler.fill);
        assembler.fill = static_cast<std::uint16_t>(assembler.fill + taken);
        at += taken;
        if (assembler.fill < assembler.expected)
            return;
        // The header may have been split between packets, so the length is read from the assembled
        // bytes, not from data. A length of 13 raises expected from 3 to 16.
        if (assembler.expected == SECTION_HEADER_BYTES) {
            const std::uint16_t section_length = read_u12_be(assembler.section, 1);
            if (section_length > MAX_SECTION_LENGTH) {
                sink(pid_notice(NoticeCode::SectionMalformed, packet.pid, packet.offset));
                assembler.in_section = false;
                return; // the rest of this packet belongs to the broken section
            }
            assembler.expected = static_cast<std::uint16_t>(SECTION_HEADER_BYTES + section_length);
            // With a length of 0 nothing is missing, and the section completes without another
            // round.
            if (assembler.fill < assembler.expected)
                continue;
        }
        assembler.in_section = false;
        complete_section(assembler, packet, sink);
    }
}

// Judges a gathered section and passes it to the reader of its table. The checksum comes first,
// since no field can be relied on until it fits. Sections without the long syntax or not yet in
// force are then dropped without a notice.
void TsReader::complete_section(SectionAssembler& assembler, const TransportPacket& packet, item::Sink sink)
{
    const auto section = std::span<const std::uint8_t>(assembler.section).first(assembler.fill);
    if (!crc32::section_sound(section)) {
        sink(pid_notice(NoticeCode::SectionChecksum, packet.pid, packet.offset));
        return;
    }
    // Byte 1 bit 7: section_syntax_indicator. Byte 5 bit 0: current_next_indicator.
    const bool usable = section.size() > 5 && (section[1] & 0x80) != 0 && (section[5] & 0x01) != 0;
    // Having six bytes or more also means that the table readers can subtract CRC_BYTES without
    // wrapping below zero.
    if (!usable)
        return;
    const std::uint8_t table_id = section[0];
    if (&assembler == &m_association) {
        if (table_id == TABLE_PROGRAM_ASSOCIATION)
            program_association(section, packet, sink);
        return;
    }
    // Maps of several programs can share a PID; only the program for which this assembler was
    // added is followed.
    if (table_id == TABLE_PROGRAM_MAP && read_u16_be(section, 3) == assembler.program_number)
        program_map(assembler, section, packet, sink);
}

// Adds an assembler for each new program map PID. Entries are only added, so repeating a table
// changes nothing. In a section of 16 bytes the entries end at 12, which leaves one, at byte 8.
void TsReader::program_association(std::span<const std::uint8_t> section, const TransportPacket& packet,
                                   item::Sink sink)
{
    const std::size_t end = section.size() - CRC_BYTES;
    for (std::size_t at = SYNTAX_HEADER_BYTES; at + PAT_ENTRY_BYTES <= end; at += PAT_ENTRY_BYTES) {
        const std::uint16_t program_number = read_u16_be(section, at);
        const std::uint16_t pid = read_u13_be(section, at + 2);
        if (program_number == 0)
            continue; // the network information PID
        // A PID has one assembler: if a second program names the same PID, the first program keeps
        // it.
        if (pid == PAT_PID || program_map_assembler(pid) != nullptr)
            continue;
        if (m_program_map_count == MAX_PROGRAMS) {
            if (!m_program_limit_reported) {
                m_program_limit_reported = true;
                sink(item::Item { item::Notice { .line = std::nullopt,
                                                 .code = NoticeCode::TooMany,
                                                 .data = { static_cast<std::uint16_t>(item::Limit::Programs), 0, 0 },
                                                 .count = 0,
                                                 .offset = packet.offset } });
            }
            continue;
        }
        SectionAssembler& added = m_program_maps[m_program_map_count++];
        added.pid = pid;
        added.program_number = program_number;
    }
}

// Walks the streams of a program map and passes on those of private PES type. Maps are repeated
// regularly, so a version already read is ignored; otherwise its teletext entries would be sent
// again each time.
void TsReader::program_map(SectionAssembler& assembler, std::span<const std::uint8_t> section,
                           const TransportPacket& packet, item::Sink sink)
{
    // Byte 5: reserved (7-6), version_number (5-1), current_next_indicator (0).
    const std::uint8_t version = (section[5] >> 1) & 0x1F;
    // A byte 5 of 0xC3 gives version 1, for example.
    if (assembler.version == version)
        return;
    // Stored before the length checks, so that a malformed map is reported once and not at each
    // repeat.
    assembler.version = version;

    const std::uint16_t program_number = assembler.program_number;
    if (section.size() < PMT_FIXED_BYTES + CRC_BYTES) {
        sink(pid_notice(NoticeCode::SectionMalformed, packet.pid, packet.offset));
        return;
    }
    const std::size_t end = section.size() - CRC_BYTES;
    std::size_t at = PMT_FIXED_BYTES + read_u12_be(section, 10); // after program_info_length's descriptors
    if (at > end) {
        sink(pid_notice(NoticeCode::SectionMalformed, packet.pid, packet.offset));
        return;
    }
    while (at + ES_ENTRY_BYTES <= end) {
        const std::uint8_t stream_type = section[at];
        const std::uint16_t pid = read_u13_be(section, at + 1);
        const std::size_t es_info_length = read_u12_be(section, at + 3);
        const std::size_t info = at + ES_ENTRY_BYTES;
        // Past this point the next entry would be read from the checksum or beyond. Streams before
        // the broken entry have been handled already and stay so.
        if (info + es_info_length > end) {
            sink(pid_notice(NoticeCode::SectionMalformed, packet.pid, packet.offset));
            return;
        }
        if (stream_type == STREAM_TYPE_PRIVATE_PES)
            elementary_stream(section.subspan(info, es_info_length), program_number, pid, sink);
        at = info + es_info_length;
    }
}

// Reads one stream's descriptors, reports its teletext entries and decides whether it becomes the
// service. The entries are sent for every teletext stream that gets here, chosen or not.
void TsReader::elementary_stream(std::span<const std::uint8_t> es_info, std::uint16_t program_number,
                                 std::uint16_t pid, item::Sink sink)
{
    bool carries_teletext = false;
    std::optional<item::Item::SubtitlePage> subtitle_page;
    for (std::size_t at = 0; at + 2 <= es_info.size();) {
        const std::uint8_t tag = es_info[at];
        const std::size_t length = es_info[at + 1];
        // Descriptors read so far still count; only the one that overruns is dropped.
        if (at + 2 + length > es_info.size())
            break;
        const auto body = es_info.subspan(at + 2, length);
        at += 2 + length;
        switch (tag) {
        case TAG_VBI_DATA:
            carries_teletext = carries_teletext || vbi_data_carries_teletext(body);
            break;
        case TAG_VBI_TELETEXT:
        case TAG_TELETEXT:
            carries_teletext = true;
            for (std::size_t e = 0; e + TELETEXT_ENTRY_BYTES <= body.size(); e += TELETEXT_ENTRY_BYTES) {
                const auto entry
                    = teletext_entry(body.subspan(e).first<TELETEXT_ENTRY_BYTES>(), tag, program_number, pid);
                sink(item::Item { entry });
                if (!subtitle_page && is_subtitle_type(entry.teletext_type))
                    subtitle_page = item::Item::SubtitlePage { .magazine = entry.magazine, .page = entry.page };
            }
            break;
        default:
            break;
        }
    }
    if (!carries_teletext)
        return;

    // Without options the first teletext stream matches. A PID option outranks a service option.
    bool matches = true;
    if (m_pid_option)
        matches = pid == *m_pid_option;
    else if (m_service_option)
        matches = program_number == *m_service_option;
    // The choice is made once, and later maps do not change it. With a PID option the constructor
    // has made it, so no Service item is sent.
    if (!m_service_chosen && matches) {
        m_service_chosen = true;
        m_service_pid = pid;
        m_service_program = program_number;
        sink(item::Item { item::Item::Service { .program_number = program_number, .pid = pid } });
    }
    // Kept apart from the choice above, because the stream may have been chosen by option or by an
    // earlier map version that had no subtitle entry.
    if (m_service_chosen && pid == m_service_pid && subtitle_page && !m_subtitle_page_reported) {
        m_subtitle_page_reported = true;
        sink(item::Item { *subtitle_page });
    }
}

} // namespace brimtal_formats::transport::reader
