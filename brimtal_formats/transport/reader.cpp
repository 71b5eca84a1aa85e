/*
 * Finds the packets in a raw transport stream and routes their payload. Input is copied to a
 * buffer that drain empties: without lock, synchronise looks for a sync byte that judge accepts;
 * with lock, handle_packet decodes the header and passes table PIDs to section_packet and the
 * service PID to teletext_packet, which feeds the parser. The tables choose the service unless a
 * PID was given. Bytes passed over are gathered into one run, reported at the next packet or at
 * the end. Call feed for the input in order, then finish once.
 */
#include "brimtal_formats/transport/reader.hpp"

#include "brimtal_core/saturating.hpp"
#include "brimtal_formats/transport/continuity.hpp"
#include "brimtal_formats/transport/notice.hpp"

#include <algorithm>
#include <cstring>

namespace brimtal_formats::transport::reader {

namespace {

using item::NoticeCode;

// An empty result leaves the size to judge, which then asks for two later sync bytes instead of
// one.
std::optional<std::uint8_t> size_index_of(detect::TsVariant variant)
{
    switch (variant) {
    case detect::TsVariant::Packets188: return 0;
    case detect::TsVariant::Packets192: return 1;
    case detect::TsVariant::Packets204: return 2;
    case detect::TsVariant::Search: return std::nullopt;
    }
    return std::nullopt; // a variant byte of no known size: find it
}

constexpr std::uint8_t SIZE_INDEX_192 = 1;
constexpr std::size_t PREFIX_BYTES_192 = 4;

} // namespace

TsReader::TsReader(TsOptions options)
    : m_source_tag(options.source_tag)
    , m_pid_option(options.pid)
    , m_service_option(options.service)
    , m_size_index(size_index_of(options.variant))
    , m_parser(pes::Carriage::Transport, options.source_tag)
{
    m_association.pid = PAT_PID;
    // A PID given by option is the service from the start, so its packets are read before any
    // table names it.
    if (m_pid_option) {
        m_service_chosen = true;
        m_service_pid = *m_pid_option;
    }
}

// Accepts input cut at any point. After a drain at most two packet sizes stay unread, and the
// buffer must be larger than that: without free room the loop would not advance.
void TsReader::feed(std::span<const std::uint8_t> bytes, item::Sink sink)
{
    m_total_fed = brimtal_core::saturating::add(m_total_fed, bytes.size());
    while (!bytes.empty()) {
        const std::size_t taken = std::min(bytes.size(), INPUT_BUFFER_BYTES - m_fill);
        std::memcpy(m_buffer.data() + m_fill, bytes.data(), taken);
        m_fill += taken;
        bytes = bytes.subspan(taken);

        drain(DrainMode::Feed, sink);

        // Keep the unread bytes at the front for the next round.
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, m_fill - m_start);
        // Advances by the bytes dropped from the front, so that buffer positions still convert to
        // input offsets. All these steps use m_start, so it is cleared last.
        m_buffer_offset = brimtal_core::saturating::add(m_buffer_offset, m_start);
        m_fill -= m_start;
        m_start = 0;
    }
}

// The order matters: drain can still extend a skipped run, so the run is closed after it, and the
// verdict on the service has to wait for the last packets.
void TsReader::finish(item::Sink sink)
{
    drain(DrainMode::Finish, sink);
    close_skipped_run(sink);
    m_parser.close_skipped_run(sink);
    // A service announced whose packets never came is as good as none.
    if (!m_service_chosen || !m_service_data_seen)
        sink(item::Item { item::byte_notice(NoticeCode::NoTeletextService, 0, m_total_fed) });
}

