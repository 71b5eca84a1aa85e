/*
 * Drives a Receiver with whole records and checks the calls it makes on a voice sink.
 * Fixture::send cuts a record into packets and hands them to the receiver, which stores
 * definitions and blocks, keeps a state for each channel and calls the sink once a start can be
 * carried out. The tests cover stored, live and Opus sounds, page-bound starts, sequence numbers,
 * eviction and reset. Order matters in them: tick and set_page move the receiver's time and page,
 * and later expectations build on what earlier records left behind. Some tests also read or set
 * the receiver's channels and store directly.
 */
#include "brimtal_audio/receiver/receiver.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "opus_packets.hpp"
#include "record_writer.hpp"
#include "recording_sink.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace brimtal_audio::receiver {
namespace receiver_test {
namespace {

using namespace recording_sink;
using record::Codec;
using record::Operation;
using Bytes = std::vector<std::uint8_t>;

// A receiver, a sink that records its calls, and the number of the next record. Tests clear
// sink.calls between steps to look at one step alone.
struct Fixture {
    std::unique_ptr<Receiver> receiver = std::make_unique<Receiver>();
    RecordingSink sink;
    std::uint8_t number = 0;

    // Sends the record through the stream, fragment by fragment.
    void send(const record::Record& r)
    {
        // The packets must be accepted even when the record has no effect afterwards, as with a
        // stale control or a definition that finds no room; those cases show in the counters. The
        // fragments of one record share a number, and the next record gets a new one, wrapping
        // from 255 to 0.
        for (const auto& p : record_writer::packets(r, number)) EXPECT_TRUE(receiver->packet(p, sink));
        ++number;
    }
};

// The default block of 200 bytes holds 100 samples of 16 bits. The generation comes last here but
// second in record_writer::pcm_definition.
record::Definition pcm(std::uint8_t handle, std::uint32_t samples, std::uint16_t block_size = 200,
    std::uint16_t generation = 0)
{
    return record_writer::pcm_definition(handle, generation, samples, block_size);
}

// A live sound leaves total_samples and block_count at their defaults, since its length is not
// known ahead. The default block of 20 bytes is 10 PCM samples.
record::Definition live(std::uint8_t handle, Codec codec = Codec::Pcm, std::uint16_t block_size = 20)
{
    return { .handle = handle,
        .generation = 0,
        .codec = codec,
        .rate_hz = codec == Codec::Opus ? 48000u : 8000u,
        .block_size = block_size };
}

// Builds a start with a fixed gain of 90, fade 0 and duck 2; args() below gives what the sink
// should receive for it. Without a page the start is not bound to one.
record::Control start(std::uint8_t channel, std::uint16_t sequence, std::uint8_t handle,
    std::optional<std::uint16_t> page = std::nullopt, std::uint8_t flags = 0, std::uint16_t generation = 0)
{
    return { .channel = channel,
        .sequence = sequence,
        .operation = Operation::Start,
        .handle = handle,
        .generation = generation,
        .gain = 90,
        .fade_ms = 0,
        .flags = flags,
        .duck = 2,
        .page = page };
}

// Controls other than a start name no sound, so the handle and generation stay 0. The gain of 30
// is what the Gain expectations look for.
record::Control op(Operation operation, std::uint8_t channel, std::uint16_t sequence, std::uint16_t fade_ms)
{
    return { .channel = channel,
        .sequence = sequence,
        .operation = operation,
        .handle = 0,
        .generation = 0,
        .gain = 30,
        .fade_ms = fade_ms,
        .flags = 0,
        .duck = 0,
        .page = std::nullopt };
}

// PCM block bytes whose samples are base, base + 1, ...
Bytes pcm_bytes(std::size_t samples, std::int16_t base)
{
    Bytes b;
    for (std::size_t i = 0; i < samples; ++i) {
        // Going through an unsigned value keeps the two's complement bits of negative samples: -75
        // becomes 0xFFB5 and is stored as B5 FF, low byte first.
        const auto s = static_cast<std::uint16_t>(base + static_cast<std::int16_t>(i));
        b.push_back(static_cast<std::uint8_t>(s));
        b.push_back(static_cast<std::uint8_t>(s >> 8));
    }
    return b;
}

// The samples that pcm_bytes(samples, base) should decode to; keep the two in step.
std::vector<std::int16_t> ramp(std::size_t samples, std::int16_t base)
{
    std::vector<std::int16_t> v(samples);
    for (std::size_t i = 0; i < samples; ++i) v[i] = static_cast<std::int16_t>(base + static_cast<std::int16_t>(i));
    return v;
}

// The sink's view of a start() record: the fade of 0 is raised to 5 ms, and duck 2 arrives as 40
// percent.
StartArgs args(Sound sound, std::uint8_t duck_percent = 40)
{
    return { .sound = sound, .gain = 90, .fade_ms = 5, .looped = false, .duck_percent = duck_percent, .after_current = false };
}

TEST(Receiver, AStoredSoundIsDefinedSentAndStarted)
{
    Fixture f;
    f.send(pcm(1, 150)); // blocks of 100 and 50 samples
    const Bytes data = pcm_bytes(150, -75);
    // Nothing reaches the sink while the sound is only stored. The start then brings the
    // definition, one Samples call per block and the start itself, in that order.
    f.send(record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = data });
    f.send(start(2, 1, 1));
    const std::vector<Call> expected {
        Define { { 1, 0 }, 8000, 150 },
        Samples { { 1, 0 }, 0, ramp(100, -75) },
        Samples { { 1, 0 }, 100, ramp(50, 25) },
        Start { 2, args({ 1, 0 }) },
    };
    EXPECT_EQ(f.sink.calls, expected);
    // Started again: no second definition.
    f.sink.calls.clear();
    f.send(start(2, 2, 1));
    EXPECT_EQ(f.sink.calls, (std::vector<Call> { Start { 2, args({ 1, 0 }) } }));
    // The definition, the blocks and the two starts make four records; fragments are not counted.
    EXPECT_EQ(f.receiver->counters().records, 4u);
}

TEST(Receiver, AStartWaitsForItsBlocksOrForFortyMillisecondsWhenEarly)
{
    Fixture f;
    f.send(pcm(1, 800)); // 8 blocks of 100 samples, 12.5 ms each at 8 kHz
    f.send(start(0, 1, 1));
    f.send(pcm(2, 800));
    // Only this start carries FLAG_EARLY. Sound 1, started without it, has to wait for all 8 of
    // its blocks.
    f.send(start(1, 1, 2, std::nullopt, record::FLAG_EARLY));
    EXPECT_TRUE(f.sink.calls.empty());
    EXPECT_TRUE(f.receiver->channels[0].waiting);
    const Bytes three = pcm_bytes(300, 0);
    f.send(record::Blocks { .handle = 2, .generation = 0, .first = 0, .data = three }); // 37.5 ms
    EXPECT_TRUE(f.sink.only<Start>().empty());
    const Bytes one = pcm_bytes(100, 300);
    f.send(record::Blocks { .handle = 2, .generation = 0, .first = 3, .data = one }); // 50 ms
    EXPECT_EQ(f.sink.only<Start>(), (std::vector<Start> { { 1, args({ 2, 0 }) } }));
    EXPECT_EQ(f.sink.only<Samples>().size(), 4u);
    // Later blocks of a sound on the sink are sent as they come.
    f.send(record::Blocks { .handle = 2, .generation = 0, .first = 7, .data = one });
    EXPECT_EQ(f.sink.only<Samples>().back().first, 700u);

    const Bytes half = pcm_bytes(400, 0);
    // Four blocks are 50 ms, which would be enough for an early start but not for this one.
    f.send(record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = half });
    EXPECT_TRUE(f.receiver->channels[0].waiting);
    f.sink.calls.clear();
    f.send(record::Blocks { .handle = 1, .generation = 0, .first = 4, .data = half });
    ASSERT_FALSE(f.sink.calls.empty());
    EXPECT_EQ(f.sink.calls.front(), (Call { Define { { 1, 0 }, 8000, 800 } }));
    EXPECT_EQ(f.sink.calls.back(), (Call { Start { 0, args({ 1, 0 }) } }));
    EXPECT_FALSE(f.receiver->channels[0].waiting);
}

