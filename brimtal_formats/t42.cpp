#include "brimtal_formats/t42.hpp"

#include "brimtal_core/bit_order.hpp"
#include "brimtal_core/saturating.hpp"

#include <algorithm>
#include <cstring>

namespace brimtal_formats::t42 {

using brimtal_core::packet::PACKET_BYTES;

namespace {

// Copies a packet in the pieces that acquisition reads back straight
// away: the two address bytes, then the 40 after them as 16, 16 and 8 (a
// display row's parity and copy). A read served from a single earlier
// store takes its bytes at once; one that spans two stores waits until
// both have reached the cache, which would cost each row more than the
// copy.
void copy_as_read(std::span<const std::uint8_t, PACKET_BYTES> from, std::array<std::uint8_t, PACKET_BYTES>& to)
{
    static_assert(PACKET_BYTES == 2 + 16 + 16 + 8);
    std::memcpy(to.data(), from.data(), 2);
    std::memcpy(to.data() + 2, from.data() + 2, 16);
    std::memcpy(to.data() + 18, from.data() + 18, 16);
    std::memcpy(to.data() + 34, from.data() + 34, 8);
}

} // namespace

T42Reader::T42Reader(T42Options options)
    : m_framing(framing_of(options.variant))
    , m_source_tag(options.source_tag)
    , m_skip_left(options.skip_bytes)
{
    std::get_if<item::Item::Packet>(&m_packet.value)->meta.source_tag = m_source_tag;
}

// Every packet passes here: inlined into the reading loops, as the call
// would cost each packet a good part of what reading it costs.
[[gnu::always_inline]] inline void T42Reader::deliver(std::span<const std::uint8_t, PACKET_BYTES> bytes, item::Sink sink)
{
    if (m_skipping)
        close_skipped_run(sink);
    // Only the bytes change from packet to packet: the item and its meta
    // are built once.
    item::Item::Packet& packet = *std::get_if<item::Item::Packet>(&m_packet.value);
    if (m_framing.bit_reversed)
        std::ranges::transform(bytes, packet.packet.bytes.begin(), brimtal_core::bit_order::reverse);
    else
        copy_as_read(bytes, packet.packet.bytes);
    sink(m_packet);
}

void T42Reader::feed(std::span<const std::uint8_t> bytes, item::Sink sink)
{
    const std::uint64_t base = m_total_fed;
    m_total_fed = brimtal_core::saturating::add(m_total_fed, bytes.size());

    std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip_left, bytes.size()));
    m_skip_left -= i;

    const std::size_t record_bytes = m_framing.record_bytes;
    const auto prefix = std::span(m_framing.prefix).first(m_framing.prefix_bytes);
    while (i < bytes.size()) {
        // Whole records that start at a record boundary go straight from the
        // chunk; everything else passes through the record buffer.
        bool whole_record = m_fill == 0 && bytes.size() - i >= record_bytes
            && (prefix.empty() || std::ranges::equal(bytes.subspan(i, prefix.size()), prefix));
        if (whole_record) {
            deliver(bytes.subspan(i + m_framing.packet_start).first<PACKET_BYTES>(), sink);
            i += record_bytes;
            continue;
        }
        append(bytes[i], brimtal_core::saturating::add(base, i), sink);
        ++i;
    }
}

void T42Reader::finish(item::Sink sink)
{
    close_skipped_run(sink);
    if (m_fill > 0) {
        sink(item::Item { item::byte_notice(item::NoticeCode::TrailingBytes, static_cast<std::uint32_t>(m_fill),
                                            m_record_start) });
        m_fill = 0;
    }
}

bool T42Reader::prefix_in_place() const
{
    std::size_t compared = std::min<std::size_t>(m_fill, m_framing.prefix_bytes);
    return std::equal(m_record.begin(), m_record.begin() + static_cast<std::ptrdiff_t>(compared),
                      m_framing.prefix.begin());
}

void T42Reader::append(std::uint8_t byte, std::uint64_t offset, item::Sink sink)
{
    if (m_fill == 0)
        m_record_start = offset;
    m_record[m_fill++] = byte;

    // Only the prefix needs checking, and only while it is being filled.
    while (m_fill <= m_framing.prefix_bytes && m_fill > 0 && !prefix_in_place())
        skip_first_buffered();

    if (m_fill == m_framing.record_bytes) {
        m_fill = 0;
        deliver(std::span(m_record).subspan(m_framing.packet_start).first<PACKET_BYTES>(), sink);
    }
}

// The first buffered byte cannot begin a record: it joins the skipped run.
void T42Reader::skip_first_buffered()
{
    if (!m_skipping) {
        m_skipping = true;
        m_skipped_start = m_record_start;
        m_skipped_count = 1;
    } else {
        m_skipped_count = brimtal_core::saturating::add(m_skipped_count, std::uint32_t { 1 });
    }
    std::copy(m_record.begin() + 1, m_record.begin() + static_cast<std::ptrdiff_t>(m_fill), m_record.begin());
    --m_fill;
    m_record_start = brimtal_core::saturating::add(m_record_start, std::uint64_t { 1 });
}

void T42Reader::close_skipped_run(item::Sink sink)
{
    if (!m_skipping)
        return;
    m_skipping = false;
    sink(item::Item { item::byte_notice(item::NoticeCode::SkippedBytes, m_skipped_count, m_skipped_start) });
}

} // namespace brimtal_formats::t42
