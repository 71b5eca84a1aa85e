// Decoding the packets of real T42 recordings.
#include "brimtal_core/packet/decode.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace packet_t42_test {

namespace {

using namespace brimtal_core::packet;

// The closing slash lets the tests append a bare file name.
const std::string T42_DIR = std::string(BRIMTAL_TESTDATA_DIR) + "/t42/";

// Tells read_packets whether to mirror each byte. The recordings differ in which end of the byte
// holds the first bit, and a wrong choice would hand decode scrambled bytes.
enum class BitOrder { AsStored, Reversed };

// Bit n of the input moves to bit 7 - n, so 0x01 becomes 0x80 and 0x27 becomes 0xE4.
std::uint8_t reverse_bits(std::uint8_t byte)
{
    std::uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
        reversed = static_cast<std::uint8_t>(reversed | ((byte >> bit) & 1) << (7 - bit));
    return reversed;
}

// Every whole 42-byte record of a file; a partial record at the end is left.
std::vector<Packet> read_packets(const std::string& path, BitOrder order)
{
    std::ifstream file(path, std::ios::binary);
    // ASSERT_TRUE can't be used here, because it returns without a value. An unopened file
    // therefore yields no packets, and the callers' ASSERT on the packet count ends the test.
    EXPECT_TRUE(file) << path;
    const std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<Packet> packets;
    // Adding on the left avoids subtracting from an unsigned size, which would wrap for a file
    // shorter than one record.
    for (std::size_t at = 0; at + PACKET_BYTES <= data.size(); at += PACKET_BYTES) {
        Packet packet;
        for (std::size_t i = 0; i < PACKET_BYTES; ++i) {
            const auto byte = static_cast<std::uint8_t>(data[at + i]);
            packet.bytes[i] = order == BitOrder::Reversed ? reverse_bits(byte) : byte;
        }
        packets.push_back(packet);
    }
    return packets;
}

// Magazine and page byte as the three-digit page number, e.g. 0x2B0.
using PageNumbers = std::set<unsigned>;

struct Survey {
    std::size_t packets = 0;
    std::size_t errors = 0;
    std::size_t headers = 0;
    PageNumbers pages;  // headers with a page byte other than FF
};

// Packets that fail to decode are counted and passed over, so one bad record doesn't hide the
// rest. Decoded packets of other kinds count in packets alone.
Survey survey(const std::vector<Packet>& packets)
{
    Survey s;
    for (const Packet& packet : packets) {
        ++s.packets;
        const auto decoded = decode(packet);
        if (!decoded) {
            ++s.errors;
            continue;
        }
        const Header* header = std::get_if<Header>(&*decoded);
        if (!header)
            continue;
        ++s.headers;
        // The optional page is tested before it is read. A header without a page, or with
        // NULL_PAGE, still counts as a header but adds no number. Magazine 2 with page byte 0xB0
        // gives 0x2B0.
        if (header->page && *header->page != NULL_PAGE)
            s.pages.insert(header->magazine << 8 | *header->page);
    }
    return s;
}

TEST(PacketT42, BitReversedRecordingNamesTheSourcePages)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-bitreversed.t42");
    const auto packets = read_packets(T42_DIR + "vbit2-qtm-examples-10s-bitreversed.t42", BitOrder::Reversed);
    ASSERT_GT(packets.size(), 8000u);
    const Survey s = survey(packets);
    EXPECT_EQ(s.errors, 0u);
    EXPECT_GT(s.headers, 100u);
    // The pages of the page files the recording was made from.
    const PageNumbers source {0x115, 0x116, 0x120, 0x121, 0x128, 0x129, 0x132, 0x145, 0x150,
                              0x151, 0x152, 0x153, 0x154, 0x199, 0x210, 0x211, 0x212, 0x213,
                              0x220, 0x2A0, 0x2B0, 0x2B1, 0x2B2, 0x2B3};
    EXPECT_EQ(s.pages, source);
}

TEST(PacketT42, PlainRecordingHoldsOnePage)
{
    SKIP_WITHOUT_TESTDATA("t42/vhs-teletext-template.t42");
    const auto packets = read_packets(T42_DIR + "vhs-teletext-template.t42", BitOrder::AsStored);
    ASSERT_EQ(packets.size(), 26u);
    const Survey s = survey(packets);
    EXPECT_EQ(s.errors, 0u);
    EXPECT_EQ(s.headers, 1u);
    EXPECT_EQ(s.pages, (PageNumbers {0x100}));

    std::size_t rows = 0;
    for (const Packet& packet : packets) {
        const auto decoded = decode(packet);
        ASSERT_TRUE(decoded);
        if (const Row* row = std::get_if<Row>(&*decoded)) {
            EXPECT_EQ(row->magazine, 1);
            ++rows;
        }
    }
    // With one header and 24 rows among 26 packets, exactly one packet is of another kind.
    EXPECT_EQ(rows, 24u);
}

TEST(PacketT42, ArbitraryBytesDecodeOrFailCleanly)
{
    // Each run draws new bytes. The trace prints the seed with a failure, so putting that number
    // here repeats the run.
    const unsigned seed = std::random_device {}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::size_t decoded = 0;
    for (int i = 0; i < 100000; ++i) {
        Packet packet;
        for (auto& b : packet.bytes)
            b = static_cast<std::uint8_t>(random());
        decoded += decode(packet).has_value() ? 1 : 0;
    }
    // About (144 / 256)^2 of random addresses decode.
    EXPECT_GT(decoded, 20000u);
    // That share is 0.316, or about 31,600 of the 100,000 packets. The limits lie far enough from
    // it that chance alone won't fail the test.
    EXPECT_LT(decoded, 45000u);
}

} // namespace

} // namespace packet_t42_test
