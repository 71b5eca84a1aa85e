// Sound records taken from data-line packets: the reassembly with the
// record parser behind it.
#include "brimtal_audio/receiver/assembly.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "record_writer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace brimtal_audio::receiver {
namespace sound_records_test {
namespace {

using fragment_builder::Packet;
using record::Record;
using Bytes = std::vector<std::uint8_t>;

// Small enough for a single packet, so one call to `packet` completes it. The sequence number
// tells one control from another.
record::Control control(std::uint16_t sequence)
{
    return { .channel = 2,
        .sequence = sequence,
        .operation = record::Operation::Stop,
        .handle = 0,
        .generation = 0,
        .gain = 0,
        .fade_ms = 5,
        .flags = 0,
        .duck = 0,
        .page = std::nullopt };
}

// Feeds the packets; gives the records completed, written back as frames
// (a Blocks record views the slot only until the next packet).
std::vector<Bytes> records_of(Reassembly& r, const std::vector<Packet>& packets)
{
    std::vector<Bytes> out;
    for (const auto& p : packets) {
        // `taken.record` is empty until a packet completes a frame, and then holds either a record
        // or the reason it was refused. Both levels are tested below before the record is read.
        const Taken taken = r.packet(p);
        EXPECT_TRUE(taken.data_line);
        if (taken.record && *taken.record) out.push_back(record_writer::frame(**taken.record));
    }
    return out;
}

TEST(SoundRecords, AControlPacketAsBroadcast)
{
    // Literal bytes instead of record_writer output: a mistake made alike in the writer and the
    // parser would cancel out in a round trip, but not here.
    const Packet packet { 0xA1, 0xEA, 0xD0, 0x5E, 0x07, 0x00, //
        0x02, 0x03, 0x00, 0x0E, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,
        0xA8, 0x10, 0x65, 0xA7, //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
        0xEB, 0x62 };
    Reassembly r;
    const Taken taken = r.packet(packet);
    EXPECT_TRUE(taken.data_line);
    ASSERT_TRUE(taken.record && *taken.record);
    const record::Control expected { .channel = 0,
        .sequence = 1,
        .operation = record::Operation::Start,
        .handle = 1,
        .generation = 0,
        .gain = 100,
        .fade_ms = 0,
        .flags = 0,
        .duck = 0,
        .page = std::nullopt };
    EXPECT_EQ(**taken.record, Record { expected });
    EXPECT_EQ(r.counts().records, 1u);
}

TEST(SoundRecords, AControlAmidABlocksFrameGivesBoth)
{
    const Bytes data(80, 0x5A); // 5 + 80 + 8 bytes: three fragments
    const Record blocks = record::Blocks { .handle = 4, .generation = 1, .first = 0, .data = data };
    const auto b = record_writer::packets(blocks, 10);
    const auto c = record_writer::packets(control(1), 11);
    ASSERT_EQ(b.size(), 3u);
    ASSERT_EQ(c.size(), 1u);
    Reassembly r;
    // The control completes while the Blocks frame still lacks its last fragment, so it comes out
    // first. The second run uses the same record numbers again, which a finished frame must not
    // block, and its repeated b[1] must not count as the missing b[0].
    EXPECT_EQ(records_of(r, { b[0], b[1], c[0], b[2] }),
        (std::vector<Bytes> { record_writer::frame(control(1)), record_writer::frame(blocks) }));
    // In reverse, and with a repeat, too.
    EXPECT_EQ(records_of(r, { b[2], c[0], b[1], b[1], b[0] }),
        (std::vector<Bytes> { record_writer::frame(control(1)), record_writer::frame(blocks) }));
}

TEST(SoundRecords, ANinthRecordRestartsTheSlotOfTheOldestStamp)
{
    // Long enough for at least three fragments, as the test picks fragments 0, 1 and 2 by index.
    const Bytes data(200, 1);
    std::vector<std::vector<Packet>> frames;
    for (std::uint8_t n = 0; n < 9; ++n)
        frames.push_back(record_writer::packets(record::Blocks { .handle = n, .generation = 0, .first = 0, .data = data }, n));
    Reassembly r;
    // One fragment each opens eight slots without completing a frame, and makes record 0 the
    // oldest.
    for (std::uint8_t n = 0; n < 8; ++n) (void)r.packet(frames[n][1]);
    for (std::size_t i = 0; i < ASSEMBLIES; ++i) EXPECT_EQ(r.assembly(i).record, i);
    // Record 0 gets a newer fragment: slot 1 now holds the oldest stamp.
    (void)r.packet(frames[0][2]);
    EXPECT_EQ(r.oldest_assembly(), 1u);
    (void)r.packet(frames[8][0]);
    EXPECT_EQ(r.assembly(1).record, 8);
    // Only the fragment just given counts; nothing received for record 1 carries over to record 8.
    EXPECT_EQ(r.assembly(1).received, 1u);
    // The other seven frames still complete.
    std::vector<Packet> rest;
    // Record 1 lost its slot, so its packets would need a new one and could push out a frame still
    // being collected. Fragments 1 and 2 that were fed before simply arrive again.
    for (std::uint8_t n = 0; n < 8; ++n)
        if (n != 1)
            for (const auto& p : frames[n]) rest.push_back(p);
    EXPECT_EQ(records_of(r, rest).size(), 7u);
}

TEST(SoundRecords, RefusalsAreCounted)
{
    Reassembly r;
    // An input record's kind in a frame of several fragments.
    EXPECT_TRUE(records_of(r, fragment_builder::fragments(fragment_builder::frame(4, Bytes(40, 0)), 1)).empty());
    EXPECT_EQ(r.counts().bad_records, 1u);
    // One in a single fragment is the input service's: not collected here.
    EXPECT_TRUE(records_of(r, fragment_builder::fragments(fragment_builder::frame(5, Bytes(8, 0)), 2)).empty());
    EXPECT_EQ(r.counts().bad_records, 1u);
    // A body refused: a Control one byte too long.
    Bytes long_control = record_writer::body(control(3));
    long_control.push_back(0);
    const auto packets = fragment_builder::fragments(fragment_builder::frame(3, long_control), 3);
    std::optional<std::expected<Record, record::RecordError>> last;
    // Keeps the result of the last packet only, the one that completes the frame.
    for (const auto& p : packets) last = r.packet(p).record;
    // The outer check says a frame was completed, the inner one that it was refused; error() may
    // be read only after both.
    ASSERT_TRUE(last && !*last);
    EXPECT_EQ(last->error(), record::RecordError::longer_than_fields());
    EXPECT_EQ(r.counts().bad_records, 2u);
    EXPECT_EQ(r.counts().records, 0u);
}

TEST(SoundRecords, ParsingRecordsAllocatesNothing)
{
    const Bytes data(600, 3);
    std::vector<Packet> stream = record_writer::packets(record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = data }, 1);
    const auto c = record_writer::packets(control(9), 2);
    // Puts the control after five packets of the Blocks frame, so each round has two frames open
    // at once.
    stream.insert(stream.begin() + 5, c.begin(), c.end());
    Reassembly r;
    // Taken after the packets and the `Reassembly` are built, so only the work per packet is
    // measured.
    const auto before = brimtal_base::testing::allocation_count();
    for (int round = 0; round < 10; ++round)
        for (const auto& p : stream) (void)r.packet(p);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    // Ten rounds of two records. Without this check, a loop that dropped every packet would also
    // pass as free of allocations.
    EXPECT_EQ(r.counts().records, 20u);
}

} // namespace

} // namespace sound_records_test
} // namespace brimtal_audio::receiver
