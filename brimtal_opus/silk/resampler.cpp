/*
 * Each input sample becomes two 2x samples through a pair of all-pass chains, and an FIR then
 * reads the 2x signal at fractional positions to give 48 outputs per millisecond. After
 * resampler_for sets up the state, resample takes consecutive blocks of one stream, because the
 * all-pass memories, the last eight 2x samples and the delayed input tail carry over in Resampler.
 * A block passes through resample_piece twice: one millisecond joining the old tail to the new
 * input, then the rest in batches of up to 10 ms.
 */
#include "brimtal_opus/silk/resampler.hpp"

#include "brimtal_opus/silk/fixed.hpp"
#include "brimtal_opus/silk/tables.hpp"

#include <algorithm>

namespace brimtal_opus::silk {

using namespace fixed;

namespace {

constexpr int batch_ms = 10;
constexpr int max_batch = 16 * batch_ms;

// One first-order all-pass section; `wide` for the negative coefficient,
// whose product is the input plus its fraction.
std::int32_t allpass_section(std::int32_t& memory, std::int32_t in, std::int16_t coefficient, bool wide)
{
    // With `wide`, the factor is 1 + coefficient / 65536: -26453 stands for 39083 / 65536, about
    // 0.596, which does not fit a signed 16-bit Q16 value.
    const std::int32_t y = wrap_sub(in, memory);
    const std::int32_t x = wide ? smlawb(y, y, coefficient) : smulwb(y, coefficient);
    const std::int32_t out = wrap_add(memory, x);
    memory = wrap_add(in, x);
    return out;
}

// 2x upsampling of `in` into `out` (twice as long).
void upsample2(std::array<std::int32_t, 6>& s, std::int16_t* out, const std::int16_t* in, int length)
{
    for (int k = 0; k < length; ++k) {
        // Ten fraction bits are kept through the three sections of a branch and rounded off at its
        // end.
        const std::int32_t x = static_cast<std::int32_t>(in[k]) << 10;
        std::int32_t even = allpass_section(s[0], x, allpass_even[0], false);
        even = allpass_section(s[1], even, allpass_even[1], false);
        even = allpass_section(s[2], even, allpass_even[2], true);
        out[2 * k] = static_cast<std::int16_t>(sat16(rshift_round(even, 10)));
        std::int32_t odd = allpass_section(s[3], x, allpass_odd[0], false);
        odd = allpass_section(s[4], odd, allpass_odd[1], false);
        odd = allpass_section(s[5], odd, allpass_odd[2], true);
        out[2 * k + 1] = static_cast<std::int16_t>(sat16(rshift_round(odd, 10)));
    }
}

// The FIR of phase `phase` (0..11) on the 8 samples from `buf`.
std::int16_t interpolate(const std::int16_t* buf, int phase)
{
    const auto tap = [](int p, int i) -> std::int32_t {
        return tables::resampler_fir_12[static_cast<std::size_t>(p * 4 + i)];
    };
    // The table holds half of each filter; the last four taps come mirrored from row 11 - phase,
    // so phase 4 reads rows 4 and 7.
    std::int32_t sum = buf[0] * tap(phase, 0);
    sum += buf[1] * tap(phase, 1);
    sum += buf[2] * tap(phase, 2);
    sum += buf[3] * tap(phase, 3);
    sum += buf[4] * tap(11 - phase, 3);
    sum += buf[5] * tap(11 - phase, 2);
    sum += buf[6] * tap(11 - phase, 1);
    sum += buf[7] * tap(11 - phase, 0);
    return static_cast<std::int16_t>(sat16(rshift_round(sum, 15)));
}

// Resamples a piece of input into `out`; returns the end of the output written.
std::int16_t* resample_piece(Resampler& r, std::int16_t* out, const std::int16_t* in, int length)
{
    std::array<std::int16_t, 2 * max_batch + fir_taps> buf;
    std::copy(r.fir.begin(), r.fir.end(), buf.begin());
    const int batch = r.rate_khz * batch_ms;
    int n = 0;
    while (true) {
        n = std::min(length, batch);
        upsample2(r.allpass, &buf[fir_taps], in, n);
        if (r.rate_khz == 16) {
            // Three outputs for every two 2x samples, at phases 0, 8 and 4.
            for (int i = 0; i < 2 * n; i += 2) {
                *out++ = interpolate(&buf[static_cast<std::size_t>(i)], 0);
                *out++ = interpolate(&buf[static_cast<std::size_t>(i)], 8);
                *out++ = interpolate(&buf[static_cast<std::size_t>(i + 1)], 4);
            }
        } else {
            // This is 2n in Q16. The position can restart at 0 in each batch because batches are
            // whole milliseconds: 80 samples at 8 kHz give 480 outputs.
            const std::int32_t end_q16 = n << 17;
            for (std::int32_t p = 0; p < end_q16; p += r.step_q16)
                *out++ = interpolate(&buf[static_cast<std::size_t>(p >> 16)], smulwb(p & 0xFFFF, 12));
        }
        in += n;
        length -= n;
        if (length <= 0) break;
        std::copy_n(buf.begin() + 2 * n, fir_taps, buf.begin());
    }
    std::copy_n(buf.begin() + 2 * n, fir_taps, r.fir.begin());
    return out;
}

} // namespace

Resampler resampler_for(int rate_khz)
{
    Resampler r;
    r.rate_khz = rate_khz;
    switch (rate_khz) {
    case 8:
        // Rounded up from 21845.33, so that the second output gets phase 4; 21845 would give phase
        // 3.
        r.step_q16 = 21846;
        r.input_delay = 0;
        break;
    case 12:
        r.step_q16 = 32768;
        r.input_delay = 4;
        break;
    default:
        r.step_q16 = 43691;
        r.input_delay = 7;
        break;
    }
    return r;
}

void resample(Resampler& r, std::span<std::int16_t> out, std::span<const std::int16_t> in)
{
    const int ms = r.rate_khz;
    const int length = static_cast<int>(in.size());
    // With 320 samples at 16 kHz, 7 old and 9 new samples form the first piece, 304 follow from
    // index 9, and the last 7 wait for the next call.
    const int fresh = ms - r.input_delay;
    // The first millisecond: the delayed samples, then the start of the input.
    std::copy_n(in.begin(), fresh, r.delay.begin() + r.input_delay);
    std::array<std::int16_t, 16> first;
    std::copy_n(r.delay.begin(), ms, first.begin());
    resample_piece(r, out.data(), first.data(), ms);
    resample_piece(r, out.data() + 48, in.data() + fresh, length - ms);
    std::copy_n(in.end() - r.input_delay, r.input_delay, r.delay.begin());
}

} // namespace brimtal_opus::silk
