#include "brimtal_formats/detect/scoring.hpp"

#include "brimtal_core/bit_order.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_formats/detect.hpp"
#include "brimtal_formats/sliced/reader.hpp"
#include "brimtal_formats/t42.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace brimtal_formats::detect::scoring {

namespace {

constexpr std::array<std::uint8_t, 3> BYTE_ORDER_MARK { 0xEF, 0xBB, 0xBF }; // UTF-8
constexpr std::uint8_t LINE_FEED = 0x0A;
constexpr std::uint8_t COMMA = 0x2C;
// A page-file command: two upper-case letters and a comma.
constexpr std::size_t COMMAND_BYTES = 3;

// private_stream_1 start code.
constexpr std::array<std::uint8_t, 4> PES_START { 0x00, 0x00, 0x01, 0xBD };

constexpr std::uint8_t TS_SYNC_BYTE = 0x47;
// Packet sizes, one per TsVariant in variant order.
using detect::TS_PACKET_SIZES;
// Sync bytes a transport-stream candidate must show in a row.
constexpr std::size_t TS_SYNC_RUN = 4;
// A 192-byte packet carries a 4-byte prefix before its sync byte.
constexpr std::size_t TS_192_PREFIX_BYTES = 4;

bool is_blank(std::uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
}

bool is_upper(std::uint8_t byte) { return byte >= 'A' && byte <= 'Z'; }

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Detection runs again after every chunk until it decides, so this search
// must be fast even when no line feed comes.
bool contains_line_feed(std::span<const std::uint8_t> text)
{
    return !text.empty() && std::memchr(text.data(), LINE_FEED, text.size()) != nullptr;
}

// Page-file text: after any blanks, two upper-case letters and a comma.
bool looks_like_page_file(std::span<const std::uint8_t> text, bool decisive)
{
    if (!decisive && !contains_line_feed(text))
        return false;
    auto first = std::ranges::find_if_not(text, is_blank);
    auto rest = text.subspan(static_cast<std::size_t>(first - text.begin()));
    return rest.size() >= COMMAND_BYTES && is_upper(rest[0]) && is_upper(rest[1]) && rest[2] == COMMA;
}

bool sync_at(std::span<const std::uint8_t> bytes, std::size_t position)
{
    return position < bytes.size() && bytes[position] == TS_SYNC_BYTE;
}

// A transport stream's first packet can look like a command line: "GD,"
// is a sync byte and PID 0x42C with a payload start. No page-file command
// begins with G, so input that begins with the sync byte is not page text.
bool starts_with_sync_byte(std::span<const std::uint8_t> bytes) { return sync_at(bytes, 0); }

// The whole input is one packet of this size with its sync byte in place.
bool is_single_packet(std::span<const std::uint8_t> bytes, std::size_t size, std::size_t offset)
{
    std::size_t sync_position = size == TS_PACKET_SIZES[1] ? TS_192_PREFIX_BYTES : 0;
    return bytes.size() == size && offset == sync_position;
}

// Sync bytes at offset and the next three packet starts. At end of input a
// position past the end does not count against the candidate, but the
// first packet must be whole and followed by a sync byte (or be the whole
// input), so that a lone 0x47 in a short text is not taken for a stream.
bool sync_run(std::span<const std::uint8_t> bytes, std::size_t size, std::size_t offset, EndOfInput end)
{
    if (!sync_at(bytes, offset))
        return false;
    for (std::size_t k = 1; k < TS_SYNC_RUN; ++k) {
        std::size_t position = offset + k * size;
        bool beyond = position >= bytes.size();
        if (beyond && end == EndOfInput::Yes)
            continue;
        if (!sync_at(bytes, position))
            return false;
    }
    return end == EndOfInput::No || sync_at(bytes, offset + size) || is_single_packet(bytes, size, offset);
}

std::optional<Found> find_transport_stream(std::span<const std::uint8_t> bytes, EndOfInput end)
{
    for (std::size_t variant = 0; variant < TS_PACKET_SIZES.size(); ++variant) {
        std::size_t size = TS_PACKET_SIZES[variant];
        for (std::size_t offset = 0; offset < size; ++offset) {
            if (sync_run(bytes, size, offset, end))
                return Found { .format = Format::Ts, .variant = static_cast<std::uint8_t>(variant), .skip = 0 };
        }
    }
    return std::nullopt;
}

// ---- T42 and sliced VBI scoring -------------------------------------------

struct Tally {
    std::uint32_t examined = 0;
    std::uint32_t decodable = 0; // neither address byte uncorrectable
    std::uint32_t clean = 0;     // both address bytes error-free
};

// Judges a record by its two Hamming 8/4 address bytes.
void count_address(Tally& tally, std::uint8_t first, std::uint8_t second)
{
    using brimtal_core::ecc::HAMMING84_TABLE;
    using brimtal_core::ecc::Status;
    Status a = HAMMING84_TABLE[first].status;
    Status b = HAMMING84_TABLE[second].status;
    if (a == Status::Uncorrectable || b == Status::Uncorrectable)
        return;
    ++tally.decodable;
    if (a == Status::Ok && b == Status::Ok)
        ++tally.clean;
}

// Per byte value, how an address byte of it reads: DECODABLE when it is
// not uncorrectable, CLEAN as well when it is error-free. A pair of bytes
// is decodable or clean where the AND of their classes has the bit.
constexpr std::uint8_t DECODABLE = 1;
constexpr std::uint8_t CLEAN = 2;
using AddressClasses = std::array<std::uint8_t, 256>;

struct AddressClassTables {
    AddressClasses plain;
    AddressClasses reversed; // of the byte read last bit first
};

AddressClassTables address_class_tables()
{
    using brimtal_core::ecc::HAMMING84_TABLE;
    using brimtal_core::ecc::Status;
    const auto class_of = [](Status status) -> std::uint8_t {
        if (status == Status::Uncorrectable)
            return 0;
        return status == Status::Ok ? DECODABLE | CLEAN : DECODABLE;
    };
    AddressClassTables tables {};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        tables.plain[byte] = class_of(HAMMING84_TABLE[byte].status);
        tables.reversed[byte]
            = class_of(HAMMING84_TABLE[brimtal_core::bit_order::reverse(static_cast<std::uint8_t>(byte))].status);
    }
    return tables;
}

