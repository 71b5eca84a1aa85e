#include "brimtal_audio/receiver/assembly.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "fragment_builder.hpp"
#include "record_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace brimtal_audio::receiver {
namespace assembly_test {
namespace {

using fragment_builder::Packet;

std::vector<std::uint8_t> body(std::size_t n, std::uint8_t seed)
{
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// Feeds the packets; gives the bodies of the records completed, in order
// (written back from the parsed records).
std::vector<std::vector<std::uint8_t>> feed(Reassembly& r, const std::vector<Packet>& packets)
{
    std::vector<std::vector<std::uint8_t>> frames;
    for (const auto& p : packets) {
        const Taken taken = r.packet(p);
        EXPECT_TRUE(taken.data_line);
        if (taken.record && *taken.record) frames.push_back(record_writer::body(**taken.record));
    }
    return frames;
}

TEST(Reassembly, TheLargestFrameTakes31Fragments)
{
    const auto b = body(record::frame::MAX_BODY_BYTES, 1);
    const auto packets = fragment_builder::fragments(fragment_builder::frame(2, b));
    ASSERT_EQ(packets.size(), 31u);
    Reassembly r;
    EXPECT_EQ(feed(r, packets), std::vector<std::vector<std::uint8_t>> { b });
    EXPECT_EQ(r.counts().records, 1u);
}

TEST(Reassembly, AFrameAnnouncingTooLongABodyNeverCompletes)
{
    auto f = fragment_builder::frame(2, body(10, 3));
    f[2] = 0x03;
    f[3] = 0xF9; // 1,017
    auto packets = fragment_builder::fragments(f);
    Reassembly r;
    EXPECT_TRUE(feed(r, packets).empty());
}

TEST(Reassembly, LastToFirstCompletesWhenFragmentZeroArrives)
{
    const auto b = body(200, 9);
    auto packets = fragment_builder::fragments(fragment_builder::frame(2, b));
    std::ranges::reverse(packets);
    Reassembly r;
    EXPECT_EQ(feed(r, packets), std::vector<std::vector<std::uint8_t>> { b });
}

TEST(Reassembly, RepeatsOverwriteAndCarouselsComeAgain)
{
    const auto b = body(100, 5);
    const auto packets = fragment_builder::fragments(fragment_builder::frame(2, b));
    std::vector<Packet> twice { packets[0], packets[1], packets[1], packets[2], packets[3] };
    twice.insert(twice.end(), packets.begin(), packets.end());
    Reassembly r;
    EXPECT_EQ(feed(r, twice), (std::vector<std::vector<std::uint8_t>> { b, b }));
}

TEST(Reassembly, OtherStreamsAndInputRecordsAreNotCollected)
{
    const auto b = body(60, 2);
    Reassembly r;
    EXPECT_TRUE(feed(r, fragment_builder::fragments(fragment_builder::frame(2, b), 0, 1)).empty());
    EXPECT_EQ(r.fragment_counter(), 0u);
    for (std::size_t i = 0; i < ASSEMBLIES; ++i) EXPECT_EQ(r.assembly(i).state, AssemblyState::Idle);
    EXPECT_TRUE(feed(r, fragment_builder::fragments(fragment_builder::frame(4, body(8, 0)), 0, 4)).empty());
    EXPECT_EQ(r.fragment_counter(), 0u);
    // A page packet is no data-line packet.
    const Packet page = fragment_builder::packet({ .address_1 = 0x1, .address_2 = 0x2 }, {});
    EXPECT_FALSE(r.packet(page).data_line);
}

TEST(Reassembly, InterleavedFramesBothComplete)
{
    const auto long_body = body(300, 1);
    const auto short_body = body(14, 100);
    const auto a = fragment_builder::fragments(fragment_builder::frame(2, long_body), 7);
    const auto c = fragment_builder::fragments(fragment_builder::frame(2, short_body), 8);
    std::vector<Packet> mixed;
    for (std::size_t i = 0; i < std::max(a.size(), c.size()); ++i) {
        if (i < a.size()) mixed.push_back(a[i]);
        if (i < c.size()) mixed.push_back(c[i]);
    }
    Reassembly r;
    EXPECT_EQ(feed(r, mixed), (std::vector<std::vector<std::uint8_t>> { short_body, long_body }));
}

TEST(Reassembly, ALastFlagAtTheWrongPlaceAbandonsTheFrame)
{
    const auto f = fragment_builder::frame(2, body(100, 4)); // 4 fragments
    auto packets = fragment_builder::fragments(f);
    fragment_builder::Header h { .flags = 0x02, .index = 2 };
    packets[2] = fragment_builder::packet(h, std::span(f).subspan(68, 34));
    Reassembly r;
    EXPECT_TRUE(feed(r, packets).empty());
}

TEST(Reassembly, DamagedFramesAndFragmentsAreCounted)
{
    auto f = fragment_builder::frame(2, body(40, 1));
    f[10] ^= 1; // the CRC-32 no longer matches
    Reassembly r;
    for (const auto& p : fragment_builder::fragments(f)) {
        const Taken t = r.packet(p);
        if (t.record) {
            EXPECT_EQ(t.record->error(), record::RecordError::checksum());
        }
    }
    EXPECT_EQ(r.counts().bad_records, 1u);
    auto damaged = fragment_builder::packet({}, body(34, 0));
    damaged[20] ^= 4;
    EXPECT_TRUE(r.packet(damaged).data_line);
    EXPECT_EQ(r.counts().bad_fragments, 1u);
}

TEST(Reassembly, OldestAssemblyIsTheSmallestKey)
{
    Reassembly r;
    EXPECT_EQ(r.oldest_assembly(), 0u);
    // Eight unfinished frames of different records fill the slots; a ninth
    // record restarts the one whose last fragment is oldest (slot 0).
    std::vector<Packet> starts;
    for (std::uint8_t rec = 0; rec < 9; ++rec)
        starts.push_back(fragment_builder::fragments(fragment_builder::frame(2, body(200, rec)), rec)[1]);
    (void)feed(r, starts);
    EXPECT_EQ(r.assembly(0).record, 8);
    EXPECT_EQ(r.oldest_assembly(), 1u);
}

TEST(Reassembly, TakingPacketsAllocatesNothing)
{
    const auto packets = fragment_builder::fragments(fragment_builder::frame(2, body(500, 1)));
    Reassembly r;
    const auto before = brimtal_base::testing::allocation_count();
    for (int round = 0; round < 10; ++round)
        for (const auto& p : packets) (void)r.packet(p);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_EQ(r.counts().records, 10u);
}

TEST(Reassembly, RealRecordingsPassWithoutACrash)
{
    struct Recording {
        const char* name;
        std::size_t record_bytes;
    };
    const Recording recordings[] = {
        { "t42/vbit2-qtm-examples-10s-framed43.bin", 43 },
        { "t42/vbit2-qtm-examples-10s-runin45.bin", 45 },
        { "t42/vhs-teletext-template.t42", 42 },
    };
    for (const auto& rec : recordings) {
        SKIP_WITHOUT_TESTDATA(rec.name);
        const std::string path = std::string(BRIMTAL_TESTDATA_DIR) + "/" + rec.name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << path;
        const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        Reassembly r;
        std::size_t data_line = 0;
        for (std::size_t at = 0; at + rec.record_bytes <= bytes.size(); at += rec.record_bytes) {
            Packet p;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + rec.record_bytes - 42), 42, p.begin());
            data_line += r.packet(p).data_line;
        }
        EXPECT_EQ(data_line, 0u) << rec.name;
    }
}

} // namespace

} // namespace assembly_test
} // namespace brimtal_audio::receiver
