/*
 * Feeds hand-built PES packets and one recorded stream to PesReader and compares the items that
 * come out: teletext packets with their time, line and field, and notices about what was passed
 * over. Input is put together with the builders from mpeg.hpp, run through items_of(), and split
 * by type with packets_in() and notices_in(). Expected notices carry byte offsets into the whole
 * input, so a change to the layout that pes_packet() or data_unit() makes shifts these numbers.
 */
#include "brimtal_formats/pes.hpp"

#include "mpeg.hpp"
#include "reading.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <gtest/gtest.h>

#include <random>

namespace pes_test {

namespace {

using brimtal_core::packet::Field;
using brimtal_formats::item::Item;
using brimtal_formats::item::Notice;
using brimtal_formats::item::NoticeCode;
using brimtal_formats::pes::PesReader;
using namespace brimtal_formats::testing;
using namespace brimtal_formats::testing::mpeg;

// Every item of a whole input, kept as values.
std::vector<Item> items_of(const Bytes& input, std::vector<std::size_t> chunks = { SIZE_MAX })
{
    // A new reader for each call keeps one input from affecting the next. The tag 9 has to come
    // back in the packets' metadata.
    PesReader reader({ .source_tag = 9 });
    return collect(reader, input, std::move(chunks));
}

std::vector<Notice> notices_in(const std::vector<Item>& items) { return all_of<Notice>(items); }

std::vector<Item::Packet> packets_in(const std::vector<Item>& items) { return all_of<Item::Packet>(items); }

Notice notice(NoticeCode code, std::uint64_t offset, std::uint16_t a = 0, std::uint16_t b = 0)
{
    return Notice { .line = std::nullopt, .code = code, .data = { a, b, 0 }, .count = 0, .offset = offset };
}

TEST(PesReader, PtsBecomesMicrosecondsAndOnlyForItsOwnPacket)
{
    Bytes input = pes_packet(data_unit(sample_packet(1)), 90'000);
    append(input, pes_packet(data_unit(sample_packet(2))));
    // The largest PTS: 2^33 - 1 ticks.
    append(input, pes_packet(data_unit(sample_packet(3)), 0x1'FFFF'FFFFull));

    auto packets = packets_in(items_of(input));
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].meta.time_us, 1'000'000u);
    EXPECT_EQ(packets[1].meta.time_us, std::nullopt);
    // A PTS counts a 90 kHz clock, so microseconds are ticks * 100 / 9: 90,000 ticks give
    // 1,000,000. Multiplying first keeps the loss below one microsecond, and 2^33 * 100 still fits
    // in 64 bits. The packet in between has no PTS and must not inherit the earlier time.
    EXPECT_EQ(packets[2].meta.time_us, 0x1'FFFF'FFFFull * 100 / 9);
    for (const auto& p : packets)
        EXPECT_EQ(p.meta.source_tag, 9);
}

TEST(PesReader, TeletextUnitGivesOneBitReversedPacket)
{
    const auto sent = sample_packet(0x40);
    auto packets = packets_in(items_of(pes_packet(data_unit(sent, 0x02, 0x2C, 0xE4))));
    ASSERT_EQ(packets.size(), 1u);
    // data_unit() reversed the bits when building, so equality shows that the reader reversed them
    // back.
    EXPECT_EQ(packets[0].packet.bytes, sent);
    EXPECT_EQ(packets[0].meta.line, std::nullopt);
    EXPECT_EQ(packets[0].meta.field, Field::Unknown);
}

TEST(PesReader, DataUnitChecks)
{
    // Offsets: 9 header bytes, 3 bytes of header data, data_identifier: the unit begins at 13.
    constexpr std::uint64_t UNIT = 13;
    struct Case {
        const char* what;
        Bytes unit;
        std::size_t packets;
        std::vector<Notice> notices;
    };
    const auto p = sample_packet(7);
    // A teletext unit needs a length of 0x2C = 44: data_field, framing code and 42 packet bytes.
    // One less gives a notice at the unit itself; more is filler that is passed over. The framing
    // code is the fourth byte, hence UNIT + 3. Unit id 0xC0 wants it inverted, 0x1B for 0xE4, and
    // refuses the plain value. Stuffing units, id 0xFF, give no notice even when short.
    const std::vector<Case> cases {
        { "length 0x2B", data_unit(p, 0x02, 0x2B), 0, { notice(NoticeCode::DataUnitTooShort, UNIT, 0x02, 0x2B) } },
        { "length 0x2C", data_unit(p, 0x03, 0x2C), 1, {} },
        { "longer unit", data_unit(p, 0x03, 0x40), 1, {} },
        { "wrong framing code", data_unit(p, 0x02, 0x2C, 0x27),
          0, { notice(NoticeCode::FramingCode, UNIT + 3, 0x27) } },
        { "inverted teletext", data_unit(p, 0xC0, 0x2C, 0x1B), 1, {} },
        { "inverted with 0xE4", data_unit(p, 0xC0, 0x2C, 0xE4), 0, { notice(NoticeCode::FramingCode, UNIT + 3, 0xE4) } },
        { "stuffing unit", data_unit(p, 0xFF, 0x2C), 0, {} },
        { "short stuffing", data_unit(p, 0xFF, 0x02), 0, {} },
    };
    for (const Case& c : cases) {
        auto items = items_of(pes_packet(c.unit));
        EXPECT_EQ(packets_in(items).size(), c.packets) << c.what;
        EXPECT_EQ(notices_in(items), c.notices) << c.what;
    }
}

TEST(PesReader, LineOffsetAndFieldParity)
{
    Bytes units = data_unit(sample_packet(1), 0x02, 0x2C, 0xE4, 0x20 | 7); // field 1, line 7
    append(units, data_unit(sample_packet(2), 0x02, 0x2C, 0xE4, 0x15));     // field 2, line 21
    append(units, data_unit(sample_packet(3), 0x02, 0x2C, 0xE4, 0x20));     // line_offset 0
    auto packets = packets_in(items_of(pes_packet(units)));
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].meta.line, 7);
    EXPECT_EQ(packets[0].meta.field, Field::First);
    EXPECT_EQ(packets[1].meta.line, 21);
    EXPECT_EQ(packets[1].meta.field, Field::Second);
    EXPECT_EQ(packets[2].meta.line, std::nullopt);
    EXPECT_EQ(packets[2].meta.field, Field::Unknown);
}

