/*
 * Checks the packet encoders in two ways: against bytes worked out from the Hamming tables, which
 * pin the wire layout, and by sending random fields through encode and decode and comparing the
 * result with the input. The fixture gives each test its own random seed and the helpers that draw
 * values. Draws are kept to what a packet can carry, because the encoders drop bits that have no
 * place and the comparison would then fail. A round trip alone would miss an error made alike on
 * both sides, which the fixed bytes catch.
 */
#include "brimtal_core/packet/encode.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/decode.hpp"
#include "brimtal_core/packet/editorial_links.hpp"
#include "brimtal_core/packet/header.hpp"
#include "brimtal_core/packet/page_data.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace packet_encode_test {

namespace {

using namespace brimtal_core::packet;
using brimtal_core::ecc::hamming2418_encode;
using brimtal_core::ecc::hamming84_encode;
using triplets::Triplet;

// Round trips draw random fields; the seed is printed on failure.
class PacketEncode : public testing::Test {
protected:
    // The seed must be declared before the generator: members are initialised in declaration
    // order, and random is built from seed. To repeat a failed run, put the reported number here
    // in place of the random_device call.
    unsigned seed = std::random_device {}();
    std::mt19937 random {seed};

    void SetUp() override { RecordProperty("seed", std::to_string(seed)); }

    // Returns a value from 0 to bound - 1. The bound must not be 0, and bound - 1 must fit in T,
    // since the cast would cut it: 256 is the largest useful bound for an 8-bit T.
    template <typename T>
    T draw(unsigned bound) { return static_cast<T>(random() % bound); }

    // Magazines run from 1 to 8, so the draw of 0 to 7 is moved up by one. A 0 would not survive a
    // round trip, as it is decoded as 8.
    std::uint8_t magazine() { return draw<std::uint8_t>(8) + 1; }

    template <std::size_t N>
    std::array<std::uint8_t, N> bytes()
    {
        std::array<std::uint8_t, N> out {};
        for (auto& b : out)
            b = draw<std::uint8_t>(256);
        return out;
    }
};

// A failed decode and a wrong kind are both reported, and the caller then gets a default T rather
// than the exception std::get would throw, so the test goes on to its other checks.
template <typename T>
T decoded_as(const Packet& packet)
{
    const auto result = decode(packet);
    EXPECT_TRUE(result.has_value());
    if (!result || !std::holds_alternative<T>(*result)) {
        ADD_FAILURE() << "decoded as another kind";
        return T {};
    }
    return std::get<T>(*result);
}

TEST_F(PacketEncode, RowWritesTheAddressAndCopiesTheBytes)
{
    const auto payload = bytes<40>();
    const Packet packet = encode::row(8, 1, payload);
    // Magazine 8 is sent as bits 000 and packet 1 puts its low bit in bit 3, so the first nibble
    // is 8, coded 0xD0. The upper packet bits are 0, coded 0x15.
    EXPECT_EQ(packet.bytes[0], 0xD0);
    EXPECT_EQ(packet.bytes[1], 0x15);
    EXPECT_EQ(decoded_as<Row>(packet), (Row {.magazine = 8, .row = 1, .bytes = payload}));

    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // Rows are drawn from 1 to 25. Packet 0 would decode as a header and 26 upwards as other
        // kinds, so neither would give back a Row.
        const Row row {.magazine = magazine(), .row = static_cast<std::uint8_t>(draw<unsigned>(25) + 1),
                       .bytes = bytes<40>()};
        EXPECT_EQ(decoded_as<Row>(encode::row(row.magazine, row.row, row.bytes)), row);
    }
}

TEST_F(PacketEncode, AddressCoversEveryMagazineAndPacketNumber)
{
    for (std::uint8_t magazine = 1; magazine <= 8; ++magazine)
        for (std::uint8_t number = 0; number < 32; ++number) {
            const auto address = encode::address(magazine, number);
            // Magazine 5 with packet 27 gives 5 | 1 << 3 = 0xD here and 27 >> 1 = 0xD in the
            // second byte.
            EXPECT_EQ(address[0], hamming84_encode((magazine & 7) | (number & 1) << 3));
            EXPECT_EQ(address[1], hamming84_encode(number >> 1));
        }
    // Packet 31 of magazine 2 has nothing more to decode.
    const std::array<std::uint8_t, 40> zeros {};
    EXPECT_EQ(decoded_as<Other>(encode::row(2, 31, zeros)), (Other {.magazine = 2, .packet_number = 31}));
}

