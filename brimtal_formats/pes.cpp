/*
 * Takes PES packets apart with a state machine that can stop and resume at any byte, so chunks may
 * be cut anywhere. feed() lets take_run() swallow bytes that need no decision and hands the others
 * to step(), which calls the handler of the current state. A finished data unit becomes a teletext
 * packet stamped with the time read from its PES header. While the packet length is known,
 * m_bytes_left is counted down on both routes, and end_packet() goes back to searching or idling,
 * depending on the carriage.
 */
#include "brimtal_formats/pes.hpp"

#include "brimtal_core/bit_order.hpp"
#include "brimtal_core/saturating.hpp"

#include <algorithm>
#include <utility>

namespace brimtal_formats::pes {

namespace {

using brimtal_core::packet::PACKET_BYTES;
using item::NoticeCode;

// Header byte indexes, counted from the first byte of the start code.
constexpr std::uint8_t STREAM_ID = 3;
constexpr std::uint8_t LENGTH_LOW = 5;        // last byte of PES_packet_length
constexpr std::uint8_t FIRST_COUNTED = 6;     // PES_packet_length counts from here
constexpr std::uint8_t SECOND_FLAGS = 7;      // PTS_DTS_flags in bits 7-6
constexpr std::uint8_t HEADER_DATA_LENGTH = 8;

// The framing code a data unit must carry, by data_unit_id; 0 for units
// that hold no teletext packet.
constexpr std::uint8_t expected_framing_code(std::uint8_t data_unit_id)
{
    // These are the values as they stand in the stream: complete_unit() compares them with the raw
    // byte, before any bit reversal.
    switch (data_unit_id) {
    case 0x02: return 0xE4; // EBU teletext non-subtitle data
    case 0x03: return 0xE4; // EBU teletext subtitle data
    case 0xC0: return 0x1B; // inverted teletext
    default: return 0;
    }
}

item::Item notice(NoticeCode code, std::uint64_t offset, std::uint16_t a = 0, std::uint16_t b = 0)
{
    return item::Item { item::Notice { .line = std::nullopt, .code = code, .data = { a, b, 0 }, .count = 0,
                                       .offset = offset } };
}

} // namespace

// m_state copies m_return_state, which works because the class declares m_return_state first and
// members are initialised in that order.
PesParser::PesParser(Carriage carriage, std::uint16_t source_tag)
    : m_carriage(carriage)
    , m_return_state(carriage == Carriage::Plain ? State::Searching : State::Idle)
    , m_state(m_return_state)
    , m_source_tag(source_tag)
{
}

void PesParser::feed(std::span<const std::uint8_t> bytes, std::uint64_t offset, item::Sink sink)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (m_state == State::Idle)
            return; // nothing is read until the next packet start
        // A run of 0 means that the next byte needs a decision; step() then takes exactly that
        // one, so the loop moves on either way.
        if (std::size_t run = take_run(bytes.subspan(i)); run != 0) {
            i += run;
            continue;
        }
        step(bytes[i], brimtal_core::saturating::add(offset, i), sink);
        ++i;
    }
}

// The bytes in the middle of a data unit or of a packet being skipped need no
// decision each: they are taken in one go. The last byte of a unit or of a
// packet is left to step(), which acts on it.
std::size_t PesParser::take_run(std::span<const std::uint8_t> bytes)
{
    // The subtraction cannot wrap: a bounded packet has at least one byte left, since end_packet()
    // clears m_bounded as soon as the count reaches 0.
    const std::size_t packet_room = m_bounded ? std::size_t { m_bytes_left } - 1 : bytes.size();
    std::size_t run = 0;
    // The first four bytes of a unit go through step(), which notes the unit's offset, its length
    // and the offset of its framing code.
    if (m_state == State::DataUnits && m_unit_fill > 3) {
        // With a length of 44 and 4 bytes held, the room is 2 + 44 - 4 - 1 = 41; step() then adds
        // the 46th byte and completes the unit.
        const std::size_t unit_room = 2u + m_unit[1] - m_unit_fill - 1;
        run = std::min({ bytes.size(), packet_room, unit_room });
        std::copy_n(bytes.begin(), run, m_unit.begin() + m_unit_fill);
        m_unit_fill = static_cast<std::uint16_t>(m_unit_fill + run);
    } else if (m_state == State::Skipping) {
        run = std::min(bytes.size(), packet_room);
    }
    if (m_bounded)
        m_bytes_left -= static_cast<std::uint32_t>(run);
    return run;
}

void PesParser::start_packet()
{
    m_state = State::Header;
    m_header_seen = 0;
    m_matched = 0;
    m_bounded = false;
    m_bytes_left = 0;
    m_unit_fill = 0;
    // A packet without a PTS must not inherit the time of the packet before it.
    m_time_us.reset();
}