void TsReader::drain(DrainMode mode, item::Sink sink)
{
    while (m_start < m_fill) {
        if (!m_locked) {
            if (!synchronise(mode))
                return;
            continue;
        }
        const std::size_t packet_bytes = PACKET_SIZES[*m_size_index];
        const std::size_t held = m_fill - m_start;
        if (mode == DrainMode::Feed && held < packet_bytes)
            return;
        // The last packet need not have its full size. In a 192-byte stream locked behind the
        // first prefix, no further prefix follows the last 188 bytes; they are still read, and
        // only a shorter rest is trailing.
        if (mode == DrainMode::Finish && held < TS_PACKET_BYTES) {
            close_skipped_run(sink);
            sink(item::Item { item::byte_notice(NoticeCode::TrailingBytes, static_cast<std::uint32_t>(held),
                                                offset_of(m_start)) });
            m_start = m_fill;
            return;
        }
        // Only the lock is given up. The size stays known, so one later sync byte is enough to
        // lock again.
        if (m_buffer[m_start] != SYNC_BYTE) {
            m_locked = false;
            continue;
        }
        close_skipped_run(sink);
        const std::uint64_t offset = offset_of(m_start);
        const auto bytes = std::span(m_buffer).subspan(m_start).first<TS_PACKET_BYTES>();
        m_start += std::min(packet_bytes, held);
        handle_packet(bytes, offset, sink);
    }
}

// Returns true with m_start on an accepted packet, false when the buffer offers no more for now.
// Skipped bytes are recorded before m_start moves, because their offset is taken from it.
bool TsReader::synchronise(DrainMode mode)
{
    for (std::size_t at = m_start; at < m_fill; ++at) {
        if (m_buffer[at] != SYNC_BYTE)
            continue;
        switch (judge(at, mode)) {
        case Candidate::Rejected:
            continue;
        case Candidate::NeedMore:
            skip(offset_of(m_start), at - m_start);
            m_start = at;
            return false;
        case Candidate::Accepted:
            skip(offset_of(m_start), at - m_start);
            m_start = at;
            m_locked = true;
            return true;
        }
    }
    skip(offset_of(m_start), m_fill - m_start);
    m_start = m_fill;
    return false;
}

// A sync byte at `at` begins a packet when sync bytes follow it one packet
// on (two when the size is still unknown), for the first size that fits.
TsReader::Candidate TsReader::judge(std::size_t at, DrainMode mode)
{
    if (mode == DrainMode::Finish && m_fill - at < TS_PACKET_BYTES)
        return Candidate::Rejected;
    // With the size unknown and 188 tried first, a sync byte at 0 needs others at 188 and 376.
    const std::size_t first = m_size_index ? *m_size_index : 0;
    const std::size_t last = m_size_index ? *m_size_index : PACKET_SIZES.size() - 1;
    const std::size_t later_syncs = m_size_index ? 1 : 2;
    for (std::size_t index = first; index <= last; ++index) {
        bool fits = true;
        for (std::size_t k = 1; k <= later_syncs && fits; ++k) {
            const std::size_t position = at + k * PACKET_SIZES[index];
            if (position >= m_fill) {
                if (mode == DrainMode::Feed)
                    return Candidate::NeedMore;
                continue; // at the end of input, what is missing does not contradict
            }
            fits = m_buffer[position] == SYNC_BYTE;
        }
        if (fits) {
            // Kept from here on: after a loss of lock no other size is tried.
            m_size_index = static_cast<std::uint8_t>(index);
            return Candidate::Accepted;
        }
    }
    return Candidate::Rejected;
}

