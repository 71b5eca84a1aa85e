/*
 * Checks that calls on an Outbox turn into the right sound commands, in call order, on a list the
 * test owns. Each test builds the list, makes calls and then compares the list's contents, so no
 * audio is played. Further tests cover cutting long sample runs into pieces, the ceiling on sample
 * numbers, the bytes of one message to the core, and the number of allocations.
 */
#include "decoder/voice_sink.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/io.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <vector>

namespace decoder::voice_sink {
namespace voice_sink_test {
namespace {

namespace audio = protocol::audio;

// The generation needs more than eight bits: cut to a byte, 300 would become 44 and the
// comparisons would fail.
constexpr Sound SOUND { .handle = 7, .generation = 300 };

// Test samples that rise by 13 and wrap at 16 bits: sample 2520 is 32760 and sample 2521 is
// -32763. As 13 is odd, the pattern repeats only after 65,536 samples, so a piece copied from the
// wrong offset shows.
std::vector<std::int16_t> ramp(std::size_t n)
{
    std::vector<std::int16_t> pcm(n);
    for (std::size_t i = 0; i < n; ++i) pcm[i] = static_cast<std::int16_t>(i * 13);
    return pcm;
}

TEST(Outbox, EveryCallBecomesItsCommandInOrder)
{
    std::vector<audio::Audio> list;
    Outbox outbox(list);
    // The calls go through the base interface, the way a caller that knows only the port makes
    // them.
    brimtal_audio::port::VoiceSink& sink = outbox;
    EXPECT_EQ(sink.channels(), 4);
    const std::vector<std::int16_t> three { 1, -2, 3 };
    sink.define(SOUND, 22050, 3);
    sink.samples(SOUND, 0, three);
    sink.stream(SOUND, 48000);
    sink.stream_samples(SOUND, three);
    // Looped and after-current are both set here, giving flags 1 + 2 = 3; the next start sets
    // neither and gives 0.
    sink.start(3,
        { .sound = SOUND, .gain = 80, .fade_ms = 5, .looped = true, .duck_percent = 40, .after_current = true });
    sink.start(0, { .sound = SOUND, .gain = 0, .fade_ms = 10'000, .looped = false, .duck_percent = 100, .after_current = false });
    sink.gain(1, 50, 250);
    sink.stop(2, 5);
    sink.forget(SOUND);
    const std::vector<audio::Audio> expected {
        audio::Define { .sound = SOUND, .rate_hz = 22050, .samples = 3 },
        audio::Samples { .sound = SOUND, .first = 0, .pcm = three },
        audio::Stream { .sound = SOUND, .rate_hz = 48000 },
        audio::StreamSamples { .sound = SOUND, .pcm = three },
        audio::Start { .channel = 3, .sound = SOUND, .gain = 80, .fade_ms = 5, .duck_percent = 40, .flags = 3 },
        audio::Start { .channel = 0, .sound = SOUND, .gain = 0, .fade_ms = 10'000, .duck_percent = 100, .flags = 0 },
        audio::Gain { .channel = 1, .gain = 50, .fade_ms = 250 },
        audio::Stop { .channel = 2, .fade_ms = 5 },
        audio::Forget { .sound = SOUND },
    };
    EXPECT_EQ(list, expected);
    // Each is a command the core accepts from a decoder.
    for (const auto& command : list) {
        // A fresh payload for each command keeps one command's bytes out of the next. On failure
        // the variant's index tells which kind was refused.
        protocol::wire::Payload payload;
        EXPECT_TRUE(audio::write_audio(payload, command, audio::Control::Refused)) << command.index();
    }
}

TEST(Outbox, SamplesAreCutIntoPiecesOfAtMost32768)
{
    const auto pcm = ramp(70'000);
    std::vector<audio::Audio> list;
    Outbox outbox(list);
    outbox.samples(SOUND, 1000, pcm);
    ASSERT_EQ(list.size(), 3u);
    // Each piece starts at 1000 plus the samples already sent: 1000 + 32768 = 33768, and 1000 +
    // 65536 = 66536. The last one holds the remaining 70,000 - 65,536 = 4464.
    const std::uint32_t firsts[] = { 1000, 33768, 66536 };
    const std::size_t sizes[] = { 32768, 32768, 4464 };
    std::size_t at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& piece = std::get<audio::Samples>(list[i]);
        EXPECT_EQ(piece.sound, SOUND);
        EXPECT_EQ(piece.first, firsts[i]);
        ASSERT_EQ(piece.pcm.size(), sizes[i]);
        EXPECT_TRUE(std::equal(piece.pcm.begin(), piece.pcm.end(), pcm.begin() + static_cast<std::ptrdiff_t>(at)));
        at += sizes[i];
    }

    list.clear();
    // One sample more than two full pieces, so the third holds a single sample.
    outbox.stream_samples(SOUND, ramp(65'537));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::get<audio::StreamSamples>(list[2]).pcm.size(), 1u);

    // Nothing for no samples.
    list.clear();
    outbox.samples(SOUND, 5, {});
    outbox.stream_samples(SOUND, {});
    EXPECT_TRUE(list.empty());
}

TEST(Outbox, APieceStartingPastTheLastSampleNumberStaysAtIt)
{
    constexpr std::uint32_t LAST = std::numeric_limits<std::uint32_t>::max();
    std::vector<audio::Audio> list;
    Outbox outbox(list);
    // Three pieces at offsets 0, 32768 and 65536. Only the first start fits in 32 bits; the other
    // two would pass the largest number.
    outbox.samples(SOUND, LAST - 100, ramp(32'768 * 2 + 1));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::get<audio::Samples>(list[0]).first, LAST - 100);
    EXPECT_EQ(std::get<audio::Samples>(list[1]).first, LAST);
    EXPECT_EQ(std::get<audio::Samples>(list[2]).first, LAST);
}

TEST(Outbox, AStopReachesTheCoreAsItsMessage)
{
    std::vector<audio::Audio> list;
    // The Outbox is a temporary, but the command stays because the list belongs to the test.
    Outbox(list).stop(2, 5);
    protocol::io::MemorySink sink;
    ASSERT_TRUE(protocol::decoder::write_to_core(sink, protocol::decoder::from::Audio { list.front() }));
    // Pins the exact bytes of the message, so a change to the wire format shows up here.
    EXPECT_EQ(sink.bytes, (std::vector<std::uint8_t> { 0x43, 0x00, 0x00, 0x00, 0x04, 0x05, 0x02, 0x00, 0x05 }));
}

TEST(Outbox, AllocatesOnlyItsCopiesOfSamples)
{
    std::vector<audio::Audio> list;
    // Room for all eight commands below, so growth of the list can't add to the count.
    list.reserve(16);
    Outbox outbox(list);
    // Made before the count is read, since building the samples allocates too.
    const auto pcm = ramp(40'000);
    const auto before = brimtal_base::testing::allocation_count();
    outbox.define(SOUND, 8000, 40'000);
    outbox.forget(SOUND);
    outbox.stream(SOUND, 8000);
    outbox.start(0, { .sound = SOUND, .gain = 1, .fade_ms = 5, .looped = false, .duck_percent = 3, .after_current = false });
    outbox.stop(0, 5);
    outbox.gain(0, 9, 5);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    outbox.samples(SOUND, 0, pcm);
    // 40,000 samples make pieces of 32768 and 7232. Each is copied once and then moved into its
    // command.
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before + 2); // two pieces
}

} // namespace

} // namespace voice_sink_test
} // namespace decoder::voice_sink