void PesParser::abandon() { end_packet(); }

void PesParser::close_skipped_run(item::Sink sink)
{
    if (!m_skipping)
        return;
    m_skipping = false;
    sink(item::Item { item::byte_notice(NoticeCode::SkippedBytes, m_skipped_count, m_skipped_start) });
}

// Must be asked before the byte is handled, while m_header_seen is still the index of that byte.
bool PesParser::counts_against_length() const
{
    switch (m_state) {
    case State::Idle:
    case State::Searching:
        return false;
    case State::Header:
        return m_header_seen >= FIRST_COUNTED;
    case State::HeaderData:
    case State::DataIdentifier:
    case State::DataUnits:
    case State::Skipping:
        return true;
    }
    std::unreachable();
}

void PesParser::step(std::uint8_t byte, std::uint64_t offset, item::Sink sink)
{
    // Settled before the handler runs, because the handler may change the state: the last length
    // byte can switch to Skipping and would then be counted itself.
    const bool counted = m_bounded && counts_against_length();
    switch (m_state) {
    case State::Idle:
        return;
    case State::Searching:
        search(byte, offset);
        return;
    case State::Header:
        header_byte(byte, offset, sink);
        break;
    case State::HeaderData:
        header_data_byte(byte);
        break;
    case State::DataIdentifier:
        data_identifier(byte, offset, sink);
        break;
    case State::DataUnits:
        data_unit_byte(byte, offset, sink);
        break;
    case State::Skipping:
        break;
    }
    // Counted down after the handler, so a unit that ends on the packet's last byte is delivered
    // before end_packet() clears the buffer.
    if (counted && --m_bytes_left == 0)
        end_packet();
}

// Zeros are held back in m_matched until it is clear whether they begin a start code. For 00 00 00
// 01 the first zero is skipped, and the packet begins at the second.
void PesParser::search(std::uint8_t byte, std::uint64_t offset)
{
    if (byte == 0x00) {
        if (m_matched == 0)
            m_match_start = offset;
        if (m_matched < 2) {
            ++m_matched;
            return;
        }
        // 00 00 00: the last two zeros may still begin a start code.
        skip(m_match_start, 1);
        m_match_start = brimtal_core::saturating::add(m_match_start, std::uint64_t { 1 });
        return;
    }
    if (byte == 0x01 && m_matched == 2) {
        m_matched = 0;
        // start_packet() zeroes m_header_seen, so the 3 start code bytes already matched are
        // entered after it; the next byte is then taken as the stream_id.
        start_packet();
        m_packet_offset = m_match_start;
        m_header_seen = 3;
        return;
    }
    // The held zeros are skipped together with this byte: 00 00 47 adds 3, counted from the first
    // zero.
    skip(m_matched == 0 ? offset : m_match_start, std::uint32_t { m_matched } + 1);
    m_matched = 0;
}

void PesParser::header_byte(std::uint8_t byte, std::uint64_t offset, item::Sink sink)
{
    const std::uint8_t index = m_header_seen++;
    if (index < STREAM_ID) {
        // A packet start given from outside: the start code must be there.
        if (index == 0)
            m_packet_offset = offset;
        // search() enters the header at index 3, so a start code it has matched is not checked
        // again here.
        const std::uint8_t expected = index < 2 ? 0x00 : 0x01;
        if (byte != expected) {
            sink(notice(NoticeCode::StartCodeMissing, offset));
            end_packet();
        }
        return;
    }
    m_header[index] = byte;

    if (index == LENGTH_LOW) {
        // search() has no sink, so the run before this packet is reported here, ahead of the
        // notices about the packet's stream and length.
        close_skipped_run(sink);
        const std::uint16_t length = static_cast<std::uint16_t>((m_header[4] << 8) | m_header[5]);
        m_bounded = length != 0;
        m_bytes_left = length;
        const std::uint8_t stream_id = m_header[STREAM_ID];
        if (stream_id != PRIVATE_STREAM_1) {
            sink(notice(NoticeCode::OtherStream, m_packet_offset, stream_id));
            pass_over_packet();
            return;
        }
        if (!m_bounded)
            sink(notice(NoticeCode::UnboundedPacket, m_packet_offset));
        return;
    }
    if (index == HEADER_DATA_LENGTH) {
        m_time_us.reset();
        // The upper flag bit alone decides: it is set both for a PTS alone and for a PTS with a
        // DTS.
        m_pts_flag = (m_header[SECOND_FLAGS] & 0x80) != 0;
        m_pts_seen = 0;
        m_header_data_left = byte;
        // Zero must bypass HeaderData, where the count is lowered before it is tested and would
        // wrap to 255.
        m_state = m_header_data_left == 0 ? State::DataIdentifier : State::HeaderData;
    }
}