TEST(Receiver, StaleControlSequences)
{
    Fixture f;
    f.send(op(Operation::Gain, 1, 7, 0));
    f.send(op(Operation::Gain, 1, 7, 0));
    // A sequence equal to or older than the channel's last one is dropped, so the second 7 and
    // this 6 make the two stale controls.
    f.send(op(Operation::Gain, 1, 6, 0));
    f.send(op(Operation::Gain, 1, 8, 3));
    f.send(op(Operation::Gain, 2, 65535, 10'000)); // channels count apart
    // Sequence 0 after 65535 counts as newer, so the comparison has to wrap. The fades show a
    // floor of 5 ms: 0 and 3 become 5, while 6 and 10,000 pass unchanged.
    f.send(op(Operation::Gain, 2, 0, 6));
    EXPECT_EQ(f.receiver->counters().stale_controls, 2u);
    EXPECT_EQ(f.sink.only<Gain>(),
        (std::vector<Gain> { { 1, 30, 5 }, { 1, 30, 5 }, { 2, 30, 10'000 }, { 2, 30, 6 } }));
    f.send(op(Operation::Stop, 3, 1, 0));
    EXPECT_EQ(f.sink.only<Stop>(), (std::vector<Stop> { { 3, 5 } }));
}

TEST(Receiver, AChannelTheSinkDoesNotOfferIsIgnoredButTakesItsSequence)
{
    Fixture f;
    // With two channels on the sink, channel 3 does not exist there. Its sequence is stored all
    // the same, so the repeat below counts as stale.
    f.sink = RecordingSink(2);
    f.send(op(Operation::Stop, 3, 5, 0));
    EXPECT_TRUE(f.sink.calls.empty());
    EXPECT_EQ(f.receiver->channels[3].sequence, std::optional<std::uint16_t>(5));
    f.send(op(Operation::Stop, 3, 5, 0));
    EXPECT_EQ(f.receiver->counters().stale_controls, 1u);
}

TEST(Receiver, APageBoundStartPlaysOnItsPage)
{
    Fixture f;
    f.receiver->set_page(0x100, f.sink);
    f.send(pcm(1, 100));
    const Bytes data = pcm_bytes(100, 0);
    f.send(record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = data });
    // All blocks are in, but the start is bound to page 0x150 while 0x100 is shown. The channel
    // keeps it, and not even the definition is sent yet.
    f.send(start(0, 1, 1, 0x150));
    EXPECT_TRUE(f.sink.calls.empty());
    f.receiver->set_page(0x150, f.sink);
    EXPECT_EQ(f.sink.only<Start>().size(), 1u);
    EXPECT_EQ(f.sink.only<Define>().size(), 1u);
    f.sink.calls.clear();
    f.receiver->set_page(0x150, f.sink); // the same page: nothing
    // Leaving the page stops the play but does not forget the sound, so coming back gives a Start
    // without a new Define.
    f.receiver->set_page(0x100, f.sink);
    EXPECT_EQ(f.sink.calls, (std::vector<Call> { Stop { 0, 5 } }));
    f.sink.calls.clear();
    f.receiver->set_page(0x150, f.sink);
    EXPECT_EQ(f.sink.calls, (std::vector<Call> { Start { 0, args({ 1, 0 }) } }));
    f.sink.calls.clear();
    f.receiver->set_page(std::nullopt, f.sink);
    EXPECT_EQ(f.sink.calls, (std::vector<Call> { Stop { 0, 5 } }));
    // A page-bound play waiting for its sound is dropped when the page changes.
    f.receiver->set_page(0x200, f.sink);
    // Handle 9 was never defined, so this start waits on its own page until the page changes.
    f.send(start(1, 1, 9, 0x200));
    EXPECT_TRUE(f.receiver->channels[1].waiting);
    f.receiver->set_page(0x201, f.sink);
    EXPECT_FALSE(f.receiver->channels[1].waiting);
}

TEST(Receiver, ALiveSoundStreamsTimesOutAndComesBack)
{
    Fixture f;
    // Sets the time to 1000 before any block arrives; the timeout below is counted from there.
    f.receiver->tick(1000, f.sink);
    f.send(live(4));
    const Bytes two = pcm_bytes(20, 0);
    // The 20 samples are blocks 10 and 11. A live play begins with the newest block, so only block
    // 11 is streamed, with samples 10 to 19.
    f.send(record::Blocks { .handle = 4, .generation = 0, .first = 10, .data = two });
    f.send(start(0, 1, 4));
    EXPECT_EQ(f.sink.calls,
        (std::vector<Call> { Stream { { 4, 0 }, 8000 }, StreamSamples { { 4, 0 }, ramp(10, 10) }, Start { 0, args({ 4, 0 }) } }));
    // The last block came at 1000 and the timeout is 2,000, so the stream ends at 3000 and not at
    // 2999.
    EXPECT_EQ(f.receiver->store.deadline(~std::uint64_t { 0 }), 3000u);
    f.sink.calls.clear();
    f.receiver->tick(2999, f.sink);
    EXPECT_TRUE(f.sink.calls.empty());
    f.receiver->tick(3000, f.sink);
    // The timeout fades out over 100 ms and the sink forgets the stream, but the channel goes back
    // to waiting, so that new blocks can start it again.
    EXPECT_EQ(f.sink.calls, (std::vector<Call> { Stop { 0, 100 }, Forget { { 4, 0 } } }));
    EXPECT_TRUE(f.receiver->channels[0].waiting);
    // Blocks again: the play restarts from the newest block.
    f.sink.calls.clear();
    const Bytes later = pcm_bytes(30, 100);
    // The 30 samples are blocks 20 to 22. The newest is block 22, whose samples begin at 100 + 20
    // = 120.
    f.send(record::Blocks { .handle = 4, .generation = 0, .first = 20, .data = later });
    EXPECT_EQ(f.sink.calls,
        (std::vector<Call> { Stream { { 4, 0 }, 8000 }, StreamSamples { { 4, 0 }, ramp(10, 120) }, Start { 0, args({ 4, 0 }) } }));
}

TEST(Receiver, AMissingLiveBlockIsWaitedForThenGivenUp)
{
    Fixture f;
    f.send(live(4));
    // Block n holds samples n * 10 onwards, so the values in a StreamSamples call show which block
    // it came from.
    const auto block = [](std::uint16_t n) { return pcm_bytes(10, static_cast<std::int16_t>(n * 10)); };
    const Bytes b9 = block(9);
    f.send(record::Blocks { .handle = 4, .generation = 0, .first = 9, .data = b9 });
    f.send(start(0, 1, 4));
    const Bytes b11 = block(11);
    f.send(record::Blocks { .handle = 4, .generation = 0, .first = 11, .data = b11 });
    EXPECT_EQ(f.sink.only<StreamSamples>().size(), 1u); // block 9; waiting for 10
    // The cursor is the next block to send. It stays at 10 while that block may still arrive.
    EXPECT_EQ(f.receiver->store.entry_of_handle(4)->cursor, 10);
    const Bytes b13 = block(13);
    // With block 13 in, block 10 is three behind the newest and is replaced by silence of the same
    // length, which keeps the timing. Block 12 is only one behind, so it is still awaited.
    f.send(record::Blocks { .handle = 4, .generation = 0, .first = 13, .data = b13 });
    const auto sent = f.sink.only<StreamSamples>();
    ASSERT_EQ(sent.size(), 3u); // 9, silence for 10, 11; 12 is still awaited
    EXPECT_EQ(sent[1].pcm, std::vector<std::int16_t>(10, 0));
    EXPECT_EQ(sent[2].pcm, ramp(10, 110));
    EXPECT_EQ(f.receiver->counters().missing_blocks, 1u);
}

TEST(Receiver, ALiveStreamSendsAtMost32BlocksACall)
{
    Fixture f;
    // Blocks of 2 bytes hold a single sample, so one record can carry more than 32 of them.
    f.send(live(4, Codec::Pcm, 2));
    const Bytes first = pcm_bytes(1, 0);
    f.send(record::Blocks { .handle = 4, .generation = 0, .first = 0, .data = first });
    f.send(start(0, 1, 4));
    // The start already sent block 0 and moved the cursor on. Setting it back to 0 puts 41 blocks,
    // 0 to 40, in line.
    f.receiver->store.entry_of_handle(4)->cursor = 0;
    const Bytes more = pcm_bytes(40, 1);
    f.send(record::Blocks { .handle = 4, .generation = 0, .first = 1, .data = more }); // head 40
    // The first call covers blocks 0 to 31 and leaves the cursor at 32; the explicit call below
    // sends the other nine.
    EXPECT_EQ(f.receiver->store.entry_of_handle(4)->cursor, 32);
    f.receiver->send_stream({ 4, 0 }, f.sink);
    EXPECT_EQ(f.receiver->store.entry_of_handle(4)->cursor, 41);
    // Blocks 0 to 8 left the ring before they were sent (again): silence.
    EXPECT_EQ(f.receiver->counters().missing_blocks, 9u);
}

TEST(Receiver, ANewGenerationForgetsTheOldSoundWithoutStartingTheNew)
{
    Fixture f;
    f.send(pcm(1, 100));
    const Bytes data = pcm_bytes(100, 0);
    f.send(record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = data });
    f.send(start(0, 1, 1));
    f.sink.calls.clear();
    // The same handle with generation 1 replaces the stored sound. The channel goes on naming
    // generation 0, so the new sound does not start by itself.
    f.send(pcm(1, 100, 200, 1));
    EXPECT_EQ(f.sink.calls, (std::vector<Call> { Forget { { 1, 0 } } }));
    EXPECT_EQ(f.receiver->channels[0].current->sound, (Sound { 1, 0 }));
}

TEST(Receiver, ADamagedSoundNeverStarts)
{
    Fixture f;
    f.send(pcm(1, 200));
    const Bytes a = pcm_bytes(100, 0);
    const Bytes b = pcm_bytes(100, 1);
    f.send(record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = a });
    // Block 0 comes again with other samples. That is a conflict, and it marks the whole sound as
    // damaged.
    f.send(record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = b });
    EXPECT_EQ(f.receiver->counters().conflicts, 1u);
    f.send(record::Blocks { .handle = 1, .generation = 0, .first = 1, .data = a });
    // Both blocks have now arrived, yet the damaged sound leaves the channel waiting and sends
    // nothing to the sink.
    f.send(start(0, 1, 1));
    EXPECT_TRUE(f.sink.calls.empty());
    EXPECT_TRUE(f.receiver->channels[0].waiting);
}

// Fault mended: a sound on the sink that is evicted for room is forgotten.
TEST(Receiver, AnEvictedSoundOnTheSinkIsForgotten)
{
    Fixture f;
    // 4,202 blocks of 998 bytes and their bitmap: 4,194,122 bytes, which
    // leaves too little beside sound 1.
    const std::uint32_t big = 4202u * 499u;
    f.send(pcm(1, 100));
    const Bytes data = pcm_bytes(100, 0);
    f.send(record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = data });
    f.send(start(0, 1, 1));
    // The stop ends the channel's use of sound 1, which makes it free to evict; sounds in use are
    // kept.
    f.send(op(Operation::Stop, 0, 2, 0));
    EXPECT_FALSE(f.receiver->in_use({ 1, 0 }));
    f.sink.calls.clear();
    // The blocks take 4202 * 998 = 4,193,596 bytes and their bitmap 526 more, one bit per block
    // rounded up. Sound 1 has to go, and the sink is told to forget it.
    f.send(pcm(2, big, 998));
    EXPECT_EQ(f.sink.calls, (std::vector<Call> { Forget { { 1, 0 } } }));
    EXPECT_EQ(f.receiver->store.entry_of_handle(1), nullptr);
    // A sound still named by a channel is never evicted: no room.
    f.send(start(1, 1, 2));
    f.send(pcm(3, big, 998));
    EXPECT_EQ(f.receiver->counters().no_room, 1u);
}

// Fault mended: a newer generation that finds no room still forgets the old
// sound on the sink.
TEST(Receiver, AReplacementWithNoRoomForgetsTheOldSound)
{
    Fixture f;
    f.send(pcm(1, 100));
    const Bytes data = pcm_bytes(100, 0);
    f.send(record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = data });
    f.send(start(0, 1, 1));
    f.sink.calls.clear();
    // Clears the channel by hand so that no channel names sound 1 any more.
    f.receiver->channels[0] = {};
    // 65,535 blocks of 1,000 bytes cannot fit. The older generation is given up before that is
    // known, so the sink still gets its Forget.
    f.send(pcm(1, 65535u * 500, 1000, 1));
    EXPECT_EQ(f.sink.calls, (std::vector<Call> { Forget { { 1, 0 } } }));
    EXPECT_EQ(f.receiver->counters().no_room, 1u);
}