TEST_F(PacketEncode, HeaderCanonicalBytesAndRoundTrip)
{
    const auto text = bytes<32>();
    const Packet packet = header::encode::header(1, 0x00, 0x3F7F, 0, text);
    constexpr std::array<std::uint8_t, 10> expected {0x02, 0x15, 0x15, 0x15, 0xEA, 0x2F, 0xEA, 0x5E, 0x15, 0x15};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), packet.bytes.begin()));
    EXPECT_TRUE(std::equal(text.begin(), text.end(), packet.bytes.begin() + 10));
    EXPECT_EQ(decoded_as<Header>(packet).control_bits, 0);

    // Bits that have no place in the packet are not written.
    const Header full = decoded_as<Header>(header::encode::header(8, 0x99, 0xFFFF, 0xFFFF, text));
    EXPECT_EQ(full.magazine, 8);
    EXPECT_EQ(full.page, 0x99);
    EXPECT_EQ(full.subcode, 0x3F7F);
    EXPECT_EQ(full.control_bits, 0x7FF0);

    for (int i = 0; i < 500; ++i) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Header header {
            .magazine = magazine(),
            .page = draw<std::uint8_t>(256),
            .subcode = static_cast<std::uint16_t>(draw<unsigned>(0x10000) & ANY_SUBCODE),
            .control_bits = static_cast<std::uint16_t>(draw<unsigned>(0x10000) & control::ALL),
            .text = bytes<32>(),
        };
        EXPECT_EQ(decoded_as<Header>(header::encode::header(header.magazine, *header.page, *header.subcode,
                                                            *header.control_bits, header.text)),
                  header);
    }
}

TEST_F(PacketEncode, RawPacketRoundTrip)
{
    // Only designations 1 to 3 come back as Raw27. The payload may be any bytes, and it follows
    // the coded designation, hence the offset of 1.
    for (std::uint8_t designation = 1; designation <= 3; ++designation) {
        const auto payload = bytes<39>();
        const std::uint8_t m = magazine();
        const Raw27 raw = decoded_as<Raw27>(encode::raw(m, 27, designation, payload));
        EXPECT_EQ(raw.magazine, m);
        EXPECT_EQ(raw.designation, designation);
        EXPECT_EQ(raw.bytes[0], hamming84_encode(designation));
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), raw.bytes.begin() + 1));
    }
}

TEST_F(PacketEncode, TripletPacketLayoutAndRoundTrip)
{
    std::array<Triplet, 13> words {};
    for (auto& w : words)
        w = Triplet::from_value(draw<std::uint32_t>(1u << 18));
    const Packet packet = triplets::encode::triplet_packet(4, 26, 11, words);
    EXPECT_EQ(packet.bytes[2], hamming84_encode(11));
    for (std::size_t k = 0; k < 13; ++k) {
        // Each 18-bit value becomes a 24-bit word, sent low byte first. The last comparison has no
        // mask, so it also requires that nothing is set above bit 23.
        const std::uint32_t word = hamming2418_encode(words[k].value());
        EXPECT_EQ(packet.bytes[3 + 3 * k], word & 0xFF);
        EXPECT_EQ(packet.bytes[4 + 3 * k], (word >> 8) & 0xFF);
        EXPECT_EQ(packet.bytes[5 + 3 * k], word >> 16);
    }
    const Enhancement26 decoded = decoded_as<Enhancement26>(packet);
    EXPECT_EQ(decoded.magazine, 4);
    EXPECT_EQ(decoded.designation, 11);
    for (std::size_t k = 0; k < 13; ++k)
        EXPECT_EQ(decoded.triplets[k], words[k]) << "seed " << seed << " triplet " << k;

    // Each field is cut to its width.
    const Triplet wide {.address = 0xFF, .mode = 0xFF, .data = 0xFF};
    EXPECT_EQ(wide.value(), 0x3FFFFu);
    EXPECT_EQ(Triplet::from_value(wide.value()), (Triplet {.address = 0x3F, .mode = 0x1F, .data = 0x7F}));
}

