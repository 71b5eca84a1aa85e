// The data callback: pieces, the mono fan-out, the three sample types and
// the peak, apart from the audio layer.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "sound/audio/device.hpp"
#include "support.hpp"

#include <cstring>
#include <gtest/gtest.h>

namespace device_test {

namespace {

using namespace sound::audio;
using namespace sound::audio::device;
using namespace sound::testing;

// A feed on a fresh 48 kHz bank, with its peak at 0. The wake-up receiver is kept as long as the
// feed, so the bank's wake-ups have somewhere to go although no test here waits for them.
struct Device {
    explicit Device(SampleType type, std::uint16_t channels)
    {
        auto [sender, receiver] = sound::wake::make_channel();
        feed.bank = make_bank(48'000, std::move(sender));
        feed.peak = std::make_shared<std::atomic<std::uint16_t>>(0);
        feed.type = type;
        feed.channels = channels;
        wake_ups.emplace(std::move(receiver));
    }

    // Plays a looped sound of the given samples on source 1.
    void play(const std::vector<std::int16_t>& pcm, std::uint32_t rate_hz = 48'000)
    {
        (void)apply(*feed.bank, 1, define(1, static_cast<std::uint32_t>(pcm.size()), rate_hz));
        (void)apply(*feed.bank, 1, samples(1, pcm));
        (void)apply(*feed.bank, 1, start(1, 0, true));
    }

    // T has to be the C++ type that matches feed.type, because fill writes raw bytes in the feed's
    // format into the vector.
    template <typename T> std::vector<T> callback(std::size_t frames)
    {
        std::vector<T> out(frames * feed.channels);
        fill(feed, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size() * sizeof(T)));
        return out;
    }

    Feed feed;
    std::optional<sound::wake::Receiver> wake_ups;
};

// Climbs by 37 from -10,000 and wraps below 10,000: index 540 gives 9,980 and index 541 gives
// -9,983. Neighbours always differ, so a skipped or repeated sample shows.
std::vector<std::int16_t> ramp_tone(std::size_t length)
{
    std::vector<std::int16_t> pcm(length);
    for (std::size_t i = 0; i < length; ++i)
        pcm[i] = static_cast<std::int16_t>((i * 37) % 20'000 - 10'000);
    return pcm;
}

TEST(Device, PiecesAreAtMost8192Frames)
{
    // Two channels allow 8,192 * 2 = 16,384 samples a piece; two full pieces leave 7,232 of the
    // 40,000.
    EXPECT_EQ(next_piece(40'000, 2), 16'384U);
    EXPECT_EQ(next_piece(40'000 - 16'384, 2), 16'384U);
    EXPECT_EQ(next_piece(40'000 - 2 * 16'384, 2), 7'232U); // 3,616 frames
    EXPECT_EQ(next_piece(100, 6), 100U);
}

TEST(Device, LongCallbackMixesSeamlesslyAcrossPieces)
{
    Device device(SampleType::I16, 2);
    const auto pcm = ramp_tone(30'011);
    device.play(pcm, 44'100);
    const auto out = device.callback<std::int16_t>(20'000);

    // The reference renders all 20,000 frames in one call, while fill needs pieces of 8,192, 8,192
    // and 3,616. At 44,100 Hz the sound is also resampled, so a position lost between pieces would
    // show from frame 8,192 or 16,384 on.
    brimtal_audio_mix::mixer::Mixer reference(48'000);
    reference.define_with({ 1, 1 }, 44'100, pcm);
    reference.start(0, { .sound = { 1, 1 }, .looped = true });
    std::vector<std::int16_t> expected(20'000);
    reference.render(expected);
    for (std::size_t f = 0; f < 20'000; ++f) {
        ASSERT_EQ(out[2 * f], expected[f]) << "frame " << f;
        ASSERT_EQ(out[2 * f + 1], expected[f]) << "frame " << f;
    }
}

TEST(Device, EveryChannelCarriesTheMonoSample)
{
    Device device(SampleType::I16, 6);
    device.play(ramp_tone(1'000));
    const auto out = device.callback<std::int16_t>(500);
    for (std::size_t f = 0; f < 500; ++f) {
        for (std::size_t c = 1; c < 6; ++c)
            ASSERT_EQ(out[6 * f + c], out[6 * f]);
    }
    // Silence would pass the comparison above too, so the last frame must also carry sound.
    EXPECT_NE(out[6 * 499], 0);
}

// Uses the one sample whose magnitude std::int16_t cannot hold; the peak must still come out as
// 32,768.
TEST(Device, FullScaleNegativeInEachSampleType)
{
    for (auto type : { SampleType::I16, SampleType::U16, SampleType::F32 }) {
        Device device(type, 2);
        device.play(std::vector<std::int16_t>(1'000, -32'768));
        std::vector<std::uint8_t> out(400 * 2 * bytes_per_sample(type));
        fill(device.feed, out);
        const std::size_t last = out.size() - bytes_per_sample(type);
        switch (type) {
        case SampleType::I16: {
            std::int16_t s = 0;
            std::memcpy(&s, &out[last], 2);
            EXPECT_EQ(s, -32'768);
            break;
        }
        case SampleType::U16: {
            // Starts at 1 because 0 is the value expected.
            std::uint16_t s = 1;
            std::memcpy(&s, &out[last], 2);
            EXPECT_EQ(s, 0);
            break;
        }
        case SampleType::F32: {
            float s = 0;
            std::memcpy(&s, &out[last], 4);
            EXPECT_EQ(s, -1.0F);
            break;
        }
        }
        EXPECT_EQ(device.feed.peak->load(), 32'768);
    }
}

TEST(Device, SilenceKeepsThePeakAtZeroAndAllocatesNothing)
{
    Device device(SampleType::F32, 2);
    // Room for 4,096 stereo frames of 4-byte floats. The 0xFF bytes make sure that the zeros found
    // later were written by fill.
    std::vector<std::uint8_t> out(4'096 * 8, 0xFF);
    const std::size_t before = brimtal_base::testing::allocation_count();
    fill(device.feed, out);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    // Silence is all zero bytes for F32, as 0.0F is; for U16 it would be 0x8000 in every sample.
    EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0));
    EXPECT_EQ(device.feed.peak->load(), 0);

    device.play(ramp_tone(500));
    // Counted again after play, whose own allocations are not under test. The 500-sample loop
    // wraps eight times within the 4,096 frames, so wrapping is covered too.
    const std::size_t playing = brimtal_base::testing::allocation_count();
    fill(device.feed, out);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), playing);
}

TEST(Device, PeakIsOnlyRaised)
{
    std::atomic<std::uint16_t> peak { 900 };
    raise_peak(peak, 100);
    EXPECT_EQ(peak.load(), 900);
    raise_peak(peak, 32'768);
    EXPECT_EQ(peak.load(), 32'768);
}

} // namespace

} // namespace device_test