using opus_packets_testing::opus_packets;

// Each block is one packet of 160 bytes and decodes to 960 samples, which is 20 ms at 48 kHz.
record::Definition opus_sound(std::uint8_t handle, std::uint16_t blocks)
{
    return { .handle = handle,
        .codec = Codec::Opus,
        .rate_hz = 48000,
        .block_size = 160,
        .total_samples = blocks * 960u,
        .block_count = blocks };
}

// Sends packets first to first + count - 1, up to six in a record, each under its own block
// number. The caller must make sure that packets holds that many.
void send_opus_blocks(Fixture& f, std::uint8_t handle, const std::vector<Bytes>& packets, std::size_t first, std::size_t count)
{
    for (std::size_t i = first; i < first + count; i += 6) {
        Bytes data;
        for (std::size_t k = i; k < std::min(first + count, i + 6); ++k) data.insert(data.end(), packets[k].begin(), packets[k].end());
        f.send(record::Blocks { .handle = handle, .generation = 0, .first = static_cast<std::uint16_t>(i), .data = data });
    }
}

TEST(Receiver, AStoredOpusSoundSendsWhatTheDecoderGives)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-fb-64k-cbr.bit");
    const auto packets = opus_packets();
    ASSERT_EQ(packets.size(), 150u) << "opus/celt-fb-64k-cbr.bit does not hold its 150 packets";
    std::vector<std::int16_t> expected;
    // The reference comes from one decoder fed in order, because Opus decoding carries state from
    // packet to packet. The receiver has to match it sample for sample.
    auto decoder = std::make_unique<brimtal_opus::decoder::Decoder>(brimtal_opus::decoder::Decoder::make());
    std::array<std::int16_t, 960> out {};
    for (const auto& p : packets) {
        ASSERT_TRUE(decoder->decode(p, out));
        expected.insert(expected.end(), out.begin(), out.end());
    }

    Fixture f;
    f.send(opus_sound(1, 150));
    send_opus_blocks(f, 1, packets, 0, 150);
    f.send(start(0, 1, 1));
    std::vector<std::int16_t> got(150 * 960);
    for (const auto& s : f.sink.only<Samples>()) {
        // Keeps the copy inside the buffer if a Samples call has a wrong position.
        ASSERT_LE(s.first + s.pcm.size(), got.size());
        std::ranges::copy(s.pcm, got.begin() + s.first);
    }
    EXPECT_EQ(f.sink.only<Samples>().size(), 150u);
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(f.receiver->counters().decode_errors, 0u);
    // The lane is released once the last block is decoded, so that another Opus sound can use it.
    EXPECT_FALSE(f.receiver->lanes.owns({ 1, 0 }));
}

