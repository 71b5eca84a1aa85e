// Random command sequences with values from the ends of their ranges: the
// Mixer takes them all, never allocates while rendering, and stays within
// its invariants (sanitizer builds also catch any overflow).
#include "brimtal_audio_mix/mixer.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"
#include "support.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

namespace fuzz_test {

namespace {

using namespace brimtal_audio_mix::testing;

// The environment variable replaces the default of 300. Text that is not a number parses as 0, and
// the loop then runs no commands.
std::uint64_t iterations()
{
    const char* text = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    return text ? std::strtoull(text, nullptr, 10) : 300;
}

TEST(Fuzz, AnyCommandSequenceRenders)
{
    // Each run draws a new seed. The trace prints it with a failure, so the same sequence can be
    // repeated by fixing the seed here.
    const std::uint64_t seed = std::random_device {}();
    std::mt19937_64 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    auto pick = [&](std::uint64_t below) { return random() % below; };
    constexpr std::uint32_t rates[] = { 0, 1, 3, 8'000, 44'100, 48'000, 96'000, 4'294'967'295U };
    constexpr std::uint16_t fades[] = { 0, 5, 37, 10'000, 65'535 };
    constexpr std::int16_t levels[] = { -32'768, -1, 0, 1, 32'767 };

    Mixer mixer(rates[pick(std::size(rates))]);
    std::vector<std::int16_t> out(257);
    std::vector<std::int16_t> pcm(300);
    for (std::uint64_t i = 0; i < iterations(); ++i) {
        // Only six ids exist, so commands often meet the same sound, or one that differs from it
        // in generation alone.
        const SoundId id { static_cast<std::uint8_t>(pick(3)), static_cast<std::uint16_t>(pick(2)) };
        // Channels 4 and 5 do not exist; commands to them must be harmless.
        const auto channel = static_cast<std::uint8_t>(pick(6));
        const auto fade = fades[pick(std::size(fades))];
        // Neighbouring samples at opposite ends of the range push the filter and the mix towards
        // their largest sums.
        for (auto& s : pcm)
            s = levels[pick(std::size(levels))];
        switch (pick(9)) {
        case 0:
            mixer.define_with(id, rates[pick(std::size(rates))], std::vector<std::int16_t>(pick(400)));
            break;
        case 1:
            // Sounds have at most 399 samples, so offsets up to 499 land inside, across and past
            // the end. The offset ~0 would wrap if the length of pcm were added to it.
            mixer.samples(id, pick(2) ? pick(500) : ~0ULL, pcm);
            break;
        case 2:
            mixer.forget(id);
            break;
        case 3:
            mixer.start(channel,
                { .sound = id,
                    .fade_ms = fade,
                    .gain_percent = static_cast<std::uint8_t>(pick(256)),
                    .duck_percent = static_cast<std::uint8_t>(pick(256)),
                    .looped = pick(2) == 0,
                    .after_current = pick(2) == 0 });
            break;
        case 4:
            mixer.stop(channel, fade);
            break;
        case 5:
            mixer.gain(channel, static_cast<std::uint8_t>(pick(256)), fade);
            break;
        case 6: {
            // Leaving out the last index excludes 4,294,967,295 Hz.
            const auto rate = rates[pick(std::size(rates) - 1)]; // rings stay small
            (void)mixer.stream_with(id, rate, std::vector<std::int16_t>(Mixer::stream_ring(rate)));
            break;
        }
        case 7:
            // The length runs from 0 to 299, so empty feeds occur too.
            mixer.stream_samples(id, std::span(pcm).first(pick(pcm.size())));
            break;
        case 8:
            mixer.set_master(static_cast<std::uint8_t>(pick(256)), pick(2) == 0);
            break;
        }
        // Counted after the command, since commands such as a define may allocate; only render is
        // held to none.
        const std::size_t before = brimtal_base::testing::allocation_count();
        mixer.render(std::span(out).first(pick(out.size())));
        ASSERT_EQ(brimtal_base::testing::allocation_count(), before);
        // Checked after each render, so a broken invariant is caught at the command that led to
        // it. 65,536 is unity gain, which a ramp may reach but not pass.
        for (const auto& channel_state : mixer.channels) {
            for (const auto* voice : { &channel_state.playing, &channel_state.fading }) {
                if (!*voice) continue;
                ASSERT_GE((*voice)->gain.current, 0);
                ASSERT_LE((*voice)->gain.current, 65'536);
                ASSERT_GE((*voice)->position.whole, 0);
            }
        }
        ASSERT_GE(mixer.master.current, 0);
        ASSERT_LE(mixer.master.current, 65'536);
    }
}

} // namespace

} // namespace fuzz_test
