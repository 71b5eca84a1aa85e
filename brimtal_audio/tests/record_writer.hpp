// Writes sound records as a channel's inserter sends them: the record body,
// its frame, and the data-line packets that carry the frame. Tests build
// their streams from records with it.
#pragma once

#include "brimtal_audio/record/record.hpp"
#include "fragment_builder.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace record_writer {

using namespace brimtal_audio::record;

// The definition of a PCM sound at 8 kHz of `samples` samples, in blocks of
// `block_size` bytes (two a sample), as many blocks as the samples fill.
inline Definition pcm_definition(
    std::uint8_t handle, std::uint16_t generation, std::uint32_t samples, std::uint16_t block_size)
{
    const std::uint32_t per_block = block_size / 2u;
    return { .handle = handle,
        .generation = generation,
        .stamp = 1,
        .codec = Codec::Pcm,
        .rate_hz = 8000,
        .block_size = block_size,
        .total_samples = samples,
        .block_count = static_cast<std::uint16_t>((samples + per_block - 1) / per_block) };
}

inline void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put_u16(out, static_cast<std::uint16_t>(v >> 16));
    put_u16(out, static_cast<std::uint16_t>(v));
}

inline std::uint8_t codec_byte(Codec codec)
{
    switch (codec) {
    case Codec::Pcm: return 0;
    case Codec::ImaAdpcm: return 1;
    case Codec::Opus: return 2;
    case Codec::Unknown: return 9;
    }
    return 0;
}

inline std::uint8_t rate_index(std::uint32_t rate_hz)
{
    const auto it = std::ranges::find(RATES_HZ, rate_hz);
    return static_cast<std::uint8_t>(it - RATES_HZ.begin()); // 8 for a rate not in the table
}

inline std::uint8_t operation_byte(Operation operation)
{
    switch (operation) {
    case Operation::Start: return 1;
    case Operation::Stop: return 2;
    case Operation::Gain: return 3;
    }
    return 0;
}

inline std::vector<std::uint8_t> body(const Definition& d)
{
    std::vector<std::uint8_t> out { d.handle };
    put_u16(out, d.generation);
    put_u32(out, d.stamp);
    out.push_back(codec_byte(d.codec));
    out.push_back(rate_index(d.rate_hz));
    put_u16(out, d.block_size);
    put_u32(out, d.total_samples);
    put_u16(out, d.block_count);
    const auto extension = [&](std::uint8_t type, std::span<const std::uint8_t> bytes) {
        out.push_back(type);
        out.push_back(static_cast<std::uint8_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    if (d.extension_1) extension(1, d.extension_1->view());
    if (d.extension_2) extension(2, d.extension_2->view());
    return out;
}

inline std::vector<std::uint8_t> body(const Blocks& b)
{
    std::vector<std::uint8_t> out { b.handle };
    put_u16(out, b.generation);
    put_u16(out, b.first);
    out.insert(out.end(), b.data.begin(), b.data.end());
    return out;
}

inline std::vector<std::uint8_t> body(const Control& c)
{
    std::vector<std::uint8_t> out { c.channel };
    put_u16(out, c.sequence);
    out.push_back(operation_byte(c.operation));
    out.push_back(c.handle);
    put_u16(out, c.generation);
    out.push_back(c.gain);
    put_u16(out, c.fade_ms);
    out.push_back(c.flags);
    out.push_back(c.duck);
    put_u16(out, c.page.value_or(NO_PAGE));
    return out;
}

inline std::uint8_t kind_of(const Record& r)
{
    return static_cast<std::uint8_t>(r.index() + 1); // Definition 1, Blocks 2, Control 3
}

inline std::vector<std::uint8_t> body(const Record& r)
{
    return std::visit([](const auto& record) { return body(record); }, r);
}

// The whole frame of a record: header, body and CRC-32.
inline std::vector<std::uint8_t> frame(const Record& r) { return fragment_builder::frame(kind_of(r), body(r)); }

// The data-line packets of a record, fragment 0 first, tied together by
// `record_number`.
inline std::vector<fragment_builder::Packet> packets(const Record& r, std::uint8_t record_number,
                                                     std::uint8_t stream = 0)
{
    return fragment_builder::fragments(frame(r), record_number, stream);
}

} // namespace record_writer