TEST(PesReader, OtherStreamsAndIdentifiersAreSkippedToTheirEnd)
{
    // A video-like packet whose payload looks like teletext, then a teletext
    // packet of another data_identifier, then a good one.
    Bytes input = pes_packet(data_unit(sample_packet(1)), std::nullopt, 0x10, false, 0xE0);
    const std::size_t second = input.size();
    append(input, pes_packet(data_unit(sample_packet(2)), std::nullopt, 0x20));
    append(input, pes_packet(data_unit(sample_packet(3))));
    auto items = items_of(input);
    auto packets = packets_in(items);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].packet.bytes, sample_packet(3));
    // The notice for the other stream points at the packet's start, the one for the identifier at
    // the byte itself: 9 header bytes and 3 stuffing bytes put it at 12. Both payloads hold
    // well-formed units, so a reader that did not skip to the end would give extra packets.
    EXPECT_EQ(notices_in(items), (std::vector { notice(NoticeCode::OtherStream, 0, 0xE0),
                                                notice(NoticeCode::OtherDataIdentifier, second + 12, 0x20) }));
}

TEST(PesReader, UnboundedPacketEndsAtTheNextStartCode)
{
    Bytes input = pes_packet(data_unit(sample_packet(1)), 90'000, 0x10, true);
    append(input, pes_packet(data_unit(sample_packet(2)), 180'000, 0x10, true));
    auto items = items_of(input);
    auto packets = packets_in(items);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].packet.bytes, sample_packet(2));
    EXPECT_EQ(packets[1].meta.time_us, 2'000'000u);
    // The second packet begins at 64: 9 header bytes, 5 of PTS, 3 of stuffing, the identifier and
    // a unit of 46. No start code follows it, so its unit has to come out without one.
    EXPECT_EQ(notices_in(items), (std::vector { notice(NoticeCode::UnboundedPacket, 0),
                                                notice(NoticeCode::UnboundedPacket, 64) }));
}

TEST(PesReader, GarbageBetweenPacketsIsReportedOnceBeforeTheNextHeader)
{
    // Zeros and a 00 01 look like the beginnings of a start code. The last two zeros run into the
    // two of the real one, and only the final pair before 01 belongs to it, so exactly 10 bytes
    // are skipped.
    const Bytes garbage { 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x01, 0xAA, 0x00, 0x00 };
    Bytes input = garbage;
    append(input, pes_packet(data_unit(sample_packet(1))));
    append(input, { 0x12, 0x00 });
    // Small chunks split start codes and headers between calls; the notices must not be split or
    // repeated for that.
    for (std::vector<std::size_t> chunks : { std::vector<std::size_t> { SIZE_MAX }, { 1 }, { 3, 7 } }) {
        auto items = items_of(input, chunks);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(std::get<Notice>(items[0].value), brimtal_formats::item::byte_notice(NoticeCode::SkippedBytes, 10, 0));
        EXPECT_TRUE(std::holds_alternative<Item::Packet>(items[1].value));
        // At finish the byte that started no code is reported; the lone
        // zero at the very end may begin a start code and is not.
        EXPECT_EQ(std::get<Notice>(items[2].value),
                  brimtal_formats::item::byte_notice(NoticeCode::SkippedBytes, 1, input.size() - 2));
    }
}

TEST(PesReader, PacketCutShortByItsLengthLeavesNoHalfUnit)
{
    Bytes packet = pes_packet(data_unit(sample_packet(1)));
    // Claim 20 bytes fewer than the unit needs: the unit is never completed.
    const std::size_t length = ((packet[4] << 8) | packet[5]) - 20;
    packet[4] = static_cast<std::uint8_t>(length >> 8);
    packet[5] = static_cast<std::uint8_t>(length);
    packet.resize(6 + length);
    Bytes input = packet;
    append(input, pes_packet(data_unit(sample_packet(2))));
    auto items = items_of(input);
    auto packets = packets_in(items);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].packet.bytes, sample_packet(2));
    // The cut gives no notice. The length 53 - 20 = 33 leaves 26 of the unit's 46 bytes, which
    // must be dropped and not completed with bytes of the next packet.
    EXPECT_TRUE(notices_in(items).empty());
}

