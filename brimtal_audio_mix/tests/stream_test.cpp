// Streams: ring installation, priming, underruns, catching up with the
// writer, rate correction, and a forgotten stream running dry.
#include "brimtal_audio_mix/mixer.hpp"
#include "support.hpp"

#include <gtest/gtest.h>
#include <numeric>

namespace stream_test {

namespace {

using namespace brimtal_audio_mix::testing;

// The stream id that the helpers below use, distinct from A, B and C in support.hpp so that a test
// can mix both kinds of sound.
constexpr SoundId S { 7, 3 };
constexpr std::int64_t LEAD = 19'200; // 400 ms at 48 kHz
// Four times LEAD; a voice more than three quarters of it (57,600 samples) behind the writer is
// moved forward.
constexpr std::int64_t RING = 76'800; // 1.6 s at 48 kHz

Mixer mixer_with_stream(std::uint32_t rate_hz = DEVICE_HZ)
{
    Mixer mixer(DEVICE_HZ);
    // The ring must have the length stream_ring gives for the rate; a refused ring would come back
    // here as a value.
    auto refused = mixer.stream_with(S, rate_hz, std::vector<std::int16_t>(Mixer::stream_ring(rate_hz)));
    EXPECT_FALSE(refused);
    return mixer;
}

void feed(Mixer& mixer, std::size_t count, std::int16_t value = 1000)
{
    mixer.stream_samples(S, constant(count, value));
}

TEST(Stream, RingOfAnotherLengthIsHandedBack)
{
    // 1.6 s at each rate: 48,000 * 1.6 = 76,800 and 8,000 * 1.6 = 12,800.
    EXPECT_EQ(Mixer::stream_ring(48'000), 76'800U);
    EXPECT_EQ(Mixer::stream_ring(8'000), 12'800U);
    Mixer mixer(DEVICE_HZ);
    std::vector<std::int16_t> ring(1000);
    std::iota(ring.begin(), ring.end(), 0);
    const auto handed_back = mixer.stream_with(S, 48'000, ring);
    ASSERT_TRUE(handed_back);
    EXPECT_EQ(*handed_back, ring);
    EXPECT_TRUE(mixer.sounds.empty());
    EXPECT_FALSE(mixer.stream_with(S, 8'000, std::vector<std::int16_t>(12'800)));
    EXPECT_TRUE(mixer.sounds[0].stream);
}

TEST(Stream, SamplesWrapAroundTheRing)
{
    Mixer mixer = mixer_with_stream(8'000); // ring of 12,800
    // Five samples longer than the ring, so the second call below laps it and overwrites its own
    // first five samples along with the three sent before.
    std::vector<std::int16_t> pcm(12'805);
    std::iota(pcm.begin(), pcm.end(), 0);
    mixer.stream_samples(S, std::span(pcm).first(3));
    mixer.stream_samples(S, pcm);
    const auto& stream = *mixer.find(S);
    EXPECT_EQ(stream.write_pos, 12'808);
    // The newest 12,800 samples survive, each at its index modulo the ring.
    EXPECT_EQ(stream.samples[12'808 % 12'800 - 1], 12'804);
    // Sample n of the second call has index n + 3: index 8 holds 5, and index 12,807, in slot 7,
    // holds 12,804.
    for (std::int64_t index = 8; index < 12'808; ++index) {
        ASSERT_EQ(stream.samples[index % 12'800], index - 3) << index;
    }
    mixer.stream_samples({ 1, 1 }, pcm); // no such stream: nothing
    EXPECT_EQ(mixer.find(S)->write_pos, 12'808);
}

TEST(Stream, WaitsForItsLeadAndAgainAfterAnUnderrun)
{
    Mixer mixer = mixer_with_stream();
    feed(mixer, 4'800); // 100 ms
    mixer.start(0, request(S));
    // Less than the lead has been written, so the voice starts at 0 rather than at a negative
    // position.
    ASSERT_EQ(mixer.channels[0].playing->position.whole, 0);
    EXPECT_EQ(render(mixer, 500), std::vector<std::int16_t>(500, 0));
    EXPECT_EQ(mixer.channels[0].playing->position.whole, 0);

    // Brings the total to 19,199, one short of the lead; the single sample fed next completes it.
    feed(mixer, LEAD - 4'800 - 1);
    render(mixer, 10);
    EXPECT_EQ(mixer.channels[0].playing->position.whole, 0);
    feed(mixer, 1);
    render(mixer, 10);
    EXPECT_GT(mixer.channels[0].playing->position.whole, 0);
    EXPECT_TRUE(mixer.channels[0].playing->primed);

    // Play the buffer dry: the voice waits again, still active.
    render(mixer, 30'000);
    const auto& voice = *mixer.channels[0].playing;
    EXPECT_FALSE(voice.primed);
    const std::int64_t stalled = voice.position.whole;
    EXPECT_GE(stalled, LEAD);
    render(mixer, 100);
    EXPECT_EQ(mixer.channels[0].playing->position.whole, stalled);
    EXPECT_TRUE(mixer.active());
}

TEST(Stream, StartsItsLeadBehindTheWriter)
{
    Mixer mixer = mixer_with_stream();
    feed(mixer, 50'000);
    mixer.start(0, request(S));
    EXPECT_EQ(mixer.channels[0].playing->position.whole, 50'000 - LEAD);
    EXPECT_FALSE(mixer.channels[0].playing->primed);
    EXPECT_FALSE(mixer.channels[0].playing->looped);
    render(mixer, 1); // exactly its lead ahead: it plays
    // With exactly the lead buffered the step is one whole sample, so one output sample advances
    // the position by 1.
    EXPECT_EQ(mixer.channels[0].playing->position.whole, 50'000 - LEAD + 1);
}

TEST(Stream, VoiceFarBehindJumpsToItsLeadBehindTheWriter)
{
    Mixer mixer = mixer_with_stream();
    feed(mixer, LEAD);
    mixer.start(0, request(S));
    // A value to recognise: the jump moves the whole part and must leave the fraction alone.
    mixer.channels[0].playing->position.fraction = 12345;
    feed(mixer, RING - 2 * LEAD); // lag exactly 1.2 s: stays
    EXPECT_EQ(mixer.channels[0].playing->position.whole, 0);
    // Now 57,601 are written, so the voice goes to 57,601 - 19,200 = 38,401. It moves as the
    // samples arrive, with no render in between.
    feed(mixer, 1); // lag above 1.2 s
    EXPECT_EQ(mixer.channels[0].playing->position.whole, RING - LEAD + 1 - LEAD);
    EXPECT_EQ(mixer.channels[0].playing->position.fraction, 12345U);
}

TEST(Stream, RateCorrectionFollowsTheBuffer)
{
    // Steps are fixed point with 32 fraction bits: this is one source sample for each output
    // sample.
    constexpr std::uint64_t unity = 1ULL << 32;
    Mixer mixer = mixer_with_stream();
    mixer.start(0, request(S)); // at 0 with nothing buffered
    // Rendering no samples still recomputes the step but leaves the position at 0, so the fill is
    // exactly what was fed.
    render(mixer, 0);
    // 2^32 * 0.05 is 214,748,364.8, cut to a whole number: an empty buffer plays 5 % slow, and
    // twice the lead 5 % fast.
    EXPECT_EQ(mixer.channels[0].playing->step, unity - 214'748'364);
    EXPECT_EQ(mixer.channels[0].playing->base_step, unity);

    feed(mixer, LEAD);
    render(mixer, 0);
    EXPECT_EQ(mixer.channels[0].playing->step, unity);
    feed(mixer, LEAD);
    render(mixer, 0);
    EXPECT_EQ(mixer.channels[0].playing->step, unity + 214'748'364);

    // The fading voice is corrected too.
    mixer.start(0, request(S));
    // The second start moved the old voice to fading, still 38,400 samples behind; the new one
    // begins 19,200 behind, so its step is exact.
    render(mixer, 0);
    EXPECT_EQ(mixer.channels[0].fading->step, unity + 214'748'364);
    EXPECT_EQ(mixer.channels[0].playing->step, unity);
}

TEST(Stream, WaitingStreamStillDucks)
{
    Mixer mixer = mixer_with_stream();
    mixer.define_with(A, DEVICE_HZ, constant(1000, 0));
    mixer.start(0, { .sound = S, .duck_percent = 25 });
    mixer.start(1, request(A));
    render(mixer, 300);
    EXPECT_FALSE(mixer.channels[0].playing->primed);
    // A quarter of 65,536, for the 25 %, reached within 300 samples although the stream was never
    // fed.
    EXPECT_EQ(mixer.channels[1].duck->current, 16'384);
}

TEST(Stream, ForgottenStreamPlaysOutWithoutWaitingThenEnds)
{
    Mixer mixer = mixer_with_stream();
    feed(mixer, 1'000, 5'000);
    mixer.start(0, request(S));
    mixer.forget(S);
    // The voice still reads the ring, so forgetting the id must not remove the sound yet.
    EXPECT_NE(mixer.find(S), nullptr);
    // Far less than its lead is buffered, so it plays 4.7395 % slow: 1,000
    // samples last 1,050 output samples.
    const auto out = render(mixer, 1'049);
    EXPECT_NE(out[500], 0);
    EXPECT_TRUE(mixer.active());
    // 1,049 steps of about 0.9526 reach 999.3, still inside the 1,000 samples; one more passes the
    // end.
    render(mixer, 1);
    EXPECT_FALSE(mixer.active());
    mixer.purge();
    EXPECT_EQ(mixer.find(S), nullptr);
}

TEST(Stream, DefineReplacesAStreamOfTheSameId)
{
    Mixer mixer = mixer_with_stream();
    mixer.define_with(S, 8'000, constant(10, 1));
    ASSERT_EQ(mixer.sounds.size(), 1U);
    EXPECT_FALSE(mixer.sounds[0].stream);
    feed(mixer, 5); // no stream with the id any more
    EXPECT_EQ(mixer.sounds[0].samples, constant(10, 1));
}

} // namespace

} // namespace stream_test