void TsReader::handle_packet(std::span<const std::uint8_t, TS_PACKET_BYTES> bytes, std::uint64_t offset,
                             item::Sink sink)
{
    TransportPacket packet;
    // Byte 1: transport_error_indicator (7), payload_unit_start_indicator (6),
    // transport_priority (5), PID bits 12-8 (4-0). Byte 2: PID bits 7-0.
    // Byte 3: scrambling control (7-6), adaptation_field_control (5-4),
    // continuity_counter (3-0).
    const bool transport_error = (bytes[1] & 0x80) != 0;
    packet.unit_start = (bytes[1] & 0x40) != 0;
    packet.pid = static_cast<std::uint16_t>(((bytes[1] & 0x1F) << 8) | bytes[2]);
    const std::uint8_t adaptation_field_control = (bytes[3] >> 4) & 0x03;
    packet.continuity_counter = bytes[3] & 0x0F;
    packet.offset = offset;

    // The notice does not stop the packet; its fields are still used below.
    if (transport_error)
        sink(pid_notice(NoticeCode::TransportError, packet.pid, offset));
    if (packet.pid == NULL_PID)
        return;
    if (adaptation_field_control == 0) {
        sink(pid_notice(NoticeCode::NoPayload, packet.pid, offset));
        return;
    }
    std::size_t payload_start = 4;
    if ((adaptation_field_control & 0x02) != 0) {
        const std::uint8_t adaptation_field_length = bytes[4];
        payload_start = 5 + std::size_t { adaptation_field_length };
        // A length of 183 puts the start at 188 and leaves an empty payload; 184 puts it at 189,
        // past the packet.
        if (payload_start > TS_PACKET_BYTES) {
            sink(pid_notice(NoticeCode::AdaptationTooLong, packet.pid, offset));
            return;
        }
        // With a length of 0 there is no flags byte, and byte 5 is already payload.
        if (adaptation_field_length != 0)
            packet.discontinuity = (bytes[5] & 0x80) != 0;
    }
    packet.has_payload = (adaptation_field_control & 0x01) != 0;
    if (packet.has_payload) {
        packet.payload = bytes.subspan(payload_start);
        packet.payload_offset = brimtal_core::saturating::add(offset, payload_start);
    }

    if (packet.pid == PAT_PID)
        section_packet(m_association, packet, sink);
    else if (SectionAssembler* assembler = program_map_assembler(packet.pid))
        section_packet(*assembler, packet, sink);

    if (m_service_chosen && packet.pid == m_service_pid)
        teletext_packet(packet, sink);
}

void TsReader::teletext_packet(const TransportPacket& packet, item::Sink sink)
{
    if (!packet.has_payload)
        return;
    // Tells finish that the chosen service did send data.
    m_service_data_seen = true;
    if (!packet.discontinuity) {
        switch (continuity::judge(m_service_counter, packet.continuity_counter)) {
        case continuity::Step::First:
        case continuity::Step::Next:
            break;
        case continuity::Step::Repeat:
            return; // a duplicate: its payload was taken already
        case continuity::Step::Jump:
            sink(continuity_notice(*m_service_counter, packet.continuity_counter, packet.pid, packet.offset));
            m_parser.abandon(); // nothing is built from data around the gap
            break;
        }
    }
    m_service_counter = packet.continuity_counter;
    if (packet.unit_start)
        m_parser.start_packet();
    m_parser.feed(packet.payload, packet.payload_offset, sink);
}

// Extends the run in progress; the start is fixed by the first call alone. A stretch spread over
// several feeds thus gives one notice.
void TsReader::skip(std::uint64_t offset, std::size_t count)
{
    if (count == 0)
        return;
    if (!m_skipping) {
        m_skipping = true;
        m_skipped_start = offset;
        m_skipped_count = 0;
    }
    m_skipped_count = brimtal_core::saturating::add(m_skipped_count, count);
}

void TsReader::close_skipped_run(item::Sink sink)
{
    if (!m_skipping)
        return;
    m_skipping = false;
    // The prefix before the first packet of a 192-byte stream is no damage.
    const bool first_prefix
        = m_size_index == SIZE_INDEX_192 && m_skipped_start == 0 && m_skipped_count == PREFIX_BYTES_192;
    // Example: bytes 0 to 3 are skipped and the first sync byte is at 4, which gives start 0 and
    // count 4.
    if (first_prefix)
        return;
    sink(item::Item { item::byte_notice(NoticeCode::SkippedBytes, m_skipped_count, m_skipped_start) });
}

} // namespace brimtal_formats::transport::reader