class FrenchPes : public ::testing::Test {
protected:
    // Runs once, before SetUp, so the file is asked for even when the test is then skipped. The
    // suite owns the buffer until TearDownTestSuite, and tests should only read it.
    static void SetUpTestSuite() { bytes = new Bytes(read_file(testdata("pes/tsduck-test012-arte-fr.pes"))); }
    void SetUp() override { SKIP_WITHOUT_TESTDATA("pes/tsduck-test012-arte-fr.pes"); }
    static void TearDownTestSuite() { delete bytes; }
    static inline Bytes* bytes = nullptr;
};

// Its 916 PES packets carry a PTS (PTS_DTS_flags '10'), 3,600 ticks apart.
TEST_F(FrenchPes, ReadsCleanlyWithTimesAndTheSameInAnyChunking)
{
    ASSERT_GT(bytes->size(), 300'000u);
    auto whole = items_of(*bytes);
    auto packets = packets_in(whole);
    EXPECT_GT(packets.size(), 5000u);
    EXPECT_TRUE(notices_in(whole).empty());
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.front().meta.time_us, 3'856'608'233ull * 100 / 9);
    // Last minus first is 3,294,000 ticks, which is 915 steps of 3,600 and fits the 916 packets.
    EXPECT_EQ(packets.back().meta.time_us, 3'859'902'233ull * 100 / 9);
    // A missing time counts as 0 and would break the order anywhere after a timed packet.
    EXPECT_TRUE(std::ranges::is_sorted(packets, {}, [](const Item::Packet& p) { return p.meta.time_us.value_or(0); }));

    // The fixed seed makes a failure repeatable. The sizes are odd numbers from 1 to 399, so chunk
    // ends fall at many different places within packets and units.
    std::mt19937 random(11);
    std::vector<std::size_t> odd;
    for (int i = 0; i < 50; ++i)
        odd.push_back(1 + 2 * (random() % 200));
    auto chunked = items_of(*bytes, odd);
    ASSERT_EQ(chunked.size(), whole.size());
    EXPECT_TRUE(std::ranges::equal(packets_in(chunked), packets));
}

} // namespace

} // namespace pes_test
