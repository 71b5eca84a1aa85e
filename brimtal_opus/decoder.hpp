// The Opus decoder (RFC 6716): mono packets of one 20 ms frame in SILK-only,
// hybrid or CELT-only mode, with the reference decoder's transitions,
// redundant frames and concealment. Every packet gives 960 samples at
// 48 kHz. Integer arithmetic only; nothing is allocated after `make`.
#pragma once

#include "brimtal_opus/celt.hpp"
#include "brimtal_opus/silk.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>

namespace brimtal_opus::decoder {

inline constexpr int frame_samples = 960;
inline constexpr int max_packet_bytes = 160;

enum class Mode : std::uint8_t { None, SilkOnly, Hybrid, CeltOnly };
enum class Bandwidth : std::uint8_t { Narrow, Medium, Wide, SuperWide, Full };

enum class DecodeError : std::uint8_t {
    Empty,
    TooLong,
    Stereo,
    FrameCount,
    Malformed,
    Unsupported,
    Internal
};

constexpr const char* display(DecodeError error)
{
    switch (error) {
    case DecodeError::Empty:
        return "Opus packet is empty";
    case DecodeError::TooLong:
        return "Opus packet is longer than 160 bytes";
    case DecodeError::Stereo:
        return "Opus packet is stereo";
    case DecodeError::FrameCount:
        return "Opus packet does not hold exactly one frame";
    case DecodeError::Malformed:
        return "Opus packet is malformed";
    case DecodeError::Unsupported:
        return "Opus configuration is not supported";
    case DecodeError::Internal:
        return "Opus frame failed to decode";
    }
    return "";
}

// An accepted packet: its mode, bandwidth and the frame's bytes.
struct Frame {
    Mode mode = Mode::None;
    Bandwidth bandwidth = Bandwidth::Full;
    std::span<const std::uint8_t> bytes;
};

std::expected<Frame, DecodeError> parse_toc(std::span<const std::uint8_t> packet);

struct Decoder {
    silk::SilkDecoder silk {};
    std::array<std::int16_t, 480> silk_concealment {};
    celt::CeltDecoder celt {};
    std::array<std::int16_t, 240> transition {};
    Mode previous_mode = Mode::None;
    bool redundancy = false;       // the last packet ended with a SILK-to-CELT redundant frame
    std::uint32_t final_range = 0; // of the last packet, as conformance testing reads it

    static Decoder make();
    void reset();
    std::expected<void, DecodeError> decode(
        std::span<const std::uint8_t> packet, std::span<std::int16_t, frame_samples> out);
    void conceal(std::span<std::int16_t, frame_samples> out);
};

// The cross-fade of 120 samples from `a` to `b` into `out` with the CELT window.
void cross_fade(const std::int16_t* a, const std::int16_t* b, std::int16_t* out);

} // namespace brimtal_opus::decoder
