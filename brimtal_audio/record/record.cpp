#include "brimtal_audio/record/record.hpp"

#include "brimtal_audio/record/frame.hpp"
#include "brimtal_base/byte_cursor.hpp"
#include "brimtal_base/try.hpp"

#include <utility>

namespace brimtal_audio::record {

namespace {

// Running out inside a field is the only fault the cursor finds here.
RecordError from_cursor(const brimtal_base::wire_error::ProtocolError&)
{
    return RecordError::ends_early();
}

// Reads big-endian fields from a body.
using Reader = brimtal_base::byte_cursor::Translated<RecordError, &from_cursor>;

constexpr std::uint8_t OPUS_RATE_INDEX = 7; // 48,000 Hz

Codec codec_of(std::uint8_t byte)
{
    switch (byte) {
    case 0: return Codec::Pcm;
    case 1: return Codec::ImaAdpcm;
    case 2: return Codec::Opus;
    default: return Codec::Unknown;
    }
}

bool block_size_fits(Codec codec, std::uint16_t block_size)
{
    switch (codec) {
    case Codec::Pcm: return block_size % 2 == 0 && block_size >= 2 && block_size <= MAX_PCM_BLOCK_BYTES;
    case Codec::ImaAdpcm: return block_size == 256 || block_size == 512;
    case Codec::Opus: return block_size >= 1 && block_size <= MAX_OPUS_BLOCK_BYTES;
    case Codec::Unknown: return true;
    }
    std::unreachable();
}

// A page a play may be bound to: 0x100 to 0x899 with decimal tens and units.
bool is_page(std::uint16_t page)
{
    const unsigned magazine = page >> 8;
    const unsigned tens = (page >> 4) & 0xF;
    const unsigned units = page & 0xF;
    return magazine >= 1 && magazine <= 8 && tens <= 9 && units <= 9;
}

std::expected<void, RecordError> read_extensions(Reader& in, Definition& d)
{
    while (in.remaining() > 0) {
        const std::uint8_t type = TRY(in.u8());
        const std::uint8_t length = TRY(in.u8());
        if ((type == 1 && length > MAX_EXTENSION_1_BYTES) || (type == 2 && length > MAX_EXTENSION_2_BYTES))
            return std::unexpected(RecordError::invalid("extension too long"));
        const auto bytes = TRY(in.bytes(length));
        if (type == 1) {
            d.extension_1.emplace();
            std::ranges::copy(bytes, d.extension_1->bytes.begin());
            d.extension_1->length = length;
        } else if (type == 2) {
            d.extension_2.emplace();
            std::ranges::copy(bytes, d.extension_2->bytes.begin());
            d.extension_2->length = length;
        }
    }
    return {};
}

std::expected<Record, RecordError> parse_definition(std::span<const std::uint8_t> body)
{
    Reader in(body);
    Definition d;
    d.handle = TRY(in.u8());
    d.generation = TRY(in.u16());
    d.stamp = TRY(in.u32());
    d.codec = codec_of(TRY(in.u8()));
    const std::uint8_t rate_index = TRY(in.u8());
    if (rate_index >= RATES_HZ.size()) return std::unexpected(RecordError::invalid("sample rate"));
    d.rate_hz = RATES_HZ[rate_index];
    d.block_size = TRY(in.u16());
    if (!block_size_fits(d.codec, d.block_size)) return std::unexpected(RecordError::invalid("block size"));
    if (d.codec == Codec::Opus && rate_index != OPUS_RATE_INDEX)
        return std::unexpected(RecordError::invalid("sample rate"));
    d.total_samples = TRY(in.u32());
    d.block_count = TRY(in.u16());
    if (const auto per_block = samples_per_block(d.codec, d.block_size)) {
        const std::uint64_t wanted = (std::uint64_t { d.total_samples } + *per_block - 1) / *per_block;
        if (wanted != d.block_count) return std::unexpected(RecordError::invalid("block count"));
    }
    TRY(read_extensions(in, d));
    return d;
}

std::expected<Record, RecordError> parse_blocks(std::span<const std::uint8_t> body)
{
    Reader in(body);
    Blocks b;
    b.handle = TRY(in.u8());
    b.generation = TRY(in.u16());
    b.first = TRY(in.u16());
    if (in.remaining() == 0) return std::unexpected(RecordError::invalid("no blocks"));
    b.data = in.rest();
    return b;
}

std::expected<Record, RecordError> parse_control(std::span<const std::uint8_t> body)
{
    Reader in(body);
    Control c;
    c.channel = TRY(in.u8());
    if (c.channel >= CHANNELS) return std::unexpected(RecordError::invalid("channel"));
    c.sequence = TRY(in.u16());
    switch (TRY(in.u8())) {
    case 1: c.operation = Operation::Start; break;
    case 2: c.operation = Operation::Stop; break;
    case 3: c.operation = Operation::Gain; break;
    default: return std::unexpected(RecordError::invalid("operation"));
    }
    c.handle = TRY(in.u8());
    c.generation = TRY(in.u16());
    c.gain = TRY(in.u8());
    if (c.gain > MAX_GAIN) return std::unexpected(RecordError::invalid("gain"));
    c.fade_ms = TRY(in.u16());
    if (c.fade_ms > MAX_FADE_MS) return std::unexpected(RecordError::invalid("fade"));
    c.flags = TRY(in.u8());
    if (c.flags > (FLAG_EARLY | FLAG_LOOPED | FLAG_AFTER_CURRENT)) return std::unexpected(RecordError::invalid("flags"));
    c.duck = TRY(in.u8());
    if (c.duck >= DUCK_PERCENTS.size()) return std::unexpected(RecordError::invalid("duck"));
    const std::uint16_t page = TRY(in.u16());
    if (page != NO_PAGE) {
        if (!is_page(page)) return std::unexpected(RecordError::invalid("page"));
        c.page = page;
    }
    if (in.remaining() != 0) return std::unexpected(RecordError::longer_than_fields());
    return c;
}

} // namespace

std::optional<std::uint32_t> samples_per_block(Codec codec, std::uint16_t block_size)
{
    switch (codec) {
    case Codec::Pcm: return block_size / 2u;
    case Codec::ImaAdpcm: return 2u * block_size - 7u;
    case Codec::Opus: return OPUS_BLOCK_SAMPLES;
    case Codec::Unknown: return std::nullopt;
    }
    std::unreachable();
}

std::expected<Record, RecordError> parse_body(std::uint8_t kind, std::span<const std::uint8_t> body)
{
    switch (kind) {
    case static_cast<std::uint8_t>(frame::Kind::Definition): return parse_definition(body);
    case static_cast<std::uint8_t>(frame::Kind::Blocks): return parse_blocks(body);
    case static_cast<std::uint8_t>(frame::Kind::Control): return parse_control(body);
    default: return std::unexpected(RecordError::record_kind(kind));
    }
}

std::expected<Record, RecordError> parse(std::span<const std::uint8_t> frame_bytes)
{
    const frame::Split split = TRY(frame::split(frame_bytes));
    return parse_body(split.kind, split.body);
}

} // namespace brimtal_audio::record