void PesParser::header_data_byte(std::uint8_t byte)
{
    // The PTS comes first in the header data; the bytes after it are counted but not kept.
    if (m_pts_flag && m_pts_seen < PTS_BYTES)
        m_pts[m_pts_seen++] = byte;
    if (--m_header_data_left != 0)
        return;
    // Header data shorter than five bytes leaves the time unset.
    if (m_pts_seen == PTS_BYTES)
        m_time_us = pts_to_us(read_pts(m_pts));
    m_state = State::DataIdentifier;
}

void PesParser::data_identifier(std::uint8_t byte, std::uint64_t offset, item::Sink sink)
{
    if (is_teletext_data_identifier(byte)) {
        m_state = State::DataUnits;
        m_unit_fill = 0;
        return;
    }
    sink(notice(NoticeCode::OtherDataIdentifier, offset, byte));
    pass_over_packet();
}

void PesParser::data_unit_byte(std::uint8_t byte, std::uint64_t offset, item::Sink sink)
{
    if (m_unit_fill == 0) {
        // A packet of unknown length ends where the next one starts.
        if (byte == 0x00 && m_carriage == Carriage::Plain && !m_bounded) {
            m_state = State::Searching;
            m_matched = 1;
            m_match_start = offset;
            return;
        }
        m_unit_offset = offset;
    }
    if (m_unit_fill == 3)
        m_framing_offset = offset;
    m_unit[m_unit_fill++] = byte;
    // The length byte does not count itself or the id: a length of 44 ends the unit at 46 bytes.
    // The largest, 2 + 255, just fills m_unit.
    if (m_unit_fill >= 2 && m_unit_fill == 2u + m_unit[1]) {
        complete_unit(sink);
        m_unit_fill = 0;
    }
}

void PesParser::complete_unit(item::Sink sink)
{
    const std::uint8_t data_unit_id = m_unit[0];
    const std::uint8_t data_unit_length = m_unit[1];
    const std::uint8_t framing_code = expected_framing_code(data_unit_id);
    if (framing_code == 0)
        return; // stuffing and other services
    // This check must come before the reads below: with 44 or more, the framing code and m_unit[4]
    // to m_unit[45] all belong to this unit and not to an earlier one.
    if (data_unit_length < TELETEXT_UNIT_MIN_LENGTH) {
        sink(notice(NoticeCode::DataUnitTooShort, m_unit_offset, data_unit_id, data_unit_length));
        return;
    }
    if (m_unit[3] != framing_code) {
        sink(notice(NoticeCode::FramingCode, m_framing_offset, m_unit[3]));
        return;
    }

    // data_field: bits 7-6 reserved, bit 5 field_parity, bits 4-0 line_offset.
    const std::uint8_t data_field = m_unit[2];
    const std::uint8_t line_offset = data_field & 0x1F;
    const bool field_parity = (data_field & 0x20) != 0;

    item::Item::Packet packet {};
    std::transform(m_unit.begin() + 4, m_unit.begin() + 4 + PACKET_BYTES, packet.packet.bytes.begin(),
                   brimtal_core::bit_order::reverse);
    packet.meta.time_us = m_time_us;
    packet.meta.source_tag = m_source_tag;
    if (line_offset != 0) {
        packet.meta.line = line_offset;
        packet.meta.field = field_parity ? brimtal_core::packet::Field::First : brimtal_core::packet::Field::Second;
    }
    sink(item::Item { packet });
}

void PesParser::skip(std::uint64_t offset, std::uint32_t count)
{
    // The offset matters only when a run opens; later calls just add their count, which stops at
    // its maximum.
    if (!m_skipping) {
        m_skipping = true;
        m_skipped_start = offset;
        m_skipped_count = count;
        return;
    }
    m_skipped_count = brimtal_core::saturating::add(m_skipped_count, count);
}

void PesParser::end_packet()
{
    m_state = m_return_state;
    m_matched = 0;
    m_bounded = false;
    m_bytes_left = 0;
    m_unit_fill = 0;
}

void PesParser::pass_over_packet()
{
    // Without a length there is no end to count down to, so the parser goes straight back to its
    // return state.
    if (m_bounded) {
        m_state = State::Skipping;
        return;
    }
    end_packet();
}

PesReader::PesReader(PesOptions options)
    : m_parser(Carriage::Plain, options.source_tag)
{
}

void PesReader::feed(std::span<const std::uint8_t> bytes, item::Sink sink)
{
    // The total is still the offset of this chunk's first byte here, so it may grow only after the
    // call.
    m_parser.feed(bytes, m_total_fed, sink);
    m_total_fed = brimtal_core::saturating::add(m_total_fed, bytes.size());
}

// Reports a run still open at the end of input, when no further header will close it.
void PesReader::finish(item::Sink sink) { m_parser.close_skipped_run(sink); }

} // namespace brimtal_formats::pes
