// The mixer bank: commands per source, mute and settings, activity
// wake-ups, the sample limits, and rendering all sources.
#include "sound/audio.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace audio_test {

namespace {

using namespace sound::audio;
using namespace sound::testing;

struct BankTest : ::testing::Test {
    BankTest()
    {
        auto [sender, receiver] = sound::wake::make_channel();
        bank = make_bank(48'000, std::move(sender));
        wake_ups.emplace(std::move(receiver));
    }

    // Whether a wake-up is pending; takes it. A probe offered when none is
    // pending is taken again at once.
    bool woken()
    {
        const auto offer = bank->mixers.notify->offer();
        (void)wake_ups->wait();
        return offer == sound::wake::Offer::AlreadyPending;
    }

    std::vector<std::int16_t> render(std::size_t count)
    {
        std::vector<std::int16_t> out(count);
        std::vector<std::int16_t> scratch(8'192);
        std::lock_guard lock(bank->mutex);
        bank->mixers.render(out, scratch);
        return out;
    }

    const brimtal_audio_mix::mixer::Mixer& mixer(std::uint32_t id)
    {
        return bank->mixers.mixers.at(id).mixer;
    }

    std::shared_ptr<Bank> bank;
    std::optional<sound::wake::Receiver> wake_ups;
};

TEST_F(BankTest, CommandsForASourceWithoutMixerAreDropped)
{
    EXPECT_EQ(apply(*bank, 5, start(1)), Applied::NoMixer);
    EXPECT_EQ(apply(*bank, 5, samples(1, { 1, 2 })), Applied::NoMixer);
    EXPECT_TRUE(bank->mixers.mixers.empty());
    EXPECT_FALSE(woken());
    EXPECT_EQ(render(16), std::vector<std::int16_t>(16, 0));
}

TEST_F(BankTest, DefineCreatesTheMixerAndStartWakesTheWatcher)
{
    EXPECT_EQ(apply(*bank, 5, define(1, 100)), Applied::Done);
    EXPECT_FALSE(woken()); // defined, nothing sounds yet
    EXPECT_EQ(apply(*bank, 5, samples(1, std::vector<std::int16_t>(100, 1000))), Applied::Done);
    EXPECT_EQ(apply(*bank, 5, start(1)), Applied::Done);
    EXPECT_TRUE(woken());
    EXPECT_EQ(active_sources(*bank), std::vector<std::uint32_t> { 5 });
    EXPECT_TRUE(bank->mixers.any_active);
    render(200); // the sound ends
    EXPECT_TRUE(woken());
    EXPECT_TRUE(active_sources(*bank).empty());
}

TEST_F(BankTest, MuteBeforeTheFirstDefineStartsTheMixerMuted)
{
    EXPECT_EQ(apply(*bank, 9, wire::Mute { true }), Applied::Done);
    EXPECT_TRUE(bank->mixers.mixers.empty());
    EXPECT_FALSE(woken());
    (void)apply(*bank, 9, define(1, 1000));
    (void)apply(*bank, 9, samples(1, std::vector<std::int16_t>(1000, 20'000)));
    // Muted from its first sample: no ramp down from full is heard.
    EXPECT_EQ(mixer(9).master, (brimtal_audio_mix::mixer::Ramp { 0, 0, 0 }));
    (void)apply(*bank, 9, start(1, 0, true));
    EXPECT_EQ(render(241), std::vector<std::int16_t>(241, 0));
    EXPECT_EQ(mixer(9).master.current, 0);
    EXPECT_EQ(render(100), std::vector<std::int16_t>(100, 0));
    EXPECT_EQ(active_sources(*bank), std::vector<std::uint32_t> { 9 });

    (void)apply(*bank, 9, wire::Mute { false });
    EXPECT_EQ(mixer(9).master.target, 65'536);
    EXPECT_EQ(mixer(9).master.step, 273);
}

// Sound switched off while a source is silent: its next sound is silent
// from the first sample, whether its master ramp was never rendered or was
// cut short by the end of the sound that was playing.
TEST_F(BankTest, ASoundStartedAfterSoundWentOffIsSilentFromItsFirstSample)
{
    for (const std::size_t played : { 0u, 100u }) {
        SCOPED_TRACE(played);
        bank = make_bank(48'000, sound::wake::make_channel().first);
        (void)apply(*bank, 1, define(1, 100));
        (void)apply(*bank, 1, samples(1, std::vector<std::int16_t>(100, 20'000)));
        if (played > 0) {
            (void)apply(*bank, 1, start(1));
            render(played - 50);
        }
        set_sound(*bank, false, 100);
        render(200); // the sound playing, if any, ends within the ramp
        ASSERT_TRUE(active_sources(*bank).empty());
        (void)apply(*bank, 1, start(1));
        EXPECT_EQ(render(100), std::vector<std::int16_t>(100, 0));
    }
}

TEST_F(BankTest, SoundSwitchAndVolumeReachEveryMaster)
{
    (void)apply(*bank, 1, define(1, 10));
    (void)apply(*bank, 2, define(1, 10));
    (void)apply(*bank, 2, wire::Mute { true });
    set_sound(*bank, true, 250);
    EXPECT_EQ(bank->mixers.volume, 100);
    set_sound(*bank, true, 50);
    EXPECT_EQ(mixer(1).master.target, 32'768);
    EXPECT_EQ(mixer(2).master.target, 0);
    set_sound(*bank, false, 50);
    EXPECT_EQ(mixer(1).master.target, 0);
    // A new Mixer takes the settings too.
    (void)apply(*bank, 3, define(1, 10));
    EXPECT_EQ(mixer(3).master.target, 0);
    set_sound(*bank, true, 100);
    EXPECT_EQ(mixer(3).master.target, 65'536);
}

TEST_F(BankTest, ResetRemovesTheSourceAndItsMute)
{
    (void)apply(*bank, 4, wire::Mute { true });
    (void)apply(*bank, 4, define(1, 1000));
    (void)apply(*bank, 4, start(1, 0, true));
    EXPECT_TRUE(woken());
    EXPECT_EQ(apply(*bank, 4, wire::Reset {}), Applied::Done);
    EXPECT_TRUE(woken());
    EXPECT_TRUE(bank->mixers.mixers.empty());
    EXPECT_FALSE(bank->mixers.muted.contains(4));
    EXPECT_FALSE(bank->mixers.any_active);
    EXPECT_TRUE(active_sources(*bank).empty());
}

TEST_F(BankTest, EveryChangeOfTheActiveSetWakesTheWatcher)
{
    for (std::uint32_t id : { 1, 2 }) {
        (void)apply(*bank, id, define(1, 100'000));
    }
    (void)apply(*bank, 1, start(1, 0, true));
    EXPECT_TRUE(woken());
    // The second source starts while the first sounds: still a change.
    (void)apply(*bank, 2, start(1, 0, true));
    EXPECT_TRUE(woken());
    (void)apply(*bank, 2, start(1, 0, true)); // the set stays the same
    EXPECT_FALSE(woken());
    (void)apply(*bank, 1, stop());
    render(300);
    EXPECT_TRUE(woken());
    EXPECT_EQ(active_sources(*bank), std::vector<std::uint32_t> { 2 });
}

TEST_F(BankTest, WatcherGoneDropsTheWakeUps)
{
    wake_ups.reset();
    (void)apply(*bank, 1, define(1, 100));
    (void)apply(*bank, 1, start(1));
    EXPECT_FALSE(bank->mixers.notify.has_value());
    EXPECT_EQ(active_sources(*bank), std::vector<std::uint32_t> { 1 });
}

TEST_F(BankTest, StreamsAreFedAndPlayed)
{
    EXPECT_EQ(apply(*bank, 6, wire::StreamSamples { { 2, 1 }, { 1, 2 } }), Applied::NoMixer);
    EXPECT_EQ(apply(*bank, 6, wire::Stream { { 2, 1 }, 16'000 }), Applied::Done);
    EXPECT_EQ(mixer(6).find({ 2, 1 })->samples.size(), 25'600U); // 1.6 s at 16 kHz
    EXPECT_EQ(apply(*bank, 6, wire::StreamSamples { { 2, 1 }, std::vector<std::int16_t>(6'400, 8'000) }),
        Applied::Done);
    (void)apply(*bank, 6, start(2));
    EXPECT_TRUE(woken());
    const auto out = render(1'000);
    EXPECT_EQ(out.back(), 8'000);
}

TEST_F(BankTest, RenderLongerThanItsScratchIsSilent)
{
    (void)apply(*bank, 1, define(1, 20'000));
    (void)apply(*bank, 1, samples(1, std::vector<std::int16_t>(20'000, 9'000)));
    (void)apply(*bank, 1, start(1));
    std::vector<std::int16_t> out(101, 7);
    std::vector<std::int16_t> scratch(100);
    std::lock_guard lock(bank->mutex);
    bank->mixers.render(out, scratch);
    EXPECT_EQ(out, std::vector<std::int16_t>(101, 0));
    EXPECT_EQ(bank->mixers.mixers.at(1).mixer.channels[0].playing->position.whole, 0);
}

TEST_F(BankTest, SourcesAddUpSaturating)
{
    for (std::uint32_t id : { 1, 2, 3 }) {
        (void)apply(*bank, id, define(1, 2'000));
        (void)apply(*bank, id, samples(1, std::vector<std::int16_t>(2'000, 16'000)));
        (void)apply(*bank, id, start(1));
    }
    const auto out = render(1'000);
    EXPECT_EQ(out.back(), 32'767);
}

TEST_F(BankTest, SamplesBeyondTheLimitsAreDropped)
{
    constexpr std::uint32_t longest = wire::MAX_SOUND_SAMPLES; // 5,760,000
    // A source holds at most 33,554,432: five longest sounds fit, a sixth not.
    for (std::uint8_t handle = 1; handle <= 5; ++handle) {
        ASSERT_EQ(apply(*bank, 1, define(handle, longest)), Applied::Done);
    }
    EXPECT_EQ(apply(*bank, 1, define(6, longest)), Applied::TooManySamples);
    EXPECT_EQ(mixer(1).find({ 6, 1 }), nullptr);
    EXPECT_EQ(apply(*bank, 1, define(6, 33'554'432 - 5 * longest)), Applied::Done); // exactly at the limit
    EXPECT_EQ(apply(*bank, 1, define(6, 33'554'432 - 5 * longest)), Applied::Done); // a replacement
    EXPECT_EQ(apply(*bank, 1, wire::Stream { { 7, 1 }, 48'000 }), Applied::TooManySamples);
    // A forgotten sound that no voice plays no longer counts.
    (void)apply(*bank, 1, wire::Forget { { 5, 1 } });
    EXPECT_EQ(apply(*bank, 1, wire::Stream { { 7, 1 }, 48'000 }), Applied::Done);

    // All sources together hold at most 67,108,864: 27,871,232 above and
    // 28,800,000 here leave room for one more longest sound, not two.
    for (std::uint8_t handle = 1; handle <= 5; ++handle) {
        ASSERT_EQ(apply(*bank, 2, define(handle, longest)), Applied::Done);
    }
    EXPECT_EQ(apply(*bank, 3, define(1, longest)), Applied::Done);
    EXPECT_EQ(apply(*bank, 3, define(2, longest)), Applied::TooManySamples);
    EXPECT_EQ(apply(*bank, 3, define(2, 1'000)), Applied::Done);
}

} // namespace

} // namespace audio_test
