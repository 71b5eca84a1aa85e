// libopus as the reference the tests compare with: its encoder makes packets
// of a chosen bandwidth, its decoder decodes them beside ours.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <opus.h>
#include <span>
#include <vector>

namespace brimtal_opus::test_support {

class LibopusDecoder {
public:
    LibopusDecoder()
    {
        int error = 0;
        m_decoder = opus_decoder_create(48000, 1, &error);
    }
    ~LibopusDecoder() { opus_decoder_destroy(m_decoder); }
    LibopusDecoder(const LibopusDecoder&) = delete;
    LibopusDecoder& operator=(const LibopusDecoder&) = delete;

    // Samples decoded, or libopus's negative error code. The samples are
    // rounded and saturated as a fixed-point decoder's are: libopus's own
    // 16-bit output soft-clips a floating-point build's loud passages.
    int decode(std::span<const std::uint8_t> packet, std::span<std::int16_t, 960> out)
    {
        const int n = opus_decode_float(
            m_decoder, packet.data(), static_cast<opus_int32>(packet.size()), m_samples.data(), 960, 0);
        to_16_bits(out);
        return n;
    }
    void conceal(std::span<std::int16_t, 960> out)
    {
        if (opus_decode_float(m_decoder, nullptr, 0, m_samples.data(), 960, 0) < 0) m_samples.fill(0);
        to_16_bits(out);
    }
    void reset() { opus_decoder_ctl(m_decoder, OPUS_RESET_STATE); }
    std::uint32_t final_range()
    {
        opus_uint32 range = 0;
        opus_decoder_ctl(m_decoder, OPUS_GET_FINAL_RANGE(&range));
        return range;
    }

private:
    void to_16_bits(std::span<std::int16_t, 960> out) const
    {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i]
                = static_cast<std::int16_t>(std::clamp(std::lrint(m_samples[i] * 32768.0f), -32768L, 32767L));
    }

    OpusDecoder* m_decoder = nullptr;
    std::array<float, 960> m_samples {};
};

// Mono 48 kHz `pcm` encoded in 20 ms packets of at most 160 bytes at the
// given bandwidth (OPUS_BANDWIDTH_*) and bit rate, tuned for voice.
inline std::vector<std::vector<std::uint8_t>> libopus_encode(
    std::span<const std::int16_t> pcm, int bandwidth, int bitrate)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(bandwidth));
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bitrate));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(10));
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::uint8_t> buffer(160);
    for (std::size_t at = 0; at + 960 <= pcm.size(); at += 960) {
        const int n = opus_encode(encoder, pcm.data() + at, 960, buffer.data(), 160);
        if (n > 0) packets.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    opus_encoder_destroy(encoder);
    return packets;
}

} // namespace brimtal_opus::test_support
