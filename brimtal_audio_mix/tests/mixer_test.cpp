// Sounds, starts, stops, gains, queues and ducking of one Mixer.
#include "brimtal_audio_mix/mixer.hpp"
#include "brimtal_audio_mix/mixer_filter.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace mixer_test {

namespace {

using namespace brimtal_audio_mix::testing;
using brimtal_audio_mix::mixer::FILTER;
using brimtal_audio_mix::mixer::VoiceState;

TEST(Mixer, NewMixerIsSilentAndIdle)
{
    // A device rate of 0 is stored as 1, and the master gain rests at unity before anything sets
    // it.
    Mixer mixer(0);
    EXPECT_EQ(mixer.device_rate_hz, 1U);
    EXPECT_FALSE(mixer.active());
    EXPECT_EQ(render(mixer, 8), std::vector<std::int16_t>(8, 0));
    EXPECT_EQ(mixer.master.current, 65'536);
}

TEST(Mixer, StartsOfUnknownSoundsAndChannelsDoNothing)
{
    Mixer mixer(DEVICE_HZ);
    mixer.start(7, request(A)); // unknown sound, before the channel test
    mixer.start(0, request(A));
    EXPECT_FALSE(mixer.active());
    mixer.define_with(A, DEVICE_HZ, constant(100, 1000));
    // Channels run from 0 to 3, so 4 is the first one out of range, tried here with a sound that
    // exists.
    mixer.start(4, request(A));
    mixer.stop(4, 5);
    mixer.gain(4, 50, 5);
    EXPECT_FALSE(mixer.active());
    mixer.start(3, request(A));
    EXPECT_TRUE(mixer.active());
}

TEST(Mixer, DeviceRateSoundStepsWholeSamplesThroughRowZero)
{
    Mixer mixer(DEVICE_HZ);
    // Silence while the gain rises over 5 ms, then one full-scale impulse.
    auto samples = constant(400, 0);
    // Index 300 lies past the rise, which takes 241 samples: 240 steps of 273 reach 65,520 and one
    // more covers the last 16.
    samples[300] = 32'767;
    mixer.define_with(A, DEVICE_HZ, samples);
    mixer.start(0, request(A));
    // Steps are 32.32 fixed point, so equal rates advance exactly one sample and the fraction
    // stays 0, which selects filter row 0.
    ASSERT_EQ(mixer.channels[0].playing->step, 1ULL << 32);
    const auto out = render(mixer, 320);
    EXPECT_EQ(mixer.channels[0].playing->position.fraction, 0U);
    EXPECT_EQ(mixer.channels[0].playing->position.whole, 320);
    // Output j reads sample j - 7 + k through tap k, so the impulse at 300 meets tap 307 - j. At j
    // = 300 that is tap 7: 32,767 * 14,734 / 16,384 = 29,467.
    for (int j = 292; j <= 307; ++j) {
        EXPECT_EQ(out[j], 32'767 * FILTER[0][307 - j] / 16'384) << "sample " << j;
    }
    EXPECT_EQ(out[300], 29'467);
    // One sample earlier the impulse would need tap 16, past the end of the row.
    EXPECT_EQ(out[291], 0);
}

TEST(Mixer, GainRisesOverTheFadeAndShortFadesActAsFive)
{
    // Fades under 5 ms are raised to 5 ms, which is 240 samples, and 65,536 / 240 gives the step
    // 273.
    for (std::uint16_t fade_ms : { 0, 1, 4, 5 }) {
        Mixer mixer(DEVICE_HZ);
        mixer.define_with(A, DEVICE_HZ, constant(1000, 0));
        mixer.start(0, { .sound = A, .fade_ms = fade_ms });
        EXPECT_EQ(mixer.channels[0].playing->gain, (brimtal_audio_mix::mixer::Ramp { 0, 65'536, 273 }));
    }
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(1000, 0));
    // 10,000 ms is 480,000 samples, more than the 65,536 units to cross. The quotient 0 is raised
    // to 1, or the gain would never move.
    mixer.start(0, { .sound = A, .fade_ms = 10'000 });
    EXPECT_EQ(mixer.channels[0].playing->gain.step, 1);
    mixer.gain(0, 50, 10'000);
    EXPECT_EQ(mixer.channels[0].playing->gain.step, 1);
    EXPECT_EQ(mixer.channels[0].playing->gain.target, 32'768);
}

TEST(Mixer, AfterCurrentQueuesReplacesAndIsDiscardedByStop)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(10, 0));
    mixer.define_with(B, DEVICE_HZ, constant(10, 0));
    mixer.define_with(C, DEVICE_HZ, constant(10, 0));
    mixer.start(0, request(A));
    mixer.start(0, { .sound = B, .after_current = true });
    // A channel queues a single request, so C replaces B while A plays on undisturbed.
    mixer.start(0, { .sound = C, .after_current = true });
    EXPECT_EQ(mixer.channels[0].queued->sound, C);
    EXPECT_EQ(mixer.channels[0].playing->sound, A);
    EXPECT_FALSE(mixer.channels[0].fading);

    mixer.stop(0, 5);
    EXPECT_FALSE(mixer.channels[0].queued);
    // Nothing has been rendered, so A's gain is still 0. The stop nevertheless leaves the voice in
    // its slot, where the next start finds it.
    EXPECT_EQ(mixer.channels[0].playing->state, VoiceState::Stopping);

    // A queued start on a Stopping voice starts at once, the old voice fading
    // with the new request's fade.
    mixer.start(0, { .sound = B, .fade_ms = 100, .after_current = true });
    EXPECT_EQ(mixer.channels[0].playing->sound, B);
    EXPECT_EQ(mixer.channels[0].fading->sound, A);
    EXPECT_FALSE(mixer.channels[0].queued);
}

TEST(Mixer, QueuedStartBeginsOneSampleAfterThePlayingVoiceIsRemoved)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(10, 0));
    mixer.define_with(B, DEVICE_HZ, constant(10, 0));
    mixer.start(0, request(A));
    mixer.start(0, { .sound = B, .after_current = true });
    // Nine of A's ten samples: one short of its end, so the queued request must still wait.
    render(mixer, 9);
    EXPECT_EQ(mixer.channels[0].playing->sound, A);
    render(mixer, 1); // A reaches its end and is removed; B takes its slot
    ASSERT_TRUE(mixer.channels[0].playing);
    EXPECT_EQ(mixer.channels[0].playing->sound, B);
    // B takes the slot only after the tenth sample has been mixed. It adds nothing to that sample
    // and has not advanced yet.
    EXPECT_EQ(mixer.channels[0].playing->position.whole, 0);
    EXPECT_FALSE(mixer.channels[0].queued);
    render(mixer, 1);
    EXPECT_EQ(mixer.channels[0].playing->position.whole, 1);
}

TEST(Mixer, QueuedRequestKeepsItsSoundAndIsDroppedWhenItIsGone)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(4, 0));
    mixer.define_with(B, DEVICE_HZ, constant(4, 0));
    mixer.start(0, request(A));
    mixer.start(0, { .sound = B, .after_current = true });
    mixer.forget(B); // kept: the queued request names it
    EXPECT_NE(mixer.find(B), nullptr);
    render(mixer, 4);
    EXPECT_EQ(mixer.channels[0].playing->sound, B);

    mixer.start(0, { .sound = A, .after_current = true });
    // Removed directly, because forget would keep a sound that the queued request names.
    std::erase_if(mixer.sounds, [](const auto& sound) { return sound.id == A; });
    // B ends with these four samples. The queued start then finds no sound A and is dropped, which
    // leaves the channel empty.
    render(mixer, 4);
    EXPECT_FALSE(mixer.active());
}

TEST(Mixer, ThirdStartDropsTheVoiceStillFading)
{
    Mixer mixer(DEVICE_HZ);
    for (auto id : { A, B, C })
        mixer.define_with(id, DEVICE_HZ, constant(1000, 0));
    mixer.start(1, request(A));
    render(mixer, 10);
    mixer.start(1, { .sound = B, .fade_ms = 50 });
    // This refers into the fading slot, so it must be read before the next start overwrites that
    // slot.
    const auto& faded = *mixer.channels[1].fading;
    EXPECT_EQ(faded.sound, A);
    EXPECT_EQ(faded.state, VoiceState::Stopping);
    EXPECT_EQ(faded.gain.target, 0);
    // The new request's 50 ms fade is 2,400 samples. Ten samples raised A's gain to 2,730, so the
    // step is 1; the max covers gains below 2,400.
    EXPECT_EQ(faded.gain.step, std::max(1, faded.gain.current / 2400));
    // The fading slot holds one voice: B moves into it and A is cut off, however loud it still
    // was.
    mixer.start(1, request(C));
    EXPECT_EQ(mixer.channels[1].fading->sound, B);
    EXPECT_EQ(mixer.channels[1].playing->sound, C);
}

TEST(Mixer, EmptySoundEndsAtItsFirstSample)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, {});
    // Looping cannot help here: with length 0 there is nothing to wrap around, so the voice has to
    // end instead of looping for ever.
    mixer.start(0, { .sound = A, .looped = true });
    // The end is noticed while rendering, so the voice counts as active until then.
    EXPECT_TRUE(mixer.active());
    EXPECT_EQ(render(mixer, 1), std::vector<std::int16_t> { 0 });
    EXPECT_FALSE(mixer.active());
}

// Current and target gain are both 0, just as in a spent voice. Only the Playing state keeps this
// one alive, so that a later gain command can still raise it.
TEST(Mixer, StartWithGainZeroStaysActive)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(100, 20'000));
    mixer.start(0, { .sound = A, .gain_percent = 0, .looped = true });
    EXPECT_EQ(render(mixer, 1000), std::vector<std::int16_t>(1000, 0));
    EXPECT_TRUE(mixer.active());
    EXPECT_EQ(mixer.channels[0].playing->state, VoiceState::Playing);
}

TEST(Mixer, StopFadesOutAndRemovesTheVoice)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(100, 10'000));
    mixer.start(0, { .sound = A, .looped = true });
    // 300 samples are enough for the gain to reach unity, so the fall below starts from 65,536.
    render(mixer, 300);
    mixer.stop(0, 5);
    EXPECT_EQ(mixer.channels[0].playing->gain.step, 273);
    // 240 steps of 273 leave a gain of 16, so the voice is still there. The 241st sample brings it
    // to 0 and removes it.
    render(mixer, 240);
    EXPECT_TRUE(mixer.active());
    mixer.gain(0, 100, 5); // a Stopping voice keeps falling
    EXPECT_EQ(mixer.channels[0].playing->gain.target, 0);
    render(mixer, 1);
    EXPECT_FALSE(mixer.active());
}

TEST(Mixer, LoopedVoiceWrapsKeepingItsFraction)
{
    Mixer mixer(DEVICE_HZ);
    constexpr std::uint32_t rate = 36'017; // a step with a busy fraction
    mixer.define_with(A, rate, constant(7, 100));
    mixer.start(2, { .sound = A, .looped = true });
    const std::uint64_t step = mixer.channels[2].playing->step;
    render(mixer, 1001);
    // Wrapping takes off whole lengths only, so the position equals the total advance modulo 7
    // samples, fraction included. Dropping the fraction at each wrap would shift the loop's pitch.
    const std::uint64_t expected = step * 1001 % (7ULL << 32); // no overflow: step < 2^32
    const auto& position = mixer.channels[2].playing->position;
    EXPECT_EQ(position.whole, static_cast<std::int64_t>(expected >> 32));
    EXPECT_EQ(position.fraction, static_cast<std::uint32_t>(expected));
}

TEST(Mixer, RedefinedSoundPlaysOnFromTheSamePosition)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(1000, 8000));
    mixer.start(0, request(A));
    EXPECT_NE(render(mixer, 300).back(), 0);
    // A voice refers to its sound by id, so it reads the new samples at its next step without
    // being restarted.
    mixer.define_with(A, DEVICE_HZ, constant(1000, 0));
    EXPECT_EQ(mixer.sounds.size(), 1U);
    EXPECT_EQ(render(mixer, 1), std::vector<std::int16_t> { 0 });
    // 300 samples before the redefinition and one after it.
    EXPECT_EQ(mixer.channels[0].playing->position.whole, 301);
}