TEST(Receiver, OpusBlocksOutOfOrderAreSentInOrder)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-fb-64k-cbr.bit");
    const auto packets = opus_packets();
    ASSERT_EQ(packets.size(), 150u) << "opus/celt-fb-64k-cbr.bit does not hold its 150 packets";
    Fixture f;
    f.send(opus_sound(1, 6));
    f.send(start(0, 1, 1, std::nullopt, record::FLAG_EARLY));
    send_opus_blocks(f, 1, packets, 0, 3); // 60 ms: starts early
    // Block 3 is missing, so blocks 4 and 5 are held back. Unlike PCM blocks they cannot be
    // decoded before it.
    send_opus_blocks(f, 1, packets, 4, 2);
    // Turns the sample positions into block numbers: position 2880 is block 2880 / 960 = 3.
    auto firsts = [&] {
        std::vector<std::uint32_t> v;
        for (const auto& s : f.sink.only<Samples>()) v.push_back(s.first / 960);
        return v;
    };
    EXPECT_EQ(firsts(), (std::vector<std::uint32_t> { 0, 1, 2 }));
    // Block 3 fills the gap, and the two stored blocks after it follow in the same call.
    send_opus_blocks(f, 1, packets, 3, 1);
    EXPECT_EQ(firsts(), (std::vector<std::uint32_t> { 0, 1, 2, 3, 4, 5 }));
}

