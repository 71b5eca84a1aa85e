// A real recording resampled from 48,000 Hz to 44,100 Hz keeps its tone.
#include "brimtal_audio_mix/mixer.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "support.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>

namespace real_sound_test {

namespace {

using namespace brimtal_audio_mix::testing;

// Reads little-endian 16-bit samples. An odd last byte is ignored, and a file that cannot be
// opened yields no samples, which the size check in the test catches.
std::vector<std::int16_t> read_s16le(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Going through uint8_t stops a negative char from spreading its sign bits over the high
        // byte.
        samples[i] = static_cast<std::int16_t>(
            static_cast<std::uint8_t>(bytes[2 * i]) | (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return samples;
}

// The amplitude of the frequency_hz component over samples (Goertzel).
double tone_amplitude(std::span<const std::int16_t> samples, double frequency_hz, double rate_hz)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency_hz / rate_hz);
    double previous = 0;
    double before = 0;
    for (auto s : samples) {
        const double current = s + coefficient * previous - before;
        before = previous;
        previous = current;
    }
    const double power = previous * previous + before * before - coefficient * previous * before;
    // A sine of amplitude a gives a magnitude of a * N / 2 over N samples of whole cycles, so 2 /
    // N turns it back into a.
    return 2 * std::sqrt(power) / static_cast<double>(samples.size());
}

TEST(RealSound, ToneKeepsItsLevelWhenResampled)
{
    SKIP_WITHOUT_TESTDATA("ima/ima-512.s16le");
    const std::filesystem::path path = BRIMTAL_TESTDATA_DIR "/ima/ima-512.s16le";
    const auto input = read_s16le(path);
    // The input span ends at sample 43,200 and the output span at 39,690 of at least 41,343, so
    // both fit.
    ASSERT_GT(input.size(), 45'000U);

    Mixer mixer(44'100);
    mixer.define_with(A, 48'000, input);
    mixer.start(0, request(A));
    // As many output samples as the input lasts at 44,100 Hz.
    const auto output = render(mixer, input.size() * 44'100 / 48'000);

    // 0.1 s to 0.9 s: 352 whole cycles of 440 Hz in each.
    const double in = tone_amplitude(std::span(input).subspan(4'800, 38'400), 440, 48'000);
    // Skipping the first 0.1 s keeps the rise of the voice's gain out of the measurement.
    const double out = tone_amplitude(std::span(output).subspan(4'410, 35'280), 440, 44'100);
    // Without a clear tone in the input the ratio below would mean nothing.
    EXPECT_GT(in, 1000);
    EXPECT_NEAR(out / in, 1.0, 0.01) << "input " << in << ", output " << out;
    // Off the tone both stay low.
    EXPECT_LT(tone_amplitude(std::span(output).subspan(4'410, 35'280), 1'000, 44'100), in / 10);
}

} // namespace

} // namespace real_sound_test
