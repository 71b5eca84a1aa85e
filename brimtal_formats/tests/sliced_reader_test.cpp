/*
 * Builds sliced records in memory, runs SlicedReader over them and checks the packets and notices
 * that come out. The records are written word by word in a chosen byte order, which the reader is
 * told as well, except where one test mixes the orders on purpose. Results come back as text,
 * notices included, or as packets with their line, field and tag. Both ways finish the reader, so
 * each pass gets a new one.
 */
#include "brimtal_formats/sliced/reader.hpp"

#include "reading.hpp"

#include <gtest/gtest.h>

#include <random>

namespace sliced_reader_test {

namespace {

using brimtal_core::packet::Field;
using brimtal_formats::detect::SlicedVariant;
using brimtal_formats::item::Item;
using brimtal_formats::item::NoticeCode;
using brimtal_formats::sliced::reader::SlicedReader;
using namespace brimtal_formats::testing;

// 320 is 0x140, so it becomes 40 01 00 00 in little-endian order and 00 00 01 40 in big-endian.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value, SlicedVariant order)
{
    for (int i = 0; i < 4; ++i) {
        int shift = order == SlicedVariant::LittleEndian ? 8 * i : 8 * (3 - i);
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A record is 64 bytes: four words, then 48 data bytes that count up from first_data, so a shifted
// read shows at once.
std::vector<std::uint8_t> record(SlicedVariant order, std::uint32_t service, std::uint32_t field,
                                 std::uint32_t line, std::uint8_t first_data)
{
    std::vector<std::uint8_t> bytes;
    put_u32(bytes, service, order);
    put_u32(bytes, field, order);
    put_u32(bytes, line, order);
    put_u32(bytes, 0xDEADBEEF, order);
    for (int i = 0; i < 48; ++i)
        bytes.push_back(static_cast<std::uint8_t>(first_data + i));
    return bytes;
}

// Keeps the whole item, line and field included. The sink also serves finish, so a packet given
// late would be counted; notices are dropped.
std::vector<Item::Packet> packets_with_meta(SlicedReader& reader, std::span<const std::uint8_t> bytes)
{
    std::vector<Item::Packet> packets;
    auto sink = [&](const Item& item) {
        if (auto* p = std::get_if<Item::Packet>(&item.value))
            packets.push_back(*p);
    };
    reader.feed(bytes, sink);
    reader.finish(sink);
    return packets;
}

TEST(SlicedReader, ReadsWholeRecordsAndReportsTheRestAtFinish)
{
    auto input = record(SlicedVariant::LittleEndian, 1, 0, 7, 0x10);
    auto second = record(SlicedVariant::LittleEndian, 1, 1, 320, 0x80);
    input.insert(input.end(), second.begin(), second.end());
    // Two records make 128 bytes, so these two start at offset 128, as the expected notice says.
    input.insert(input.end(), { 0x01, 0x00 });
    ASSERT_EQ(input.size(), 130u);

    SlicedReader reader({ .byte_order = SlicedVariant::LittleEndian, .source_tag = 3 });
    auto items = read_all(reader, input);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2], show(Item { brimtal_formats::item::byte_notice(NoticeCode::TrailingBytes, 2, 128) }));

    SlicedReader packet_reader({ .byte_order = SlicedVariant::LittleEndian, .source_tag = 3 });
    auto packets = packets_with_meta(packet_reader, input);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].packet.bytes[0], 0x10);
    EXPECT_EQ(packets[0].packet.bytes[41], 0x10 + 41); // the last 6 data bytes are not part of it
    EXPECT_EQ(packets[1].packet.bytes[0], 0x80);
    // 320 needs more than one byte, so the line must be read from the whole word.
    EXPECT_EQ(packets[1].meta.line, 320);
    EXPECT_EQ(packets[1].meta.source_tag, 3);
    EXPECT_FALSE(packets[1].meta.time_us.has_value());
}

TEST(SlicedReader, FieldAndLineGiveTheProvenanceInEitherByteOrder)
{
    struct Case {
        std::uint32_t field;
        std::uint32_t line;
        Field expected_field;
        std::optional<std::uint16_t> expected_line;
    };
    const Case cases[] = {
        { 0, 21, Field::First, 21 },
        { 1, 0, Field::Second, std::nullopt },
        { 2, 65'535, Field::Unknown, 65'535 },
        { 0x0100'0000, 65'536, Field::Unknown, std::nullopt },
        { 0xFFFF'FFFF, 0xFFFF'FFFF, Field::Unknown, std::nullopt },
    };
    for (auto order : { SlicedVariant::LittleEndian, SlicedVariant::BigEndian }) {
        for (const Case& c : cases) {
            SlicedReader reader({ .byte_order = order });
            auto packets = packets_with_meta(reader, record(order, 1, c.field, c.line, 0));
            ASSERT_EQ(packets.size(), 1u);
            EXPECT_EQ(packets[0].meta.field, c.expected_field) << "field " << c.field;
            EXPECT_EQ(packets[0].meta.line, c.expected_line) << "line " << c.line;
        }
    }
}

TEST(SlicedReader, RecordsOfOtherServicesAreDroppedSilently)
{
    for (auto order : { SlicedVariant::LittleEndian, SlicedVariant::BigEndian }) {
        // Service 1 written in the other order reads as 0x01000000, so that record must be dropped
        // too. 0x80000001 shows that the whole word is compared.
        auto other = order == SlicedVariant::LittleEndian ? SlicedVariant::BigEndian : SlicedVariant::LittleEndian;
        std::vector<std::uint8_t> input;
        for (auto bytes : { record(order, 0, 0, 0, 0), record(order, 2, 0, 0, 0), record(other, 1, 0, 0, 0),
                            record(order, 0x8000'0001, 0, 0, 0), record(order, 1, 0, 9, 0x55) })
            input.insert(input.end(), bytes.begin(), bytes.end());
        SlicedReader reader({ .byte_order = order });
        auto items = read_all(reader, input);
        // One item in all: the four dropped records leave no notice.
        ASSERT_EQ(items.size(), 1u) << "byte order " << int(order);
        EXPECT_TRUE(items[0].starts_with("packet 5556")) << items[0];
    }
}

TEST(SlicedReader, ChunkSizesDoNotChangeTheItems)
{
    std::uint32_t seed = 99;
    std::mt19937 random(seed);
    std::vector<std::uint8_t> input;
    for (int i = 0; i < 300; ++i) {
        auto bytes = record(SlicedVariant::BigEndian, random() % 3, random() % 3, random() % 700,
                            static_cast<std::uint8_t>(random()));
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
    // 300 records less 17 bytes leave 299 whole ones and a rest of 47.
    input.resize(input.size() - 17);
    SlicedReader whole_reader({ .byte_order = SlicedVariant::BigEndian, .source_tag = 1 });
    auto whole = read_all(whole_reader, input);
    // About a third of the records carry service 1, so roughly 100 items are expected.
    ASSERT_GT(whole.size(), 50u);
    // The sizes lie on and around the 64-byte record. Each alternates with 2 × chunk + 1, so even
    // 64 drifts: the first two chunks end at 64 and 193, one past a border.
    for (std::size_t chunk : { 1u, 5u, 63u, 64u, 65u, 129u, 1000u }) {
        SlicedReader chunked({ .byte_order = SlicedVariant::BigEndian, .source_tag = 1 });
        EXPECT_EQ(read_all(chunked, input, { chunk, 2 * chunk + 1 }), whole) << "chunk " << chunk << " seed " << seed;
    }
}

} // namespace

} // namespace sliced_reader_test