// Fault mended: a third Opus sound gets a lane when one is released.
TEST(Receiver, ThreeOpusSoundsStartedTogetherAllPlayInFull)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-fb-64k-cbr.bit");
    const auto packets = opus_packets();
    ASSERT_EQ(packets.size(), 150u) << "opus/celt-fb-64k-cbr.bit does not hold its 150 packets";
    Fixture f;
    for (std::uint8_t h = 1; h <= 3; ++h) {
        f.send(opus_sound(h, 10));
        send_opus_blocks(f, h, packets, 0, 10);
    }
    // Sounds 1 and 2 hold both lanes while half their blocks are in.
    f.send(opus_sound(4, 10));
    f.send(opus_sound(5, 10));
    send_opus_blocks(f, 4, packets, 0, 5);
    send_opus_blocks(f, 5, packets, 0, 5);
    f.send(start(0, 1, 4, std::nullopt, record::FLAG_EARLY));
    f.send(start(1, 1, 5, std::nullopt, record::FLAG_EARLY));
    // Sound 1 is complete, but sounds 4 and 5 hold the two lanes until their last blocks arrive,
    // so it has to wait.
    f.send(start(2, 1, 1));
    auto samples_of = [&](std::uint8_t h) {
        std::size_t n = 0;
        for (const auto& s : f.sink.only<Samples>())
            if (s.sound.handle == h) n += s.pcm.size();
        return n;
    };
    EXPECT_EQ(samples_of(4), 5u * 960);
    EXPECT_EQ(samples_of(1), 0u); // no lane yet
    // The last block of sound 4 frees its lane, and sound 1 is decoded in full within the same
    // call, without any further record for it.
    send_opus_blocks(f, 4, packets, 5, 5);
    EXPECT_EQ(samples_of(4), 10u * 960);
    EXPECT_EQ(samples_of(1), 10u * 960);
    send_opus_blocks(f, 5, packets, 5, 5);
    EXPECT_EQ(samples_of(5), 10u * 960);
}