// A byte loop, not `starts_with`: that compares through a call to memcmp,
// which for a prefix of at most three bytes costs more than the compare.
bool prefix_in_place(std::span<const std::uint8_t> record, std::span<const std::uint8_t> prefix)
{
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (record[k] != prefix[k])
            return false;
    return true;
}

// Every start offset of every framing is scored over the same bytes
// (about 52,000 records in all), so a record costs two table reads and no
// branch on its address.
Tally score_t42(std::span<const std::uint8_t> bytes, const t42::Framing& framing, std::size_t start,
                const AddressClassTables& tables)
{
    Tally tally;
    if (start >= bytes.size())
        return tally;
    std::size_t records = std::min((bytes.size() - start) / framing.record_bytes, MAX_SCORED_RECORDS);
    auto prefix = std::span(framing.prefix).first(framing.prefix_bytes);
    const AddressClasses& classes = framing.bit_reversed ? tables.reversed : tables.plain;
    tally.examined = static_cast<std::uint32_t>(records);
    for (std::size_t i = 0; i < records; ++i) {
        auto record = bytes.subspan(start + i * framing.record_bytes, framing.record_bytes);
        if (!prefix_in_place(record, prefix))
            continue;
        const unsigned both = classes[record[framing.packet_start]] & classes[record[framing.packet_start + 1]];
        tally.decodable += both & DECODABLE;
        tally.clean += (both & CLEAN) >> 1;
    }
    return tally;
}

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, SlicedVariant order)
{
    if (order == SlicedVariant::LittleEndian)
        return std::uint32_t { bytes[0] } | std::uint32_t { bytes[1] } << 8 | std::uint32_t { bytes[2] } << 16
            | std::uint32_t { bytes[3] } << 24;
    return std::uint32_t { bytes[3] } | std::uint32_t { bytes[2] } << 8 | std::uint32_t { bytes[1] } << 16
        | std::uint32_t { bytes[0] } << 24;
}

constexpr std::uint32_t SLICED_EMPTY_SLOT = 0;

Tally score_sliced(std::span<const std::uint8_t> bytes, SlicedVariant order)
{
    using sliced::reader::DATA_OFFSET;
    using sliced::reader::RECORD_BYTES;
    Tally tally;
    std::size_t records = std::min(bytes.size() / RECORD_BYTES, MAX_SCORED_RECORDS);
    for (std::size_t i = 0; i < records; ++i) {
        auto record = bytes.subspan(i * RECORD_BYTES, RECORD_BYTES);
        ++tally.examined;
        std::uint32_t service = read_u32(record, order);
        if (service == SLICED_EMPTY_SLOT)
            ++tally.decodable; // an empty slot: fine, but no evidence of teletext
        else if (service == sliced::reader::SERVICE_TELETEXT)
            count_address(tally, record[DATA_OFFSET], record[DATA_OFFSET + 1]);
    }
    return tally;
}