TEST(Mixer, SamplesCopyWithinTheSoundOnly)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(6, 0));
    const std::vector<std::int16_t> pcm { 1, 2, 3, 4 };
    // Only two of the four samples fit from index 4 in a sound of 6; the rest are cut off and the
    // sound does not grow.
    mixer.samples(A, 4, pcm);
    mixer.samples(A, 7, pcm); // past the end: nothing
    mixer.samples(A, 6, pcm); // at the end: nothing to copy
    // Offset plus length would wrap round to a small number here and pass a careless bounds check.
    mixer.samples(A, std::numeric_limits<std::uint64_t>::max(), pcm);
    mixer.samples(B, 0, pcm);
    EXPECT_EQ(mixer.find(A)->samples, (std::vector<std::int16_t> { 0, 0, 0, 0, 1, 2 }));
    mixer.samples(A, 0, pcm);
    EXPECT_EQ(mixer.find(A)->samples, (std::vector<std::int16_t> { 1, 2, 3, 4, 1, 2 }));
}

TEST(Mixer, ForgottenSoundsStayWhileASlotNamesThem)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(100, 0));
    mixer.define_with(B, DEVICE_HZ, constant(100, 0));
    mixer.start(0, request(A));
    mixer.forget(A);
    // No slot names B, so it goes at once, while A is kept by its voice and only marked.
    mixer.forget(B);
    ASSERT_EQ(mixer.sounds.size(), 1U);
    EXPECT_TRUE(mixer.sounds[0].forgotten);
    // A forgotten sound still counts towards the held samples until it is really removed.
    EXPECT_EQ(mixer.held_samples(), 100U);
    render(mixer, 100); // A ends; its voice goes, the sound stays until a purge
    EXPECT_EQ(mixer.sounds.size(), 1U);
    // Defining a sound runs a purge, and with A's voice gone no slot names A any more.
    mixer.define_with(C, DEVICE_HZ, constant(3, 0));
    ASSERT_EQ(mixer.sounds.size(), 1U);
    EXPECT_EQ(mixer.sounds[0].id, C);
}

