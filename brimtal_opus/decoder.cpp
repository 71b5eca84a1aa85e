#include "brimtal_opus/decoder.hpp"

#include "brimtal_opus/celt/tables.hpp"

#include <algorithm>
#include <optional>

namespace brimtal_opus::decoder {

namespace {

struct Configuration {
    Mode mode;
    Bandwidth bandwidth;
    int silk_rate_khz;
    int end_band;
};

// The accepted configurations (20 ms, mono), by TOC configuration number.
std::optional<Configuration> configuration(int number)
{
    switch (number) {
    case 1:
        return Configuration { Mode::SilkOnly, Bandwidth::Narrow, 8, 13 };
    case 5:
        return Configuration { Mode::SilkOnly, Bandwidth::Medium, 12, 17 };
    case 9:
        return Configuration { Mode::SilkOnly, Bandwidth::Wide, 16, 17 };
    case 13:
        return Configuration { Mode::Hybrid, Bandwidth::SuperWide, 16, 19 };
    case 15:
        return Configuration { Mode::Hybrid, Bandwidth::Full, 16, 21 };
    case 19:
        return Configuration { Mode::CeltOnly, Bandwidth::Narrow, 0, 13 };
    case 23:
        return Configuration { Mode::CeltOnly, Bandwidth::Wide, 0, 17 };
    case 27:
        return Configuration { Mode::CeltOnly, Bandwidth::SuperWide, 0, 19 };
    case 31:
        return Configuration { Mode::CeltOnly, Bandwidth::Full, 0, 21 };
    default:
        return std::nullopt;
    }
}

int end_band_of(Bandwidth b)
{
    switch (b) {
    case Bandwidth::Narrow:
        return 13;
    case Bandwidth::Medium:
    case Bandwidth::Wide:
        return 17;
    case Bandwidth::SuperWide:
        return 19;
    case Bandwidth::Full:
        return 21;
    }
    return 21;
}

int silk_rate_of(Bandwidth b)
{
    switch (b) {
    case Bandwidth::Narrow:
        return 8;
    case Bandwidth::Medium:
        return 12;
    case Bandwidth::Wide:
    case Bandwidth::SuperWide:
    case Bandwidth::Full:
        return 16;
    }
    return 16;
}

std::int16_t add_sat(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int16_t>(std::clamp(a + b, -32768, 32767));
}

} // namespace

std::expected<Frame, DecodeError> parse_toc(std::span<const std::uint8_t> packet)
{
    if (packet.empty()) return std::unexpected(DecodeError::Empty);
    if (packet.size() > max_packet_bytes) return std::unexpected(DecodeError::TooLong);
    const std::uint8_t toc = packet[0];
    if (toc & 0x04) return std::unexpected(DecodeError::Stereo);
    std::span<const std::uint8_t> bytes;
    switch (toc & 0x03) {
    case 0:
        bytes = packet.subspan(1);
        break;
    case 1:
    case 2:
        return std::unexpected(DecodeError::FrameCount);
    default: {
        if (packet.size() < 2) return std::unexpected(DecodeError::Malformed);
        const std::uint8_t count = packet[1];
        if ((count & 0x3F) == 0) return std::unexpected(DecodeError::Malformed);
        if ((count & 0x3F) != 1) return std::unexpected(DecodeError::FrameCount);
        std::size_t at = 2;
        std::size_t padding = 0;
        if (count & 0x40) {
            // Padding length: each 255 adds 254 and continues.
            while (true) {
                if (at >= packet.size()) return std::unexpected(DecodeError::Malformed);
                const std::uint8_t p = packet[at++];
                if (p == 255) {
                    padding += 254;
                } else {
                    padding += p;
                    break;
                }
            }
        }
        if (padding > packet.size() - at) return std::unexpected(DecodeError::Malformed);
        bytes = packet.subspan(at, packet.size() - at - padding);
        break;
    }
    }
    const auto config = configuration(toc >> 3);
    if (!config) return std::unexpected(DecodeError::Unsupported);
    return Frame { config->mode, config->bandwidth, bytes };
}

void cross_fade(const std::int16_t* a, const std::int16_t* b, std::int16_t* out)
{
    for (int i = 0; i < 120; ++i) {
        const std::int32_t win = celt::tables::window[static_cast<std::size_t>(i)];
        const std::int32_t w = (win * win) >> 15;
        out[i] = static_cast<std::int16_t>(((32767 - w) * a[i] + w * b[i]) >> 15);
    }
}

Decoder Decoder::make()
{
    Decoder d;
    d.silk = silk::SilkDecoder::make();
    d.celt = celt::CeltDecoder::make();
    return d;
}

void Decoder::reset()
{
    silk.reset();
    celt.reset();
    previous_mode = Mode::None;
    redundancy = false;
}

namespace {

// Concealment of `length` (960 or 240) samples into `out`.
void conceal_into(Decoder& d, std::span<std::int16_t> out, int length)
{
    const Mode mode = d.redundancy ? Mode::CeltOnly : d.previous_mode;
    const auto n = static_cast<std::size_t>(length);
    const celt::FrameSize size = length == 960 ? celt::FrameSize::Ms20 : celt::FrameSize::Ms5;
    switch (mode) {
    case Mode::None:
        std::fill_n(out.begin(), n, std::int16_t { 0 });
        return;
    case Mode::CeltOnly:
        d.celt.start_band = 0;
        (void)celt::decode_frame(d.celt, {}, out.first(n), size, nullptr, celt::Mix::Replace);
        break;
    case Mode::SilkOnly:
    case Mode::Hybrid: {
        const std::span<std::int16_t> silk_target
            = length == 960 ? out.first(n) : std::span<std::int16_t>(d.silk_concealment);
        const silk::Request request {
            length == 960 ? silk::Request::Kind::Lost20 : silk::Request::Kind::Lost10, 16
        };
        if (!silk::decode_frame(d.silk, request, nullptr, silk_target))
            std::fill(silk_target.begin(), silk_target.end(), std::int16_t { 0 });
        d.celt.start_band = 17;
        if (mode == Mode::Hybrid) {
            if (length == 960) {
                (void)celt::decode_frame(d.celt, {}, out.first(n), size, nullptr, celt::Mix::Accumulate);
            } else {
                (void)celt::decode_frame(d.celt, {}, out.first(n), size, nullptr, celt::Mix::Replace);
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = add_sat(out[i], d.silk_concealment[i]);
            }
        } else if (length != 960) {
            std::copy_n(d.silk_concealment.begin(), n, out.begin());
        }
        break;
    }
    }
    d.redundancy = false;
    d.previous_mode = mode;
}

} // namespace

void Decoder::conceal(std::span<std::int16_t, frame_samples> out)
{
    conceal_into(*this, out, frame_samples);
    final_range = 0;
}

std::expected<void, DecodeError> Decoder::decode(
    std::span<const std::uint8_t> packet, std::span<std::int16_t, frame_samples> out)
{
    const auto parsed = parse_toc(packet);
    if (!parsed) return std::unexpected(parsed.error());
    const Frame frame = *parsed;
    if (frame.bytes.size() < 2) {
        conceal(out);
        return {};
    }
    const Mode mode = frame.mode;
    auto len = static_cast<std::uint32_t>(frame.bytes.size());
    auto dec = range::RangeDecoder::over(frame.bytes);

    bool in_transition = previous_mode != Mode::None
        && ((mode == Mode::CeltOnly && previous_mode != Mode::CeltOnly && !redundancy)
            || (mode != Mode::CeltOnly && previous_mode == Mode::CeltOnly));
    if (in_transition && mode == Mode::CeltOnly) conceal_into(*this, transition, 240);
    // conceal_into moves the previous mode and flag as a concealment would; the
    // packet's own bookkeeping below uses what they were before.
    bool failed = false;
    bool has_redundancy = false;
    bool celt_to_silk = false;
    std::uint32_t redundancy_bytes = 0;
    std::uint32_t redundant_range = 0;
    const Mode before = previous_mode;
    const bool redundancy_before = redundancy;

    if (mode != Mode::CeltOnly) {
        if (before == Mode::CeltOnly) silk.reset();
        if (!silk::decode_frame(
                silk, { silk::Request::Kind::Frame, silk_rate_of(frame.bandwidth) }, &dec, out)) {
            std::fill(out.begin(), out.end(), std::int16_t { 0 });
            failed = true;
        }
        if (dec.tell() + 17 + (mode == Mode::Hybrid ? 20 : 0) <= static_cast<int>(8 * len)) {
            has_redundancy = mode == Mode::Hybrid ? dec.bit_logp(12) : true;
            if (has_redundancy) {
                celt_to_silk = dec.bit_logp(1);
                redundancy_bytes = mode == Mode::Hybrid
                    ? range::dec_uint(dec, 256) + 2
                    : len - static_cast<std::uint32_t>((dec.tell() + 7) >> 3);
                if (redundancy_bytes > len
                    || static_cast<std::int64_t>(len - redundancy_bytes) * 8 < dec.tell()) {
                    len = 0;
                    redundancy_bytes = 0;
                    has_redundancy = false;
                } else {
                    len -= redundancy_bytes;
                    dec.shrink_storage(redundancy_bytes);
                }
            }
        }
    }
    if (has_redundancy) in_transition = false;
    if (in_transition && mode != Mode::CeltOnly) conceal_into(*this, transition, 240);
    previous_mode = before;
    redundancy = redundancy_before;

    celt.end_band = end_band_of(frame.bandwidth);
    std::array<std::int16_t, 240> redundant_audio {};
    const auto redundant_bytes = frame.bytes.subspan(len, redundancy_bytes);
    if (has_redundancy && celt_to_silk) {
        celt.start_band = 0;
        (void)celt::decode_frame(
            celt, redundant_bytes, redundant_audio, celt::FrameSize::Ms5, nullptr, celt::Mix::Replace);
        redundant_range = celt::final_range(celt);
    }
    celt.start_band = mode == Mode::CeltOnly ? 0 : 17;

    if (mode != Mode::SilkOnly) {
        if (before != Mode::None && mode != before && !redundancy_before) celt.reset();
        const auto result = celt::decode_frame(celt, frame.bytes.first(len), out, celt::FrameSize::Ms20, &dec,
            mode == Mode::CeltOnly ? celt::Mix::Replace : celt::Mix::Accumulate);
        if (!result) failed = true;
    } else if (before == Mode::Hybrid && !(has_redundancy && celt_to_silk && redundancy_before)) {
        // Let the hybrid's CELT part fade out.
        static constexpr std::array<std::uint8_t, 2> silence { 0xFF, 0xFF };
        celt.start_band = 0;
        (void)celt::decode_frame(
            celt, silence, out.first(120), celt::FrameSize::Ms2_5, nullptr, celt::Mix::Accumulate);
    }

    if (has_redundancy && !celt_to_silk) {
        celt.reset();
        celt.start_band = 0;
        (void)celt::decode_frame(
            celt, redundant_bytes, redundant_audio, celt::FrameSize::Ms5, nullptr, celt::Mix::Replace);
        redundant_range = celt::final_range(celt);
        cross_fade(&out[840], &redundant_audio[120], &out[840]);
    }
    if (has_redundancy && celt_to_silk && (before != Mode::SilkOnly || redundancy_before)) {
        std::copy_n(redundant_audio.begin(), 120, out.begin());
        cross_fade(&redundant_audio[120], &out[120], &out[120]);
    }
    if (in_transition) {
        std::copy_n(transition.begin(), 120, out.begin());
        cross_fade(&transition[120], &out[120], &out[120]);
    }

    // A frame that its redundancy emptied reports no range, as a lost one does.
    final_range = len <= 1 ? 0 : dec.range ^ redundant_range;
    redundancy = has_redundancy && !celt_to_silk;
    previous_mode = mode;
    if (failed) return std::unexpected(DecodeError::Internal);
    return {};
}

} // namespace brimtal_opus::decoder
