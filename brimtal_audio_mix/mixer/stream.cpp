/*
 * Turns a stream's buffered amount into a parts-per-million correction and applies that to the
 * voice's nominal read step.
 */
#include "brimtal_audio_mix/mixer/stream.hpp"

#include "brimtal_audio_mix/saturate.hpp"

#include <algorithm>
#include <limits>

namespace brimtal_audio_mix::mixer::stream {

__extension__ using Wide = __int128;

std::int64_t correction_ppm(std::int64_t buffered_samples, std::uint32_t lead_samples)
{
    const std::int64_t lead = std::max<std::uint32_t>(1, lead_samples);
    const std::int64_t excess = saturate::sub(buffered_samples, lead);
    // Multiplying before dividing keeps the precision: lead 19,200 with 28,800 buffered gives
    // 9,600 * 50,000 / 19,200 = 25,000 ppm.
    const std::int64_t ppm = saturate::mul<std::int64_t>(excess, MAX_CORRECTION_PPM) / lead;
    return std::clamp(ppm, -MAX_CORRECTION_PPM, MAX_CORRECTION_PPM);
}

std::uint64_t corrected_step(std::uint64_t base_step, std::int64_t ppm)
{
    const Wide base = base_step;
    // The product can exceed 64 bits, hence the wide type.
    const Wide step = base + base * ppm / 1'000'000;
    if (step < 0 || step > static_cast<Wide>(std::numeric_limits<std::uint64_t>::max())) return base_step;
    return static_cast<std::uint64_t>(step);
}

} // namespace brimtal_audio_mix::mixer::stream
