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

PesParser::PesParser(Carriage carriage, std::uint16_t source_tag)
    : carriage_(carriage)
    , return_state_(carriage == Carriage::Plain ? State::Searching : State::Idle)
    , state_(return_state_)
    , source_tag_(source_tag)
{
}

void PesParser::feed(std::span<const std::uint8_t> bytes, std::uint64_t offset, item::Sink sink)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (state_ == State::Idle)
            return; // nothing is read until the next packet start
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
    const std::size_t packet_room = bounded_ ? std::size_t { bytes_left_ } - 1 : bytes.size();
    std::size_t run = 0;
    if (state_ == State::DataUnits && unit_fill_ > 3) {
        const std::size_t unit_room = 2u + unit_[1] - unit_fill_ - 1;
        run = std::min({ bytes.size(), packet_room, unit_room });
        std::copy_n(bytes.begin(), run, unit_.begin() + unit_fill_);
        unit_fill_ = static_cast<std::uint16_t>(unit_fill_ + run);
    } else if (state_ == State::Skipping) {
        run = std::min(bytes.size(), packet_room);
    }
    if (bounded_)
        bytes_left_ -= static_cast<std::uint32_t>(run);
    return run;
}

void PesParser::start_packet()
{
    state_ = State::Header;
    header_seen_ = 0;
    matched_ = 0;
    bounded_ = false;
    bytes_left_ = 0;
    unit_fill_ = 0;
    time_us_.reset();
}

void PesParser::abandon() { end_packet(); }

void PesParser::close_skipped_run(item::Sink sink)
{
    if (!skipping_)
        return;
    skipping_ = false;
    sink(item::Item { item::byte_notice(NoticeCode::SkippedBytes, skipped_count_, skipped_start_) });
}

