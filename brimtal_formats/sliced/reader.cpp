/*
 * Cuts the input into fixed 64-byte records and passes on the teletext ones as packets. feed()
 * first completes a record left over from the last chunk, then reads whole records in place, and
 * buffers what remains. finish() must follow the last chunk, as only it reports an incomplete
 * record.
 */
#include "brimtal_formats/sliced/reader.hpp"

#include "brimtal_core/saturating.hpp"

#include <algorithm>
#include <utility>

namespace brimtal_formats::sliced::reader {

using brimtal_core::packet::Field;
using brimtal_core::packet::PACKET_BYTES;

SlicedReader::SlicedReader(SlicedOptions options)
    : m_byte_order(options.byte_order)
    , m_source_tag(options.source_tag)
{
}

void SlicedReader::feed(std::span<const std::uint8_t> bytes, item::Sink sink)
{
    // Kept before the total grows, because the offset of a buffered rest is counted from the start
    // of this chunk.
    const std::uint64_t base = m_total_fed;
    m_total_fed = brimtal_core::saturating::add(m_total_fed, bytes.size());

    std::size_t i = 0;
    // Complete the buffered record first.
    if (m_fill > 0) {
        std::size_t taken = std::min(RECORD_BYTES - m_fill, bytes.size());
        std::copy_n(bytes.begin(), taken, m_record.begin() + static_cast<std::ptrdiff_t>(m_fill));
        m_fill += taken;
        i = taken;
        // Still short: m_record_start stays as it is, so it keeps pointing at the record's first
        // byte however many chunks it spans.
        if (m_fill < RECORD_BYTES)
            return;
        m_fill = 0;
        take_record(m_record, sink);
    }
    // Whole records straight from the chunk.
    for (; bytes.size() - i >= RECORD_BYTES; i += RECORD_BYTES)
        take_record(bytes.subspan(i).first<RECORD_BYTES>(), sink);
    // Keep the partial rest.
    if (i < bytes.size()) {
        m_record_start = brimtal_core::saturating::add(base, i);
        // Less than a whole record, since the loop above has taken all of those; m_record cannot
        // overflow.
        m_fill = bytes.size() - i;
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), m_record.begin());
    }
}

void SlicedReader::finish(item::Sink sink)
{
    if (m_fill == 0)
        return;
    sink(item::Item { item::byte_notice(item::NoticeCode::TrailingBytes, static_cast<std::uint32_t>(m_fill),
                                        m_record_start) });
    m_fill = 0;
}

std::uint32_t SlicedReader::read_u32(std::span<const std::uint8_t, RECORD_BYTES> record, std::size_t offset) const
{
    // Widened to 32 bits before shifting, so that a top byte of 0x80 or more is not shifted into a
    // sign bit.
    std::uint32_t b0 = record[offset], b1 = record[offset + 1], b2 = record[offset + 2], b3 = record[offset + 3];
    switch (m_byte_order) {
    case detect::SlicedVariant::LittleEndian: return b0 | b1 << 8 | b2 << 16 | b3 << 24;
    case detect::SlicedVariant::BigEndian: return b0 << 24 | b1 << 16 | b2 << 8 | b3;
    }
    std::unreachable();
}

void SlicedReader::take_record(std::span<const std::uint8_t, RECORD_BYTES> record, item::Sink sink) const
{
    // The wrong byte order shows up here: a service of 1 then reads as 0x01000000, and the record
    // is passed over without a notice.
    if (read_u32(record, SERVICE_OFFSET) != SERVICE_TELETEXT)
        return;

    item::Item::Packet packet {};
    // The bytes are copied in the bit order they have in the record.
    std::copy_n(record.begin() + DATA_OFFSET, PACKET_BYTES, packet.packet.bytes.begin());
    std::uint32_t field = read_u32(record, FIELD_OFFSET);
    std::uint32_t line = read_u32(record, LINE_OFFSET);
    packet.meta.field = field == 0 ? Field::First : field == 1 ? Field::Second : Field::Unknown;
    if (line >= 1 && line <= 0xFFFF)
        packet.meta.line = static_cast<std::uint16_t>(line);
    packet.meta.source_tag = m_source_tag;
    sink(item::Item { packet });
}

} // namespace brimtal_formats::sliced::reader
