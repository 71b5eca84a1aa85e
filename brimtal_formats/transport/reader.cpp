#include "brimtal_formats/transport/reader.hpp"

#include "brimtal_core/saturating.hpp"
#include "brimtal_formats/transport/continuity.hpp"
#include "brimtal_formats/transport/notice.hpp"

#include <algorithm>
#include <cstring>

namespace brimtal_formats::transport::reader {

namespace {

using item::NoticeCode;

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
    : source_tag_(options.source_tag)
    , pid_option_(options.pid)
    , service_option_(options.service)
    , size_index_(size_index_of(options.variant))
    , parser_(pes::Carriage::Transport, options.source_tag)
{
    association_.pid = PAT_PID;
    if (pid_option_) {
        service_chosen_ = true;
        service_pid_ = *pid_option_;
    }
}

void TsReader::feed(std::span<const std::uint8_t> bytes, item::Sink sink)
{
    total_fed_ = brimtal_core::saturating::add(total_fed_, bytes.size());
    while (!bytes.empty()) {
        const std::size_t taken = std::min(bytes.size(), INPUT_BUFFER_BYTES - fill_);
        std::memcpy(buffer_.data() + fill_, bytes.data(), taken);
        fill_ += taken;
        bytes = bytes.subspan(taken);

        drain(DrainMode::Feed, sink);

        // Keep the unread bytes at the front for the next round.
        std::memmove(buffer_.data(), buffer_.data() + start_, fill_ - start_);
        buffer_offset_ = brimtal_core::saturating::add(buffer_offset_, start_);
        fill_ -= start_;
        start_ = 0;
    }
}

void TsReader::finish(item::Sink sink)
{
    drain(DrainMode::Finish, sink);
    close_skipped_run(sink);
    parser_.close_skipped_run(sink);
    // A service announced whose packets never came is as good as none.
    if (!service_chosen_ || !service_data_seen_)
        sink(item::Item { item::byte_notice(NoticeCode::NoTeletextService, 0, total_fed_) });
}

void TsReader::drain(DrainMode mode, item::Sink sink)
{
    while (start_ < fill_) {
        if (!locked_) {
            if (!synchronise(mode))
                return;
            continue;
        }
        const std::size_t packet_bytes = PACKET_SIZES[*size_index_];
        const std::size_t held = fill_ - start_;
        if (mode == DrainMode::Feed && held < packet_bytes)
            return;
        if (mode == DrainMode::Finish && held < TS_PACKET_BYTES) {
            close_skipped_run(sink);
            sink(item::Item { item::byte_notice(NoticeCode::TrailingBytes, static_cast<std::uint32_t>(held),
                                                offset_of(start_)) });
            start_ = fill_;
            return;
        }
        if (buffer_[start_] != SYNC_BYTE) {
            locked_ = false;
            continue;
        }
        close_skipped_run(sink);
        const std::uint64_t offset = offset_of(start_);
        const auto bytes = std::span(buffer_).subspan(start_).first<TS_PACKET_BYTES>();
        start_ += std::min(packet_bytes, held);
        handle_packet(bytes, offset, sink);
    }
}

bool TsReader::synchronise(DrainMode mode)
{
    for (std::size_t at = start_; at < fill_; ++at) {
        if (buffer_[at] != SYNC_BYTE)
            continue;
        switch (judge(at, mode)) {
        case Candidate::Rejected:
            continue;
        case Candidate::NeedMore:
            skip(offset_of(start_), at - start_);
            start_ = at;
            return false;
        case Candidate::Accepted:
            skip(offset_of(start_), at - start_);
            start_ = at;
            locked_ = true;
            return true;
        }
    }
    skip(offset_of(start_), fill_ - start_);
    start_ = fill_;
    return false;
}

// A sync byte at `at` begins a packet when sync bytes follow it one packet
// on (two when the size is still unknown), for the first size that fits.
TsReader::Candidate TsReader::judge(std::size_t at, DrainMode mode)
{
    if (mode == DrainMode::Finish && fill_ - at < TS_PACKET_BYTES)
        return Candidate::Rejected;
    const std::size_t first = size_index_ ? *size_index_ : 0;
    const std::size_t last = size_index_ ? *size_index_ : PACKET_SIZES.size() - 1;
    const std::size_t later_syncs = size_index_ ? 1 : 2;
    for (std::size_t index = first; index <= last; ++index) {
        bool fits = true;
        for (std::size_t k = 1; k <= later_syncs && fits; ++k) {
            const std::size_t position = at + k * PACKET_SIZES[index];
            if (position >= fill_) {
                if (mode == DrainMode::Feed)
                    return Candidate::NeedMore;
                continue; // at the end of input, what is missing does not contradict
            }
            fits = buffer_[position] == SYNC_BYTE;
        }
        if (fits) {
            size_index_ = static_cast<std::uint8_t>(index);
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
        if (payload_start > TS_PACKET_BYTES) {
            sink(pid_notice(NoticeCode::AdaptationTooLong, packet.pid, offset));
            return;
        }
        if (adaptation_field_length != 0)
            packet.discontinuity = (bytes[5] & 0x80) != 0;
    }
    packet.has_payload = (adaptation_field_control & 0x01) != 0;
    if (packet.has_payload) {
        packet.payload = bytes.subspan(payload_start);
        packet.payload_offset = brimtal_core::saturating::add(offset, payload_start);
    }

    if (packet.pid == PAT_PID)
        section_packet(association_, packet, sink);
    else if (SectionAssembler* assembler = program_map_assembler(packet.pid))
        section_packet(*assembler, packet, sink);

    if (service_chosen_ && packet.pid == service_pid_)
        teletext_packet(packet, sink);
}

void TsReader::teletext_packet(const TransportPacket& packet, item::Sink sink)
{
    if (!packet.has_payload)
        return;
    service_data_seen_ = true;
    if (!packet.discontinuity) {
        switch (continuity::judge(service_counter_, packet.continuity_counter)) {
        case continuity::Step::First:
        case continuity::Step::Next:
            break;
        case continuity::Step::Repeat:
            return; // a duplicate: its payload was taken already
        case continuity::Step::Jump:
            sink(continuity_notice(*service_counter_, packet.continuity_counter, packet.pid, packet.offset));
            parser_.abandon(); // nothing is built from data around the gap
            break;
        }
    }
    service_counter_ = packet.continuity_counter;
    if (packet.unit_start)
        parser_.start_packet();
    parser_.feed(packet.payload, packet.payload_offset, sink);
}

void TsReader::skip(std::uint64_t offset, std::size_t count)
{
    if (count == 0)
        return;
    if (!skipping_) {
        skipping_ = true;
        skipped_start_ = offset;
        skipped_count_ = 0;
    }
    skipped_count_ = brimtal_core::saturating::add(skipped_count_, count);
}

void TsReader::close_skipped_run(item::Sink sink)
{
    if (!skipping_)
        return;
    skipping_ = false;
    // The prefix before the first packet of a 192-byte stream is no damage.
    const bool first_prefix
        = size_index_ == SIZE_INDEX_192 && skipped_start_ == 0 && skipped_count_ == PREFIX_BYTES_192;
    if (first_prefix)
        return;
    sink(item::Item { item::byte_notice(NoticeCode::SkippedBytes, skipped_count_, skipped_start_) });
}

} // namespace brimtal_formats::transport::reader