// A receiver reset after a stream of its own acts as a new one: the same
// stream gives the sink the same calls (the store's pool keeps the old
// blocks, which must not show through).
TEST(Receiver, AResetReceiverActsAsANewOne)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-fb-64k-cbr.bit");
    const auto packets = opus_packets();
    ASSERT_EQ(packets.size(), 150u) << "opus/celt-fb-64k-cbr.bit does not hold its 150 packets";
    // Leaves varied state behind: an Opus sound with 4 of its 8 blocks, a PCM start bound to a
    // page, a live stream, and a page and time that have been set.
    const auto stream = [&](Fixture& f, std::int16_t base) {
        f.send(opus_sound(1, 8));
        f.send(start(0, 1, 1, std::nullopt, record::FLAG_EARLY));
        send_opus_blocks(f, 1, packets, 0, 4);
        f.send(pcm(2, 150));
        const Bytes data = pcm_bytes(150, base);
        f.send(record::Blocks { .handle = 2, .generation = 0, .first = 0, .data = data });
        f.send(start(1, 1, 2, std::uint16_t { 0x100 }));
        f.send(live(3));
        const Bytes live_data = pcm_bytes(20, base);
        f.send(record::Blocks { .handle = 3, .generation = 0, .first = 0, .data = live_data });
        f.send(start(2, 1, 3));
        f.receiver->set_page(0x100, f.sink);
        f.receiver->tick(1000, f.sink);
    };
    Fixture used;
    stream(used, 100);
    used.send(op(Operation::Stop, 0, 2, 5));
    // The reset must also clear the channel sequences. Channel 0 stands at 2, so the repeated
    // start with sequence 1 would otherwise be stale.
    used.receiver->reset();
    used.sink.calls.clear();
    // Record numbers start again too, so that both receivers get identical packets.
    used.number = 0;
    // The same handles with other samples: only the new ones may be sent.
    Fixture fresh;
    // The first run used base 100, so any of its samples left in the pool would differ from the
    // fresh receiver's calls.
    stream(used, -300);
    stream(fresh, -300);
    EXPECT_FALSE(fresh.sink.calls.empty());
    EXPECT_EQ(used.sink.calls, fresh.sink.calls);
    EXPECT_EQ(used.receiver->counters(), fresh.receiver->counters());
}

