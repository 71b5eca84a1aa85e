#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/seeded_runs.hpp"
#include "core/hearing.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

namespace brimtal::hearing {
namespace hearing_test {
namespace {

namespace audio = protocol::audio;
using protocol::decoder::to::SoundPage;

audio::Audio define(std::uint8_t handle, std::uint32_t samples, std::uint16_t generation = 1)
{
    return audio::Define { { handle, generation }, 48000, samples };
}

audio::Audio samples(std::uint8_t handle, std::uint32_t first, std::size_t count)
{
    return audio::Samples { { handle, 1 }, first, std::vector<std::int16_t>(count, 7) };
}

bool passes(Hearing& hearing, std::uint32_t channel, audio::Audio command)
{
    return hearing.decoded(channel, std::move(command)).has_value();
}

TEST(Hearing, ChannelLimit)
{
    Hearing hearing;
    EXPECT_TRUE(passes(hearing, 1, define(1, 5'760'000)));
    EXPECT_TRUE(passes(hearing, 1, define(2, 5'760'000)));
    EXPECT_FALSE(passes(hearing, 1, define(3, 5'760'000))) << "17,280,000 samples";
    EXPECT_EQ(hearing.channel(1)->samples, 11'520'000u);
    EXPECT_EQ(hearing.channel(1)->sounds.size(), 2u);
    EXPECT_EQ(hearing.total_samples(), 11'520'000u);
}

TEST(Hearing, OverallLimit)
{
    Hearing hearing;
    for (std::uint32_t channel : { 1u, 2u }) {
        for (std::uint8_t h = 0; h < 4; ++h)
            ASSERT_TRUE(passes(hearing, channel, define(h, 4'000'000)));
    }
    EXPECT_EQ(hearing.total_samples(), 32'000'000u);
    EXPECT_FALSE(passes(hearing, 3, define(1, 2'000'000)));
    EXPECT_EQ(hearing.channel(3)->samples, 0u);
    EXPECT_TRUE(passes(hearing, 3, define(1, 1'554'432))) << "exactly up to the limit";
    EXPECT_EQ(hearing.total_samples(), 33'554'432u);
}

TEST(Hearing, RedefineAndForget)
{
    Hearing hearing;
    ASSERT_TRUE(passes(hearing, 1, define(1, 1000)));
    ASSERT_TRUE(passes(hearing, 1, define(1, 400)));
    EXPECT_EQ(hearing.channel(1)->samples, 400u);
    EXPECT_EQ(hearing.total_samples(), 400u);
    EXPECT_FALSE(passes(hearing, 1, audio::Forget { { 9, 1 } })) << "unknown sound";
    EXPECT_FALSE(passes(hearing, 1, audio::Forget { { 1, 2 } })) << "another generation";
    EXPECT_EQ(hearing.total_samples(), 400u);
    EXPECT_TRUE(passes(hearing, 1, audio::Forget { { 1, 1 } }));
    EXPECT_EQ(hearing.total_samples(), 0u);
    EXPECT_FALSE(passes(hearing, 1, audio::Start { .sound = { 1, 1 } })) << "forgotten";
}

TEST(Hearing, SamplesAndStreams)
{
    Hearing hearing;
    ASSERT_TRUE(passes(hearing, 1, define(1, 1000)));
    EXPECT_FALSE(passes(hearing, 1, samples(2, 0, 10))) << "never defined";
    EXPECT_TRUE(passes(hearing, 1, samples(1, 990, 10))) << "ends at the length";
    EXPECT_FALSE(passes(hearing, 1, samples(1, 991, 10))) << "past the length";
    EXPECT_FALSE(passes(hearing, 1, samples(1, 4'294'967'290u, 10))) << "no wrap past the check";

    ASSERT_TRUE(passes(hearing, 1, audio::Stream { { 3, 1 }, 48000 }));
    EXPECT_EQ(hearing.channel(1)->samples, 97'000u) << "a stream counts 96,000 at once";
    EXPECT_FALSE(passes(hearing, 1, samples(3, 0, 10))) << "Samples of a stream";
    EXPECT_TRUE(passes(hearing, 1, audio::StreamSamples { { 3, 1 }, std::vector<std::int16_t>(32768) }));
    EXPECT_TRUE(passes(hearing, 1, audio::StreamSamples { { 3, 1 }, std::vector<std::int16_t>(32768) }));
    EXPECT_FALSE(passes(hearing, 1, audio::StreamSamples { { 1, 1 }, std::vector<std::int16_t>(8) }))
        << "stream samples of a defined sound";
    EXPECT_EQ(hearing.channel(1)->samples, 97'000u);

    EXPECT_TRUE(passes(hearing, 1, audio::Start { .sound = { 1, 1 } }));
    EXPECT_FALSE(passes(hearing, 1, audio::Start { .sound = { 2, 1 } }));
    EXPECT_TRUE(passes(hearing, 1, audio::Stop { 2, 50 }));
    EXPECT_TRUE(passes(hearing, 1, audio::Gain { 1, 40, 50 }));
    EXPECT_FALSE(passes(hearing, 1, audio::Reset {}));
    EXPECT_FALSE(passes(hearing, 1, audio::Mute { true }));
}

TEST(Hearing, ForwardsWithTheChannelAsSourceAndMovesSamples)
{
    Hearing hearing;
    ASSERT_TRUE(passes(hearing, 5, define(1, 1000)));
    audio::Audio command = samples(1, 0, 960);
    const auto* data = std::get<audio::Samples>(command).pcm.data();
    const auto before = brimtal_base::testing::allocation_count();
    const auto out = hearing.decoded(5, std::move(command));
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->source, 5u);
    EXPECT_EQ(std::get<audio::Samples>(out->command).pcm.data(), data) << "moved, not copied";
}

TEST(Hearing, MuteOncePerChange)
{
    Hearing hearing;
    EXPECT_FALSE(hearing.mute(1, false));
    const auto muted = hearing.mute(1, true);
    ASSERT_TRUE(muted);
    EXPECT_EQ(*muted, (protocol::sound::Audio { 1, audio::Mute { true } }));
    EXPECT_FALSE(hearing.mute(1, true));
    EXPECT_EQ(
        hearing.mute(1, false), (std::optional<protocol::sound::Audio> { { 1, audio::Mute { false } } }));
}

TEST(Hearing, SoundPageFollowsTheActiveTab)
{
    Hearing hearing;
    using Page = std::pair<std::uint32_t, std::uint16_t>;
    EXPECT_FALSE(hearing.open(std::nullopt, Page { 1, 0x100 }));
    EXPECT_EQ(hearing.open(1, Page { 1, 0x100 }), (std::optional<ForDecoder> { { 1, SoundPage { 0x100 } } }));
    EXPECT_FALSE(hearing.open(1, Page { 1, 0x100 })) << "same page again";
    EXPECT_EQ(hearing.open(1, Page { 1, 0x200 }), (std::optional<ForDecoder> { { 1, SoundPage { 0x200 } } }));
    EXPECT_EQ(hearing.open(1, Page { 1, 0x100 }), (std::optional<ForDecoder> { { 1, SoundPage { 0x100 } } }));
    EXPECT_EQ(
        hearing.open(1, std::nullopt), (std::optional<ForDecoder> { { 1, SoundPage { std::nullopt } } }));
    EXPECT_FALSE(hearing.open(1, std::nullopt));
    EXPECT_FALSE(hearing.open(2, Page { 1, 0x100 })) << "a page of another channel, no state";
}

TEST(Hearing, ChannelGone)
{
    Hearing hearing;
    EXPECT_FALSE(hearing.channel_gone(1));
    ASSERT_TRUE(passes(hearing, 1, define(1, 1000)));
    ASSERT_TRUE(passes(hearing, 2, define(1, 500)));
    EXPECT_EQ(hearing.channel_gone(1), (std::optional<protocol::sound::Audio> { { 1, audio::Reset {} } }));
    EXPECT_EQ(hearing.total_samples(), 500u);
    EXPECT_EQ(hearing.channel(1), nullptr);
}

TEST(Hearing, SeededRandomTotals)
{
    const std::size_t steps = brimtal_base::testing::fuzz_iterations(20'000);
    brimtal_base::testing::SeededPicks pick;

    Hearing hearing;
    for (std::size_t step = 0; step < steps; ++step) {
        const std::uint32_t channel = pick(4);
        const auto handle = static_cast<std::uint8_t>(pick(8));
        const audio::Sound sound { handle, static_cast<std::uint16_t>(pick(2)) };
        switch (pick(6)) {
        case 0:
            (void)hearing.decoded(channel, audio::Define { sound, 48000, pick(5'760'001) });
            break;
        case 1:
            (void)hearing.decoded(channel, audio::Stream { sound, 48000 });
            break;
        case 2:
            (void)hearing.decoded(
                channel, audio::Samples { sound, pick(6'000'000), std::vector<std::int16_t>(pick(64) + 1) });
            break;
        case 3:
            (void)hearing.decoded(channel, audio::Forget { sound });
            break;
        case 4:
            (void)hearing.decoded(
                channel, audio::StreamSamples { sound, std::vector<std::int16_t>(pick(64) + 1) });
            break;
        case 5:
            if (pick(10) == 0) (void)hearing.channel_gone(channel);
            break;
        }
        std::uint64_t sum = 0;
        for (const auto& [number, state] : hearing.channels()) {
            std::uint64_t own = 0;
            for (const auto& [key, entry] : state.sounds)
                own += entry.length;
            ASSERT_EQ(own, state.samples) << "step " << step;
            ASSERT_LE(state.samples, MAX_CHANNEL_SAMPLES);
            sum += state.samples;
        }
        ASSERT_EQ(sum, hearing.total_samples()) << "step " << step;
        ASSERT_LE(hearing.total_samples(), MAX_TOTAL_SAMPLES);
    }
}

} // namespace

} // namespace hearing_test
} // namespace brimtal::hearing
