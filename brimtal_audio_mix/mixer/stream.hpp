// Rate correction of stream voices: a stream that runs ahead of its 400 ms
// lead plays up to 5 % faster, one that runs behind up to 5 % slower, so the
// buffer neither overflows nor runs dry when the sender's clock and the
// device's clock disagree.
#pragma once

#include <cstdint>

namespace brimtal_audio_mix::mixer::stream {

// The largest correction, in parts per million either way.
inline constexpr std::int64_t MAX_CORRECTION_PPM = 50'000;

// The correction for `buffered_samples` lying ahead of a voice whose lead is
// lead_samples (raised to 1): 0 at the lead, +50,000 at twice the lead or
// more, -50,000 with nothing buffered.
[[nodiscard]] std::int64_t correction_ppm(std::int64_t buffered_samples, std::uint32_t lead_samples);

// base_step changed by ppm parts per million, in 128-bit arithmetic; the
// base step itself when the result leaves the u64 range.
[[nodiscard]] std::uint64_t corrected_step(std::uint64_t base_step, std::int64_t ppm);

} // namespace brimtal_audio_mix::mixer::stream
