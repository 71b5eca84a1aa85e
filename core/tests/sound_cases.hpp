// Recordings with a sound for the end-to-end tests: the sound's blocks in
// IMA ADPCM or Opus with an independent decoding of them, a bare T42
// recording whose page 150 plays the sound looped, and how a recorded
// stretch matches the decoding.
#pragma once

#include "brimtal_audio/tests/record_writer.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "decoder/tests/stream_pages.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

namespace sound_cases {

struct SoundCase {
    const char* name;
    brimtal_audio::record::Codec codec;
    std::uint16_t block_size;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::int16_t> reference; // the decoding, at 48 kHz
};

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline std::vector<std::int16_t> s16le(std::span<const std::uint8_t> bytes)
{
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

inline std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at, bool big)
{
    return big ? (std::uint32_t { b[at] } << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]
               : b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t { b[at + 3] } << 24);
}

// The 256-byte blocks of the IMA ADPCM WAVE file (one second of a tone and
// noise) and their independent decoding.
inline SoundCase ima_case()
{
    SoundCase c { "ima-adpcm", brimtal_audio::record::Codec::ImaAdpcm, 256, {}, {} };
    const auto wave = file_bytes(brimtal_base::testing::testdata_path("ima/ima-256.wav"));
    for (std::size_t at = 12; at + 8 <= wave.size();) {
        const std::uint32_t size = u32_at(wave, at + 4, false);
        if (std::string_view(reinterpret_cast<const char*>(&wave[at]), 4) == "data") {
            for (std::size_t b = at + 8; b + 256 <= at + 8 + size && b + 256 <= wave.size(); b += 256)
                c.blocks.emplace_back(wave.begin() + static_cast<std::ptrdiff_t>(b),
                    wave.begin() + static_cast<std::ptrdiff_t>(b + 256));
            break;
        }
        at += 8 + size + (size & 1);
    }
    c.reference = s16le(file_bytes(brimtal_base::testing::testdata_path("ima/ima-256.s16le")));
    c.reference.resize(c.blocks.size() * 505);
    return c;
}

// The first second of a CELT stream of 160-byte packets and libopus's
// decoding of it.
inline SoundCase opus_case()
{
    SoundCase c { "opus", brimtal_audio::record::Codec::Opus, 160, {}, {} };
    const auto bits = file_bytes(brimtal_base::testing::testdata_path("opus/celt-fb-64k-cbr.bit"));
    for (std::size_t at = 0; at + 8 <= bits.size() && c.blocks.size() < 50;) {
        const std::uint32_t length = u32_at(bits, at, true);
        c.blocks.emplace_back(bits.begin() + static_cast<std::ptrdiff_t>(at + 8),
            bits.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 8 + length;
    }
    c.reference = s16le(file_bytes(brimtal_base::testing::testdata_path("opus/celt-fb-64k-cbr.dec")));
    c.reference.resize(c.blocks.size() * 960);
    return c;
}

// A bare T42 recording: pages 100 and 150, then the sound's records (its
// definition, its blocks, and its looped start bound to page 150).
inline std::vector<std::uint8_t> sound_recording(const SoundCase& c)
{
    namespace record = brimtal_audio::record;
    std::vector<std::uint8_t> bytes = decoder::testing::t42_bytes(
        { decoder::testing::TestPage { .page = 0x100, .rows = { "SOUND TEST" } },
            decoder::testing::TestPage { .page = 0x150, .rows = { "THIS PAGE PLAYS A SOUND" } },
            decoder::testing::TestPage { .page = 0x199, .rows = { "END" } } });
    std::uint8_t number = 0;
    const auto add = [&](const record::Record& r) {
        for (const auto& packet : record_writer::packets(r, number++))
            bytes.insert(bytes.end(), packet.begin(), packet.end());
    };
    const auto count = static_cast<std::uint16_t>(c.blocks.size());
    add(record::Definition { .handle = 1,
        .generation = 1,
        .stamp = 1,
        .codec = c.codec,
        .rate_hz = 48'000,
        .block_size = c.block_size,
        .total_samples = static_cast<std::uint32_t>(c.reference.size()),
        .block_count = count });
    const std::size_t per_record = (brimtal_audio::record::frame::MAX_BODY_BYTES - 5) / c.block_size;
    std::vector<std::vector<std::uint8_t>> bodies;
    for (std::size_t first = 0; first < c.blocks.size(); first += per_record) {
        std::vector<std::uint8_t>& data = bodies.emplace_back();
        for (std::size_t b = first; b < std::min(c.blocks.size(), first + per_record); ++b)
            data.insert(data.end(), c.blocks[b].begin(), c.blocks[b].end());
        add(record::Blocks {
            .handle = 1, .generation = 1, .first = static_cast<std::uint16_t>(first), .data = data });
    }
    add(record::Control { .channel = 0,
        .sequence = 1,
        .operation = record::Operation::Start,
        .handle = 1,
        .generation = 1,
        .gain = 100,
        .fade_ms = 0,
        .flags = record::FLAG_LOOPED,
        .duck = 0,
        .page = 0x150 });
    return bytes;
}

// How well a stretch of the recording matches the looped reference at its
// best offset: the normalized correlation (1 for the same samples at any
// gain). The samples are read as doubles once, the reference looped as far
// as a stretch from its last offset reaches, so that the search over every
// offset is plain runs through memory (the sanitizer build's test files are
// not optimised, and indexing a span there was most of a sound test's time).
inline double best_correlation(std::span<const std::int16_t> part, std::span<const std::int16_t> reference)
{
    const std::size_t n = reference.size();
    if (n == 0) return 0.0;
    const std::vector<double> xs(part.begin(), part.end());
    std::vector<double> ys(n + part.size());
    for (std::size_t i = 0; i < ys.size(); ++i)
        ys[i] = reference[i % n];
    const auto correlation_at = [&](std::size_t offset, std::size_t length) {
        const double* x = xs.data();
        const double* y = ys.data() + offset;
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < length; ++i) {
            xy += x[i] * y[i];
            xx += x[i] * x[i];
            yy += y[i] * y[i];
        }
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    // The offset found on a short stretch, the match judged on all of it.
    const std::size_t probe = std::min<std::size_t>(part.size(), 2'400);
    std::size_t best = 0;
    double best_value = -2;
    for (std::size_t offset = 0; offset < n; ++offset) {
        const double value = correlation_at(offset, probe);
        if (value > best_value) {
            best_value = value;
            best = offset;
        }
    }
    return correlation_at(best, part.size());
}

inline int peak_of(std::span<const std::int16_t> samples)
{
    int peak = 0;
    for (const std::int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

} // namespace sound_cases
