#include "brimtal_audio/idl/fragment.hpp"

#include "fragment_builder.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace brimtal_audio::idl {
namespace fragment_test {
namespace {

using fragment_builder::Header;
using fragment_builder::Packet;

const std::array<std::uint8_t, FRAGMENT_DATA_BYTES> DATA = [] {
    std::array<std::uint8_t, FRAGMENT_DATA_BYTES> d {};
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return d;
}();

TEST(Fragment, ParsesTheFields)
{
    const Packet p = fragment_builder::packet({ .format = 0x0D, .flags = 0x01, .record = 0x77, .index = 0 }, DATA);
    const auto f = fragment(p);
    ASSERT_TRUE(f && *f);
    EXPECT_TRUE((*f)->first);
    EXPECT_FALSE((*f)->last);
    EXPECT_EQ((*f)->stream, 5);
    EXPECT_EQ((*f)->record, 0x77);
    EXPECT_EQ((*f)->index, 0);
    EXPECT_TRUE(std::equal(DATA.begin(), DATA.end(), (*f)->data.begin()));
}

TEST(Fragment, NotADataLinePacket)
{
    // Magazine 8 (row bit 0 set: address nibble 0x8), and packet 30 (0xE).
    for (const auto& h : { Header { .address_1 = 0x8 }, Header { .address_2 = 0xE }, Header { .address_1 = 0xD } }) {
        const auto f = fragment(fragment_builder::packet(h, DATA));
        ASSERT_TRUE(f);
        EXPECT_FALSE(*f);
    }
    Packet uncorrectable = fragment_builder::packet({}, DATA);
    uncorrectable[0] ^= 0x03; // two bits
    EXPECT_EQ(fragment(uncorrectable).value(), std::nullopt);
}

TEST(Fragment, CorrectableAddressErrorsAreAccepted)
{
    for (int bit_1 = 0; bit_1 < 8; ++bit_1)
        for (int bit_2 = 0; bit_2 < 8; ++bit_2) {
            Packet p = fragment_builder::packet({}, DATA);
            p[0] ^= static_cast<std::uint8_t>(1 << bit_1);
            p[1] ^= static_cast<std::uint8_t>(1 << bit_2);
            const auto f = fragment(p);
            ASSERT_TRUE(f && *f) << bit_1 << "," << bit_2;
        }
}

TEST(Fragment, Errors)
{
    Packet uncorrectable_format = fragment_builder::packet({}, DATA);
    uncorrectable_format[2] ^= 0x03;
    Packet flipped = fragment_builder::packet({}, DATA);
    flipped[20] ^= 0x40;
    struct Case {
        Packet packet;
        FragmentError error;
    };
    const Case cases[] = {
        { uncorrectable_format, FragmentError::Hamming },
        { fragment_builder::packet({ .format = 0x07 }, DATA), FragmentError::Format },
        { fragment_builder::packet({ .flags = 0x07 }, DATA), FragmentError::Flags },
        { fragment_builder::packet({ .flags = 0x0B }, DATA), FragmentError::Flags },
        { fragment_builder::packet({ .flags = 0x02, .index = 31 }, DATA), FragmentError::Index },
        { fragment_builder::packet({ .flags = 0x02, .index = 0 }, DATA), FragmentError::Flags },
        { fragment_builder::packet({ .flags = 0x01, .index = 1 }, DATA), FragmentError::Flags },
        { flipped, FragmentError::Crc },
    };
    for (const auto& c : cases) {
        const auto f = fragment(c.packet);
        ASSERT_FALSE(f) << static_cast<int>(c.error);
        EXPECT_EQ(f.error(), c.error);
    }
    // Every single flipped bit among the CRC-covered bytes is caught.
    const Packet good = fragment_builder::packet({}, DATA);
    for (std::size_t byte = 4; byte < 42; ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            Packet p = good;
            p[byte] ^= static_cast<std::uint8_t>(1 << bit);
            const auto f = fragment(p);
            ASSERT_FALSE(f) << byte << ":" << bit;
            EXPECT_EQ(f.error(), FragmentError::Crc);
        }
}

TEST(Fragment, ParsingAllocatesNothing)
{
    const Packet p = fragment_builder::packet({}, DATA);
    const auto before = brimtal_base::testing::allocation_count();
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(fragment(p));
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

TEST(Fragment, RealRecordingsParseWithoutACrash)
{
    struct Recording {
        const char* name;
        std::size_t record_bytes; // the packet is the last 42 bytes of each record
        bool bit_reversed;
    };
    const Recording recordings[] = {
        { "t42/vbit2-qtm-examples-10s-bitreversed.t42", 42, true },
        { "t42/vbit2-qtm-examples-10s-framed43.bin", 43, false },
        { "t42/vbit2-qtm-examples-10s-runin45.bin", 45, false },
        { "t42/vhs-teletext-template.t42", 42, false },
    };
    for (const auto& r : recordings) {
        SKIP_WITHOUT_TESTDATA(r.name);
        const std::string path = std::string(BRIMTAL_TESTDATA_DIR) + "/" + r.name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << path;
        const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        std::size_t packets = 0;
        std::size_t data_line = 0;
        for (std::size_t at = 0; at + r.record_bytes <= bytes.size(); at += r.record_bytes) {
            Packet p;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + r.record_bytes - PACKET_BYTES), PACKET_BYTES,
                p.begin());
            if (r.bit_reversed)
                for (auto& b : p) b = static_cast<std::uint8_t>(((b * 0x0802u & 0x22110u) | (b * 0x8020u & 0x88440u)) * 0x10101u >> 16);
            const auto f = fragment(p);
            if (f && *f) ++data_line;
            ++packets;
        }
        EXPECT_GT(packets, 20u) << r.name;
        EXPECT_EQ(data_line, 0u) << r.name;
    }
}

} // namespace

} // namespace fragment_test
} // namespace brimtal_audio::idl