TEST(Mixer, VoiceOfARemovedSoundIsRemoved)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(100, 0));
    mixer.start(0, request(A));
    mixer.sounds.clear(); // as a purge would after a forget with no slot left
    // The voice's sound is looked up by id while rendering; when the lookup fails, the voice goes.
    render(mixer, 1);
    EXPECT_FALSE(mixer.active());
}

TEST(Mixer, DuckingPullsTheOtherChannelsToTheLowestLevel)
{
    Mixer mixer(DEVICE_HZ);
    for (auto id : { A, B, C })
        mixer.define_with(id, DEVICE_HZ, constant(100, 0));
    mixer.start(0, { .sound = A, .duck_percent = 40, .looped = true });
    mixer.start(1, { .sound = B, .duck_percent = 25, .looped = true });
    mixer.start(2, { .sound = C, .looped = true });
    // A channel is not ducked by its own voice. Channel 0 follows channel 1's 25 percent (16,384),
    // channel 1 follows channel 0's 40 percent (26,214), and the other two take the lower.
    render(mixer, 1000);
    EXPECT_EQ(mixer.channels[0].duck->current, 16'384);
    EXPECT_EQ(mixer.channels[1].duck->current, 26'214);
    EXPECT_EQ(mixer.channels[2].duck->current, 16'384);
    EXPECT_EQ(mixer.channels[3].duck->current, 16'384);

    // The ducking voices stop: the others come back to unity over 5 ms.
    mixer.stop(0, 5);
    mixer.stop(1, 5);
    // The way back is 49,152 in steps of 49,152 / 240 = 204, so 240 samples fall 192 short. It
    // begins as soon as the voices are Stopping, not once they have gone.
    render(mixer, 240);
    EXPECT_LT(mixer.channels[2].duck->current, 65'536);
    render(mixer, 1);
    EXPECT_EQ(mixer.channels[2].duck->current, 65'536);
    EXPECT_EQ(mixer.channels[3].duck->current, 65'536);
}

TEST(Mixer, EqualDuckLevelsGoToTheLowestChannelsFade)
{
    Mixer mixer(DEVICE_HZ);
    for (auto id : { A, B })
        mixer.define_with(id, DEVICE_HZ, constant(100, 0));
    mixer.start(1, { .sound = A, .fade_ms = 100, .duck_percent = 25, .looped = true });
    mixer.start(3, { .sound = B, .fade_ms = 5, .duck_percent = 25, .looped = true });
    // One sample is enough to aim the duck ramps, whose steps then show which channel's fade was
    // taken.
    render(mixer, 1);
    // Channel 1 wins for channel 0: a 100 ms fade, 4,800 samples.
    EXPECT_EQ(mixer.channels[0].duck->step, (65'536 - 16'384) / 4'800);
    // Channel 3 is the only other ducking channel here, so its 5 ms fade counts: 49,152 / 240 =
    // 204, against 10 for channel 0.
    EXPECT_EQ(mixer.channels[1].duck->step, (65'536 - 16'384) / 240);
}

TEST(Mixer, DuckedChannelIsScaled)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(100, 0));
    mixer.define_with(B, DEVICE_HZ, constant(1000, 16'384));
    mixer.start(0, { .sound = A, .duck_percent = 25, .looped = true });
    mixer.start(1, request(B));
    // Long enough for both the voice's gain and the duck to settle, and well short of the end of
    // B.
    const auto out = render(mixer, 500);
    // 16,384 through the filter is 16,384; a quarter of it is 4,096.
    EXPECT_EQ(out.back(), 4'096);
}

TEST(Mixer, OutputSaturates)
{
    for (std::int16_t level : { std::int16_t { 32'767 }, std::int16_t { -32'768 } }) {
        Mixer mixer(DEVICE_HZ);
        mixer.define_with(A, DEVICE_HZ, constant(100, level));
        for (std::uint8_t channel = 0; channel < 4; ++channel) {
            mixer.start(channel, { .sound = A, .looped = true });
        }
        // Four channels at unity add up to four times the level. Cut to 16 bits, 4 * 32,767 would
        // come out as -4, so the sum has to be clamped.
        EXPECT_EQ(render(mixer, 1000).back(), level);
    }
}

TEST(Mixer, MasterMutesOverFiveMilliseconds)
{
    Mixer mixer(DEVICE_HZ);
    mixer.define_with(A, DEVICE_HZ, constant(100, 10'000));
    mixer.start(0, { .sound = A, .looped = true });
    mixer.set_master(100, true);
    EXPECT_EQ(mixer.master, (brimtal_audio_mix::mixer::Ramp { 65'536, 0, 273 }));
    render(mixer, 240);
    // This leaves 16, less than one step; the next sample lands on 0 and does not pass it.
    EXPECT_EQ(mixer.master.current, 65'536 - 240 * 273);
    render(mixer, 1);
    EXPECT_EQ(mixer.master.current, 0);
    EXPECT_EQ(render(mixer, 10), std::vector<std::int16_t>(10, 0));
    // Muting scales the output only: the voice plays on and keeps its place.
    EXPECT_TRUE(mixer.active());

    // A volume above 100 is stored as 100, so the target cannot exceed unity.
    mixer.set_master(250, false);
    EXPECT_EQ(mixer.volume, 100);
    EXPECT_EQ(mixer.master.target, 65'536);
    mixer.set_master(50, false);
    EXPECT_EQ(mixer.master.target, 32'768);
}

// Muted while nothing plays: the next sound starts at gain 0, with no ramp
// down from full to be heard.
TEST(Mixer, ASilentMixerStartsAtItsMasterGain)
{
    Mixer mixer(DEVICE_HZ);
    // The order matters: muted before any voice exists, the ramp is already at its target when the
    // sound starts. Muting after a start, as in the test above, ramps down.
    mixer.set_master(100, true);
    mixer.define_with(A, DEVICE_HZ, constant(100, 10'000));
    mixer.start(0, { .sound = A, .looped = true });
    EXPECT_EQ(mixer.master, (brimtal_audio_mix::mixer::Ramp { 0, 0, 0 }));
    EXPECT_EQ(render(mixer, 10), std::vector<std::int16_t>(10, 0));
}

TEST(Mixer, RenderAllocatesNothing)
{
    Mixer mixer(DEVICE_HZ);
    for (auto id : { A, B, C })
        mixer.define_with(id, 22'050, constant(500, 1234));
    (void)mixer.stream_with({ 9, 9 }, 16'000, std::vector<std::int16_t>(Mixer::stream_ring(16'000)));
    mixer.stream_samples({ 9, 9 }, constant(8'000, 300));
    // Allocated before the count is taken, so that the test's own buffer does not show up in it.
    std::vector<std::int16_t> out(4'096);
    const std::size_t before = brimtal_base::testing::allocation_count();
    // The starts are counted as well. Together they fill playing, queued and fading slots and play
    // a stream, so each kind of voice is covered.
    mixer.start(0, { .sound = A, .duck_percent = 25, .looped = true });
    mixer.start(1, { .sound = B });
    mixer.start(1, { .sound = C, .after_current = true });
    mixer.start(2, { .sound = { 9, 9 } });
    mixer.start(3, request(A));
    mixer.start(3, request(B));
    mixer.render(out);
    mixer.stream_samples({ 9, 9 }, std::span(out).first(1'000));
    mixer.render(out);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

} // namespace

} // namespace mixer_test