// Without one clean record a sliced candidate needs a teletext record first.
bool sliced_counts(std::span<const std::uint8_t> bytes, SlicedVariant order, const Tally& tally)
{
    if (tally.clean > 0)
        return true;
    return bytes.size() >= 4 && tally.examined > 0 && tally.decodable > 0
        && read_u32(bytes, order) == sliced::reader::SERVICE_TELETEXT;
}

// At least two records in three decodable.
bool qualifies(const Tally& tally)
{
    return tally.examined > 0 && std::uint64_t { tally.decodable } * 3 >= std::uint64_t { tally.examined } * 2;
}

// Ratios compared as cross products; with at most 300 records a side they
// stay far below 64 bits.
bool beats(const Tally& candidate, const Tally& best)
{
    std::uint64_t decodable = std::uint64_t { candidate.decodable } * best.examined;
    std::uint64_t best_decodable = std::uint64_t { best.decodable } * candidate.examined;
    if (decodable != best_decodable)
        return decodable > best_decodable;
    return std::uint64_t { candidate.clean } * best.examined > std::uint64_t { best.clean } * candidate.examined;
}

struct Best {
    std::optional<Tally> tally;
    Found found;

    // Earlier candidates win ties.
    void offer(const Tally& candidate, const Found& candidate_found)
    {
        if (!qualifies(candidate))
            return;
        if (tally && !beats(candidate, *tally))
            return;
        tally = candidate;
        found = candidate_found;
    }
};

// A short input at its end gives each T42 start offset one or two
// records, and with 172 framings and offsets to choose from, one of them is
// decodable by chance in most short texts. There a T42 candidate needs two
// records in three clean and at least two records, unless the input is
// exactly one record. (Sliced records need identifier words of 0 or 1,
// which text never holds.)
bool short_t42_holds(const Tally& tally, std::size_t input_bytes, const t42::Framing& framing)
{
    bool enough_records = tally.examined >= 2 || input_bytes == framing.record_bytes;
    return enough_records && std::uint64_t { tally.clean } * 3 >= std::uint64_t { tally.examined } * 2;
}

Detection score_packet_streams(std::span<const std::uint8_t> bytes, EndOfInput end)
{
    bool short_at_end = end == EndOfInput::Yes && bytes.size() < DETECTION_BYTES;
    Best best;
    const AddressClassTables tables = address_class_tables();
    for (std::size_t variant = 0; variant < t42::FRAMINGS.size(); ++variant) {
        const t42::Framing& framing = t42::FRAMINGS[variant];
        for (std::size_t start = 0; start < framing.record_bytes; ++start) {
            Tally tally = score_t42(bytes, framing, start, tables);
            if (short_at_end && !short_t42_holds(tally, bytes.size(), framing))
                continue;
            Found found { .format = Format::T42, .variant = static_cast<std::uint8_t>(variant), .skip = start };
            best.offer(tally, found);
        }
    }
    for (SlicedVariant order : { SlicedVariant::LittleEndian, SlicedVariant::BigEndian }) {
        Tally tally = score_sliced(bytes, order);
        if (!sliced_counts(bytes, order, tally))
            continue;
        best.offer(tally, Found { .format = Format::Sliced, .variant = static_cast<std::uint8_t>(order), .skip = 0 });
    }
    if (!best.tally)
        return Unknown {};
    return best.found;
}

bool all_zero(std::span<const std::uint8_t> bytes)
{
    return std::ranges::all_of(bytes, [](std::uint8_t byte) { return byte == 0; });
}

} // namespace

Detection detect(std::span<const std::uint8_t> bytes, EndOfInput end)
{
    bytes = bytes.first(std::min(bytes.size(), DETECTION_BYTES));
    bool decisive = bytes.size() == DETECTION_BYTES || end == EndOfInput::Yes;

    bool has_mark = starts_with(bytes, BYTE_ORDER_MARK);
    auto text = has_mark ? bytes.subspan(BYTE_ORDER_MARK.size()) : bytes;
    if (!starts_with_sync_byte(bytes) && looks_like_page_file(text, decisive))
        return Found { .format = Format::Tti, .variant = 0, .skip = has_mark ? BYTE_ORDER_MARK.size() : 0 };

    if (!decisive && bytes.size() < PES_START.size())
        return NeedMore {};
    if (starts_with(bytes, PES_START))
        return Found { .format = Format::Pes, .variant = 0, .skip = 0 };
    if (!decisive)
        return NeedMore {};

    // Zero bytes alone score as correctable T42 addresses; they are no
    // stream (a blank file or device).
    if (all_zero(bytes))
        return Unknown {};
    if (auto transport = find_transport_stream(bytes, end))
        return *transport;
    return score_packet_streams(bytes, end);
}

} // namespace brimtal_formats::detect::scoring