bool PesParser::counts_against_length() const
{
    switch (state_) {
    case State::Idle:
    case State::Searching:
        return false;
    case State::Header:
        return header_seen_ >= FIRST_COUNTED;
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
    const bool counted = bounded_ && counts_against_length();
    switch (state_) {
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
    if (counted && --bytes_left_ == 0)
        end_packet();
}

void PesParser::search(std::uint8_t byte, std::uint64_t offset)
{
    if (byte == 0x00) {
        if (matched_ == 0)
            match_start_ = offset;
        if (matched_ < 2) {
            ++matched_;
            return;
        }
        // 00 00 00: the last two zeros may still begin a start code.
        skip(match_start_, 1);
        match_start_ = brimtal_core::saturating::add(match_start_, std::uint64_t { 1 });
        return;
    }
    if (byte == 0x01 && matched_ == 2) {
        matched_ = 0;
        start_packet();
        packet_offset_ = match_start_;
        header_seen_ = 3;
        return;
    }
    skip(matched_ == 0 ? offset : match_start_, std::uint32_t { matched_ } + 1);
    matched_ = 0;
}

void PesParser::header_byte(std::uint8_t byte, std::uint64_t offset, item::Sink sink)
{
    const std::uint8_t index = header_seen_++;
    if (index < STREAM_ID) {
        // A packet start given from outside: the start code must be there.
        if (index == 0)
            packet_offset_ = offset;
        const std::uint8_t expected = index < 2 ? 0x00 : 0x01;
        if (byte != expected) {
            sink(notice(NoticeCode::StartCodeMissing, offset));
            end_packet();
        }
        return;
    }
    header_[index] = byte;

    if (index == LENGTH_LOW) {
        close_skipped_run(sink);
        const std::uint16_t length = static_cast<std::uint16_t>((header_[4] << 8) | header_[5]);
        bounded_ = length != 0;
        bytes_left_ = length;
        const std::uint8_t stream_id = header_[STREAM_ID];
        if (stream_id != PRIVATE_STREAM_1) {
            sink(notice(NoticeCode::OtherStream, packet_offset_, stream_id));
            pass_over_packet();
            return;
        }
        if (!bounded_)
            sink(notice(NoticeCode::UnboundedPacket, packet_offset_));
        return;
    }
    if (index == HEADER_DATA_LENGTH) {
        time_us_.reset();
        pts_flag_ = (header_[SECOND_FLAGS] & 0x80) != 0;
        pts_seen_ = 0;
        header_data_left_ = byte;
        state_ = header_data_left_ == 0 ? State::DataIdentifier : State::HeaderData;
    }
}

void PesParser::header_data_byte(std::uint8_t byte)
{
    if (pts_flag_ && pts_seen_ < PTS_BYTES)
        pts_[pts_seen_++] = byte;
    if (--header_data_left_ != 0)
        return;
    if (pts_seen_ == PTS_BYTES)
        time_us_ = pts_to_us(read_pts(pts_));
    state_ = State::DataIdentifier;
}

void PesParser::data_identifier(std::uint8_t byte, std::uint64_t offset, item::Sink sink)
{
    if (is_teletext_data_identifier(byte)) {
        state_ = State::DataUnits;
        unit_fill_ = 0;
        return;
    }
    sink(notice(NoticeCode::OtherDataIdentifier, offset, byte));
    pass_over_packet();
}

void PesParser::data_unit_byte(std::uint8_t byte, std::uint64_t offset, item::Sink sink)
{
    if (unit_fill_ == 0) {
        // A packet of unknown length ends where the next one starts.
        if (byte == 0x00 && carriage_ == Carriage::Plain && !bounded_) {
            state_ = State::Searching;
            matched_ = 1;
            match_start_ = offset;
            return;
        }
        unit_offset_ = offset;
    }
    if (unit_fill_ == 3)
        framing_offset_ = offset;
    unit_[unit_fill_++] = byte;
    if (unit_fill_ >= 2 && unit_fill_ == 2u + unit_[1]) {
        complete_unit(sink);
        unit_fill_ = 0;
    }
}

void PesParser::complete_unit(item::Sink sink)
{
    const std::uint8_t data_unit_id = unit_[0];
    const std::uint8_t data_unit_length = unit_[1];
    const std::uint8_t framing_code = expected_framing_code(data_unit_id);
    if (framing_code == 0)
        return; // stuffing and other services
    if (data_unit_length < TELETEXT_UNIT_MIN_LENGTH) {
        sink(notice(NoticeCode::DataUnitTooShort, unit_offset_, data_unit_id, data_unit_length));
        return;
    }
    if (unit_[3] != framing_code) {
        sink(notice(NoticeCode::FramingCode, framing_offset_, unit_[3]));
        return;
    }

    // data_field: bits 7-6 reserved, bit 5 field_parity, bits 4-0 line_offset.
    const std::uint8_t data_field = unit_[2];
    const std::uint8_t line_offset = data_field & 0x1F;
    const bool field_parity = (data_field & 0x20) != 0;

    item::Item::Packet packet {};
    std::transform(unit_.begin() + 4, unit_.begin() + 4 + PACKET_BYTES, packet.packet.bytes.begin(),
                   brimtal_core::bit_order::reverse);
    packet.meta.time_us = time_us_;
    packet.meta.source_tag = source_tag_;
    if (line_offset != 0) {
        packet.meta.line = line_offset;
        packet.meta.field = field_parity ? brimtal_core::packet::Field::First : brimtal_core::packet::Field::Second;
    }
    sink(item::Item { packet });
}

void PesParser::skip(std::uint64_t offset, std::uint32_t count)
{
    if (!skipping_) {
        skipping_ = true;
        skipped_start_ = offset;
        skipped_count_ = count;
        return;
    }
    skipped_count_ = brimtal_core::saturating::add(skipped_count_, count);
}

void PesParser::end_packet()
{
    state_ = return_state_;
    matched_ = 0;
    bounded_ = false;
    bytes_left_ = 0;
    unit_fill_ = 0;
}

void PesParser::pass_over_packet()
{
    if (bounded_) {
        state_ = State::Skipping;
        return;
    }
    end_packet();
}

PesReader::PesReader(PesOptions options)
    : parser_(Carriage::Plain, options.source_tag)
{
}

void PesReader::feed(std::span<const std::uint8_t> bytes, item::Sink sink)
{
    parser_.feed(bytes, total_fed_, sink);
    total_fed_ = brimtal_core::saturating::add(total_fed_, bytes.size());
}

void PesReader::finish(item::Sink sink) { parser_.close_skipped_run(sink); }

} // namespace brimtal_formats::pes