TEST_F(PacketEncode, EditorialLinks)
{
    const std::array<std::optional<PageLink>, 6> none {};
    const Packet empty = editorial_links::encode::links(3, none, false, 0x1234);
    // An absent link is written as page FF with sub-code 3F7F and M = 0. The 7 and the 3 are
    // smaller than F because those nibbles also carry the M bits.
    constexpr std::array<std::uint8_t, 6> null_link {0xEA, 0xEA, 0xEA, 0x2F, 0xEA, 0x5E};  // F F F 7 F 3
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_TRUE(std::equal(null_link.begin(), null_link.end(), empty.bytes.begin() + 3 + 6 * k)) << k;
    EXPECT_EQ(empty.bytes[2], hamming84_encode(0));
    EXPECT_EQ(empty.bytes[39], hamming84_encode(7));
    EXPECT_EQ(empty.bytes[40], 0x12);
    EXPECT_EQ(empty.bytes[41], 0x34);
    const EditorialLinks27 decoded_empty = decoded_as<EditorialLinks27>(empty);
    EXPECT_EQ(decoded_empty, (EditorialLinks27 {.magazine = 3, .links = none, .link_control = false,
                                                .check_word = 0x1234}));
    EXPECT_EQ(editorial_links::encode::links(3, none, true, 0).bytes[39], hamming84_encode(15));

    // A link to magazine 8: M = 0 from magazine 8, M = 1 from magazine 1.
    std::array<std::optional<PageLink>, 6> to_eight {};
    to_eight[0] = PageLink {.magazine = 8, .page = 0x88, .subcode = 0};
    const Packet from_eight = editorial_links::encode::links(8, to_eight, false, 0);
    const Packet from_one = editorial_links::encode::links(1, to_eight, false, 0);
    EXPECT_EQ(from_eight.bytes[6], hamming84_encode(0));
    // Seen from magazine 1, magazine 8 is 1 ^ 0 = 1, so just the lowest M bit is set. Byte 6 is
    // the fourth byte of link 0; byte 8, its sixth, carries the two upper M bits and stays 0.
    EXPECT_EQ(from_one.bytes[6], hamming84_encode(0x8));  // M1 in S2's bit 3
    EXPECT_EQ(from_eight.bytes[8], hamming84_encode(0));
    EXPECT_EQ(from_one.bytes[8], hamming84_encode(0));
    EXPECT_EQ(decoded_as<EditorialLinks27>(from_one).links[0], to_eight[0]);

    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        EditorialLinks27 links {.magazine = magazine(), .link_control = draw<unsigned>(2) == 1,
                                .check_word = draw<std::uint16_t>(0x10000)};
        for (auto& link : links.links) {
            // About one link in four is left absent, so that null links and real ones are mixed in
            // a packet.
            if (draw<unsigned>(4) == 0)
                continue;
            // The bound 0xFF keeps the page at 0xFE or below. Page FF with sub-code 3F7F would be
            // decoded as absent and break the comparison; the mask 0x3F7E rules out that sub-code
            // as well.
            link = PageLink {.magazine = magazine(), .page = draw<std::uint8_t>(0xFF),
                             .subcode = static_cast<std::uint16_t>(draw<unsigned>(0x10000) & 0x3F7E)};
        }
        EXPECT_EQ(decoded_as<EditorialLinks27>(editorial_links::encode::links(links.magazine, links.links,
                                                                              links.link_control, links.check_word)),
                  links);
    }
}

TEST_F(PacketEncode, PageEnhancementRoundTrip)
{
    // Absent groups are written as zero bits, which decode as present.
    page_data::PresentationFields sparse;
    sparse.designations = page_data::Designations {.default_g0_g2 = 0x12, .second_g0 = 0x7F};
    const PageData28 decoded_sparse = decoded_as<PageData28>(page_data::encode::page_enhancement(7, 0, 0, 2, sparse));
    EXPECT_EQ(decoded_sparse.enhancement.fields.designations, sparse.designations);
    EXPECT_EQ(decoded_sparse.enhancement.fields.side_panels, page_data::SidePanels {});
    EXPECT_EQ(decoded_sparse.enhancement.fields.colour_entries, (std::array<std::uint16_t, 16> {}));
    EXPECT_EQ(decoded_sparse.enhancement.fields.display, page_data::DisplayFields {});
    EXPECT_EQ(decoded_sparse.enhancement.page_function, (page_data::PageFunction {.function = 0, .coding = 2}));

    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // Each bound matches the width of its field. With function and coding the widths add up to
        // 7 + 14 + 7 + 192 + 14 = 234 bits, exactly thirteen triplets of 18. The colour array is
        // given a value here because the loop below dereferences the optional.
        page_data::PresentationFields fields {
            .designations = page_data::Designations {draw<std::uint8_t>(128), draw<std::uint8_t>(128)},
            .side_panels = page_data::SidePanels {draw<unsigned>(2) == 1, draw<unsigned>(2) == 1,
                                                  draw<unsigned>(2) == 1, draw<std::uint8_t>(16)},
            .colour_entries = std::array<std::uint16_t, 16> {},
            .display = page_data::DisplayFields {draw<unsigned>(2) == 1, draw<std::uint8_t>(32),
                                                 draw<std::uint8_t>(32), draw<std::uint8_t>(8)},
        };
        for (auto& entry : *fields.colour_entries)
            entry = draw<std::uint16_t>(0x1000);
        const std::uint8_t m = magazine();
        // Designations 0 and 4 are the ones drawn because both carry the full set of fields; 3
        // would return the page function alone, and 1 decodes as Other.
        const std::uint8_t designation = draw<unsigned>(2) == 0 ? 0 : 4;
        const auto function = page_data::PageFunction {draw<std::uint8_t>(16), draw<std::uint8_t>(8)};
        const PageData28 decoded = decoded_as<PageData28>(
            page_data::encode::page_enhancement(m, designation, function.function, function.coding, fields));
        EXPECT_EQ(decoded.magazine, m);
        EXPECT_EQ(decoded.designation, designation);
        EXPECT_EQ(decoded.enhancement.fields, fields);
        EXPECT_EQ(decoded.enhancement.page_function, function);
    }
}

} // namespace

} // namespace packet_encode_test
