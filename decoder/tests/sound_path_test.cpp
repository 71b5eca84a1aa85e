/*
 * Passes packets to a SoundPath and checks the audio commands that collect in its outbox.
 * take_packet tells by its result whether a packet belonged to the sound path, set_page starts and
 * stops plays bound to a page, and tick moves time on. Commands stay in the outbox until the
 * caller clears it, so the order of the calls decides what each check sees.
 */
#include "decoder/sound_path.hpp"

#include "brimtal_audio/tests/record_writer.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/io.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace decoder::sound_path {
namespace sound_path_test {
namespace {

namespace audio = protocol::audio;
namespace record = brimtal_audio::record;
using Bytes = std::vector<std::uint8_t>;

fragment_builder::Packet page_packet()
{
    return fragment_builder::packet({ .address_1 = 0x1, .address_2 = 0x2 }, {});
}

TEST(SoundPath, RecordsInTheStreamBecomeSoundCommandsForTheCore)
{
    SoundPath sound = SoundPath::make();
    EXPECT_FALSE(take_packet(sound, page_packet()));

    // 40,000 samples of two bytes, low byte first: sample 258 (0x0102) is stored as 0x02, 0x01.
    // The 80,000 bytes make 80 blocks of 1000 bytes, or 500 samples each.
    Bytes pcm;
    for (int i = 0; i < 40'000; ++i) {
        pcm.push_back(static_cast<std::uint8_t>(i));
        pcm.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    std::vector<fragment_builder::Packet> stream;
    std::uint8_t number = 0;
    // Each record takes the next number, however many packets it is split into. The 82 records
    // here use 0 to 81, so the 8-bit number does not wrap.
    const auto add = [&](const record::Record& r) {
        const auto p = record_writer::packets(r, number++);
        stream.insert(stream.end(), p.begin(), p.end());
    };
    add(record::Definition { .handle = 2, .generation = 5, .codec = record::Codec::Pcm, .rate_hz = 16000,
        .block_size = 1000, .total_samples = 40'000, .block_count = 80 });
    // The offset is computed as unsigned int: the last block starts at 79 * 1000 = 79,000, which
    // would not fit in the 16 bits of first.
    for (std::uint16_t first = 0; first < 80; ++first)
        add(record::Blocks { .handle = 2, .generation = 5, .first = first,
            .data = std::span(pcm).subspan(first * 1000u, 1000) });
    add(record::Control { .channel = 3, .sequence = 1, .operation = record::Operation::Start, .handle = 2,
        .generation = 5, .gain = 70, .fade_ms = 20, .flags = record::FLAG_LOOPED, .duck = 1, .page = 0x123 });
    for (const auto& p : stream) EXPECT_TRUE(take_packet(sound, p));
    EXPECT_TRUE(sound.outbox.empty()); // bound to a page not shown

    set_page(sound, 0x123);
    // The sound itself was held back along with its start. Showing the page releases one Define,
    // 80 commands for the samples and one Start, in that order.
    ASSERT_EQ(sound.outbox.size(), 2u + 80u);
    EXPECT_EQ(sound.outbox.front(), (audio::Audio { audio::Define { .sound = { 2, 5 }, .rate_hz = 16000, .samples = 40'000 } }));
    // The record's duck value 1 reaches the core as 63 percent, and FLAG_LOOPED as flags 1.
    EXPECT_EQ(sound.outbox.back(),
        (audio::Audio { audio::Start { .channel = 3, .sound = { 2, 5 }, .gain = 70, .fade_ms = 20, .duck_percent = 63, .flags = 1 } }));
    // Every command is a message the core takes.
    protocol::io::MemorySink sink;
    for (const auto& command : sound.outbox)
        EXPECT_TRUE(protocol::decoder::write_to_core(sink, protocol::decoder::from::Audio { command }));
    // Cleared so that the next comparison sees only what the page change adds.
    sound.outbox.clear();

    set_page(sound, 0x124);
    EXPECT_EQ(sound.outbox, (std::vector<audio::Audio> { audio::Stop { .channel = 3, .fade_ms = 5 } }));
    EXPECT_EQ(deadline(sound, 123), 123u);
    tick(sound, 10);
}

TEST(SoundPath, TakingPacketsAllocatesNothing)
{
    // All packets are built before the count is read. The stop below adds a command to the outbox
    // without allocating, so the room for it has to exist once make returns.
    SoundPath sound = SoundPath::make();
    const record::Control stop { .channel = 0, .sequence = 1, .operation = record::Operation::Stop, .handle = 0,
        .generation = 0, .gain = 0, .fade_ms = 0, .flags = 0, .duck = 0, .page = std::nullopt };
    const auto packets = record_writer::packets(stop, 0);
    const auto page = page_packet();
    const auto before = brimtal_base::testing::allocation_count();
    EXPECT_TRUE(take_packet(sound, packets[0]));
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(take_packet(sound, page));
    tick(sound, 5);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    // The one command comes from the stop record, although nothing was playing on channel 0. The
    // page packets and the tick added none.
    EXPECT_EQ(sound.outbox.size(), 1u);
}

} // namespace

} // namespace sound_path_test
} // namespace decoder::sound_path
