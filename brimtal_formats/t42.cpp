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
    : framing_(framing_of(options.variant))
    , source_tag_(options.source_tag)
    , skip_left_(options.skip_bytes)
{
    std::get_if<item::Item::Packet>(&packet_.value)->meta.source_tag = source_tag_;
}

// Every packet passes here: inlined into the reading loops, as the call
// would cost each packet a good part of what reading it costs.
[[gnu::always_inline]] inline void T42Reader::deliver(std::span<const std::uint8_t, PACKET_BYTES> bytes, item::Sink sink)
{
    if (skipping_)
        close_skipped_run(sink);
    // Only the bytes change from packet to packet: the item and its meta
    // are built once.
    item::Item::Packet& packet = *std::get_if<item::Item::Packet>(&packet_.value);
    if (framing_.bit_reversed)
        std::ranges::transform(bytes, packet.packet.bytes.begin(), brimtal_core::bit_order::reverse);
    else
        copy_as_read(bytes, packet.packet.bytes);
    sink(packet_);
}

void T42Reader::feed(std::span<const std::uint8_t> bytes, item::Sink sink)
{
    const std::uint64_t base = total_fed_;
    total_fed_ = brimtal_core::saturating::add(total_fed_, bytes.size());

    std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(skip_left_, bytes.size()));
    skip_left_ -= i;

    const std::size_t record_bytes = framing_.record_bytes;
    const auto prefix = std::span(framing_.prefix).first(framing_.prefix_bytes);
    while (i < bytes.size()) {
        // Whole records that start at a record boundary go straight from the
        // chunk; everything else passes through the record buffer.
        bool whole_record = fill_ == 0 && bytes.size() - i >= record_bytes
            && (prefix.empty() || std::ranges::equal(bytes.subspan(i, prefix.size()), prefix));
        if (whole_record) {
            deliver(bytes.subspan(i + framing_.packet_start).first<PACKET_BYTES>(), sink);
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
    if (fill_ > 0) {
        sink(item::Item { item::byte_notice(item::NoticeCode::TrailingBytes, static_cast<std::uint32_t>(fill_),
                                            record_start_) });
        fill_ = 0;
    }
}

bool T42Reader::prefix_in_place() const
{
    std::size_t compared = std::min<std::size_t>(fill_, framing_.prefix_bytes);
    return std::equal(record_.begin(), record_.begin() + static_cast<std::ptrdiff_t>(compared),
                      framing_.prefix.begin());
}

void T42Reader::append(std::uint8_t byte, std::uint64_t offset, item::Sink sink)
{
    if (fill_ == 0)
        record_start_ = offset;
    record_[fill_++] = byte;

    // Only the prefix needs checking, and only while it is being filled.
    while (fill_ <= framing_.prefix_bytes && fill_ > 0 && !prefix_in_place())
        skip_first_buffered();

    if (fill_ == framing_.record_bytes) {
        fill_ = 0;
        deliver(std::span(record_).subspan(framing_.packet_start).first<PACKET_BYTES>(), sink);
    }
}

// The first buffered byte cannot begin a record: it joins the skipped run.
void T42Reader::skip_first_buffered()
{
    if (!skipping_) {
        skipping_ = true;
        skipped_start_ = record_start_;
        skipped_count_ = 1;
    } else {
        skipped_count_ = brimtal_core::saturating::add(skipped_count_, std::uint32_t { 1 });
    }
    std::copy(record_.begin() + 1, record_.begin() + static_cast<std::ptrdiff_t>(fill_), record_.begin());
    --fill_;
    record_start_ = brimtal_core::saturating::add(record_start_, std::uint64_t { 1 });
}

void T42Reader::close_skipped_run(item::Sink sink)
{
    if (!skipping_)
        return;
    skipping_ = false;
    sink(item::Item { item::byte_notice(item::NoticeCode::SkippedBytes, skipped_count_, skipped_start_) });
}

} // namespace brimtal_formats::t42