// A sink that keeps nothing, to see the receiver's own allocations.
struct NullSink final : brimtal_audio::port::VoiceSink {
    // Counts the calls without storing them, as a recording sink would allocate and spoil the
    // measurement.
    std::size_t calls = 0;
    [[nodiscard]] std::uint8_t channels() override { return 4; }
    void define(Sound, std::uint32_t, std::uint32_t) override { ++calls; }
    void samples(Sound, std::uint32_t, std::span<const std::int16_t>) override { ++calls; }
    void forget(Sound) override { ++calls; }
    void stream(Sound, std::uint32_t) override { ++calls; }
    void stream_samples(Sound, std::span<const std::int16_t>) override { ++calls; }
    void start(std::uint8_t, const StartArgs&) override { ++calls; }
    void stop(std::uint8_t, std::uint16_t) override { ++calls; }
    void gain(std::uint8_t, std::uint8_t, std::uint16_t) override { ++calls; }
};

TEST(Receiver, NothingAllocatesAfterItIsBuilt)
{
    // The packets are built ahead because writing records allocates; the measured part only reads
    // them.
    std::vector<fragment_builder::Packet> stream;
    auto add = [&](const record::Record& r, std::uint8_t n) {
        const auto p = record_writer::packets(r, n);
        stream.insert(stream.end(), p.begin(), p.end());
    };
    const Bytes data = pcm_bytes(300, 0);
    const Bytes live_data = pcm_bytes(30, 0);
    add(pcm(1, 300), 0);
    add(record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = data }, 1);
    add(start(0, 1, 1), 2);
    add(live(2), 3);
    add(record::Blocks { .handle = 2, .generation = 0, .first = 0, .data = live_data }, 4);
    add(start(1, 1, 2, 0x100), 5);
    auto receiver = std::make_unique<Receiver>();
    NullSink sink;
    // Taken after the receiver is built, so its construction may allocate. What follows must not.
    const auto before = brimtal_base::testing::allocation_count();
    receiver->set_page(0x100, sink);
    for (const auto& p : stream) (void)receiver->packet(p, sink);
    // The live sound's last block came before any tick, so 5000 is past its timeout and the stop
    // and forget path is measured too.
    receiver->tick(5000, sink);
    receiver->set_page(std::nullopt, sink);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    // Shows that sounds really reached the sink; a receiver that did nothing would not allocate
    // either.
    EXPECT_GT(sink.calls, 6u);
}

} // namespace

} // namespace receiver_test
} // namespace brimtal_audio::receiver
