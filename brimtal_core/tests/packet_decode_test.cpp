/*
 * Feeds hand-made and encoder-made teletext packets to decode, then checks which kind of result
 * comes back, what its fields hold, and which fields vanish when bits are flipped. A test usually
 * builds a packet, spoils a copy with DAMAGE, and passes it through decoded_as, which checks the
 * variant alternative and hands back its value. The link helpers place nibbles and bits
 * themselves, so those layouts are checked without the library's own link encoders. The last two
 * tests stand apart: one reads object links from the 40 data bytes of a magazine table, the other
 * checks that decoding leaves the allocation count unchanged.
 */
#include "brimtal_core/packet/decode.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/editorial_links.hpp"
#include "brimtal_core/packet/encode.hpp"
#include "brimtal_core/packet/header.hpp"
#include "brimtal_core/packet/magazine_table.hpp"
#include "brimtal_core/packet/page_data.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>

namespace packet_decode_test {

namespace {

using namespace brimtal_core::packet;
using brimtal_core::ecc::hamming2418_encode;
using brimtal_core::ecc::hamming84_encode;
using triplets::Triplet;

// Two flipped bits make any Hamming 8/4 byte or 24/18 word uncorrectable.
constexpr std::uint8_t DAMAGE = 0x03;

// Yields 0x41 to 0x60, one step per byte. As no value repeats, text copied from the wrong offset
// or in the wrong order fails the comparison.
std::array<std::uint8_t, 32> header_text()
{
    std::array<std::uint8_t, 32> text {};
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<std::uint8_t>(0x41 + i);
    return text;
}

// Decodes the packet and unwraps the alternative a test expects. The checks are EXPECT and not
// ASSERT because a gtest ASSERT returns without a value, which a function returning T can't do.
// After a failed check the caller gets a default T, so the test runs on and may report further
// mismatches that stem from the first one.
template <typename T>
T decoded_as(const Packet& packet)
{
    const auto result = decode(packet);
    EXPECT_TRUE(result.has_value());
    if (!result)
        return T {};
    EXPECT_TRUE(std::holds_alternative<T>(*result)) << "kind " << result->index();
    if (const T* value = std::get_if<T>(&*result))
        return *value;
    return T {};
}

// Writes the given bytes from byte 0 on and sets nothing after them, so a caller has to list each
// byte that its expectations depend on. The list must not be longer than a packet, as the copy has
// no bound of its own.
Packet packet_of(std::initializer_list<std::uint8_t> first_bytes)
{
    Packet packet;
    std::ranges::copy(first_bytes, packet.bytes.begin());
    return packet;
}

// ---- Address ------------------------------------------------------------

TEST(PacketDecode, AddressGivesMagazineAndPacketNumber)
{
    // The first nibble holds three magazine bits and bit 0 of the packet number, the second the
    // number's upper four bits. Magazine bits 000 stand for 8. For 0x2F, 0xFD the nibbles are 7
    // and 14: magazine 7, packet 14 * 2 + 0 = 28.
    struct Case {
        std::uint8_t byte0, byte1;
        std::uint8_t magazine, row;
    };
    constexpr Case cases[] {
        {0xD0, 0x15, 8, 1},   // nibble 8: magazine bits 000, packet bit 0
        {0x02, 0x49, 1, 4},   // magazine 1, packet 4
        {0x2F, 0xFD, 7, 28},  // nibble 7: magazine 7; 28 is designated
        {0x15 ^ 0x04, 0x02 ^ 0x80, 8, 2},  // one corrected bit in each byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes " << int(c.byte0) << " " << int(c.byte1));
        // The third byte is a valid designation code 0, which packet 28 needs before it decodes at
        // all. In the row cases the same byte is just the first data byte.
        const auto result = decode(packet_of({c.byte0, c.byte1, hamming84_encode(0)}));
        ASSERT_TRUE(result.has_value());
        if (c.row <= 25) {
            const auto row = std::get<Row>(*result);
            EXPECT_EQ(row.magazine, c.magazine);
            EXPECT_EQ(row.row, c.row);
        } else {
            EXPECT_EQ(std::get<PageData28>(*result).magazine, c.magazine);
        }
    }
}

// An error is returned only where the packet can't be told apart: a damaged address byte, or a
// damaged designation byte in a packet kind that has one. Damage further in leaves fields absent
// instead, as the later tests show.
TEST(PacketDecode, UndecodableAddressOrDesignationIsAnError)
{
    EXPECT_EQ(decode(packet_of({0x15 ^ DAMAGE, 0x15})).error(), DecodeError::Address);
    EXPECT_EQ(decode(packet_of({0x15, 0x15 ^ DAMAGE})).error(), DecodeError::Address);
    EXPECT_EQ(describe(DecodeError::Address), "the packet address does not decode");
    EXPECT_EQ(describe(DecodeError::Designation), "the designation code does not decode");

    const std::array<std::uint8_t, 39> zeros {};
    for (std::uint8_t number : {26, 27, 28, 29}) {
        // The designation goes into byte 2, straight after the two address bytes, so flipping bits
        // there spoils the designation and leaves magazine and packet number readable.
        Packet packet = encode::raw(3, number, 0, zeros);
        packet.bytes[2] ^= DAMAGE;
        EXPECT_EQ(decode(packet).error(), DecodeError::Designation) << "packet " << int(number);
    }
    // Packet 30 carries a designation code in magazine 8 only.
    Packet broadcast = encode::raw(8, 30, 0, zeros);
    broadcast.bytes[2] ^= DAMAGE;
    EXPECT_EQ(decode(broadcast).error(), DecodeError::Designation);
    // The same damage to byte 2 is harmless here, because outside magazine 8 packet 30 has no
    // designation to read. It comes back as Other with its address, as does packet 31.
    Packet other = encode::raw(3, 30, 0, zeros);
    other.bytes[2] ^= DAMAGE;
    EXPECT_EQ(decoded_as<Other>(other), (Other {.magazine = 3, .packet_number = 30}));
    EXPECT_EQ(decoded_as<Other>(encode::raw(5, 31, 0, zeros)), (Other {.magazine = 5, .packet_number = 31}));
}

// ---- Header -------------------------------------------------------------

TEST(PacketDecode, HeaderFieldsFromCanonicalBytes)
{
    // Magazine 1, page 00, sub-code 3F7F, no control bits (the header of
    // a real recording), then the text.
    Packet packet = packet_of({0x02, 0x15, 0x15, 0x15, 0xEA, 0x2F, 0xEA, 0x5E, 0x15, 0x15});
    const auto text = header_text();
    std::ranges::copy(text, packet.bytes.begin() + 10);
    const Header header = decoded_as<Header>(packet);
    EXPECT_EQ(header.magazine, 1);
    EXPECT_EQ(header.page, 0x00);
    EXPECT_EQ(header.subcode, 0x3F7F);
    EXPECT_EQ(header.control_bits, 0);
    EXPECT_EQ(header.text, text);

    // Each control bit from its own place: C4 byte 5 bit 3; C5 C6 byte 7
    // bits 2, 3; C7-C10 byte 8; C11-C14 byte 9.
    struct Case {
        // Each case starts from a header whose nibbles are all 0 and replaces one, so any bit in
        // the result comes from that byte. Bytes 5 and 7 are shared with the sub-code: nibble 0xF
        // in byte 5 gives C4 from bit 3 and sub-code 0x0070 from bits 0-2, and 0xB in byte 7 gives
        // C6 from bit 3 and 0x3000 from bits 0-1.
        std::size_t byte;
        std::uint8_t nibble;
        std::uint16_t control_bits;
        std::uint16_t subcode;
    };
    constexpr Case cases[] {
        {5, 0x8, control::ERASE_PAGE, 0x0000},
        {5, 0xF, control::ERASE_PAGE, 0x0070},
        {7, 0x4, control::NEWSFLASH, 0x0000},
        {7, 0xB, control::SUBTITLE, 0x3000},
        {8, 0x1, control::SUPPRESS_HEADER, 0x0000},
        {8, 0x8, control::INHIBIT_DISPLAY, 0x0000},
        {9, 0x1, control::MAGAZINE_SERIAL, 0x0000},
        {9, 0xE, control::NATIONAL_OPTION, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        Packet p = packet_of({0x02, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15});
        p.bytes[c.byte] = hamming84_encode(c.nibble);
        const Header h = decoded_as<Header>(p);
        EXPECT_EQ(h.control_bits, c.control_bits);
        EXPECT_EQ(h.subcode, c.subcode);
    }
}

// A header still decodes when a field is damaged; the field is just left empty. The page needs
// both its digits, the sub-code all four S nibbles, and the control bits all four bytes that carry
// them. Bytes 5 and 7 belong to two fields, so damage to either empties both the sub-code and the
// control bits.
TEST(PacketDecode, DamagedHeaderFieldsAreAbsent)
{
    const auto text = header_text();
    const Packet good = header::encode::header(8, 0x23, 0x1234, control::ERASE_PAGE | control::SUBTITLE, text);

    struct Case {
        std::size_t byte;
        bool page, subcode, control_bits;
    };
    constexpr Case cases[] {
        {2, false, true, true},   // page units
        {3, false, true, true},   // page tens
        {4, true, false, true},   // S1
        {5, true, false, false},  // S2 + C4
        {6, true, false, true},   // S3
        {7, true, false, false},  // S4 + C5 C6
        {8, true, true, false},   // C7-C10
        {9, true, true, false},   // C11-C14
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        // Each case damages a fresh copy. If the flips were made in one shared packet they would
        // add up, and later cases would miss more fields than the table says.
        Packet packet = good;
        packet.bytes[c.byte] ^= DAMAGE;
        const Header header = decoded_as<Header>(packet);
        EXPECT_EQ(header.magazine, 8);
        EXPECT_EQ(header.page.has_value(), c.page);
        EXPECT_EQ(header.subcode.has_value(), c.subcode);
        EXPECT_EQ(header.control_bits.has_value(), c.control_bits);
        if (c.page) {
            EXPECT_EQ(header.page, 0x23);
        }
        if (c.subcode) {
            EXPECT_EQ(header.subcode, 0x1234);
        }
        if (c.control_bits) {
            EXPECT_EQ(header.control_bits, control::ERASE_PAGE | control::SUBTITLE);
        }
        EXPECT_EQ(header.text, text);
    }

    // Page FF (time filling) decodes like any header.
    EXPECT_EQ(decoded_as<Header>(header::encode::header(2, 0xFF, 0, 0, text)).page, 0xFF);
}

// ---- Packet 27 ----------------------------------------------------------

std::array<std::uint8_t, 6> link_bytes(unsigned page, unsigned subcode, unsigned m_bits)
{
    return {
        hamming84_encode(page & 0xF),
        hamming84_encode(page >> 4),
        hamming84_encode(subcode & 0xF),
        hamming84_encode(((subcode >> 4) & 0x7) | (m_bits & 1) << 3),
        hamming84_encode((subcode >> 8) & 0xF),
        hamming84_encode(((subcode >> 12) & 0x3) | (m_bits >> 1) << 2),
    };
}

// Lays out a 27/0 packet by hand. The 39 raw bytes follow the designation, so raw index i is
// packet byte i + 3: six links of six bytes from byte 3, link control at byte 39, check word at
// bytes 40 and 41. The last two are passed as they are, without Hamming coding.
Packet editorial_packet(std::uint8_t magazine, std::span<const std::array<std::uint8_t, 6>, 6> links,
                        std::uint8_t control_nibble, std::uint8_t byte40, std::uint8_t byte41)
{
    std::array<std::uint8_t, 39> raw {};
    for (std::size_t k = 0; k < 6; ++k)
        std::ranges::copy(links[k], raw.begin() + 6 * k);
    raw[36] = hamming84_encode(control_nibble);
    raw[37] = byte40;
    raw[38] = byte41;
    return encode::raw(magazine, 27, 0, raw);
}

// The M bits are a difference, not a magazine number: the target is the packet's own magazine bits
// XOR M, with 0 read as 8. From magazine 3, M = 7 gives 3 ^ 7 = 4 and M = 6 gives 3 ^ 6 = 5. From
// magazine 8, whose bits are 000, the result is M itself, or 8 for M = 0.
TEST(PacketDecode, EditorialLinksTakeMagazineRelativeToThePacket)
{
    const std::array<std::array<std::uint8_t, 6>, 6> links {
        link_bytes(0x23, 0x0001, 0),   // own magazine
        link_bytes(0x45, 0x3F7F, 1),   // M = 1
        link_bytes(0xFF, 0x3F7F, 0),   // null link: absent
        link_bytes(0xFF, 0x3F7F, 5),   // null link with M bits: still absent
        link_bytes(0xFF, 0x0000, 7),   // page FF of another sub-code: present
        link_bytes(0x99, 0x1234, 0),   // damaged below
    };
    Packet packet = editorial_packet(8, links, 0xF, 0xAB, 0xCD);
    // Byte 37 is the fifth byte of link 5, its third sub-code nibble. One unreadable nibble
    // empties the whole link, and the other five links keep their values.
    packet.bytes[3 + 6 * 5 + 4] ^= DAMAGE;

    const EditorialLinks27 decoded = decoded_as<EditorialLinks27>(packet);
    EXPECT_EQ(decoded.magazine, 8);
    EXPECT_EQ(decoded.links[0], (PageLink {.magazine = 8, .page = 0x23, .subcode = 0x0001}));
    EXPECT_EQ(decoded.links[1], (PageLink {.magazine = 1, .page = 0x45, .subcode = 0x3F7F}));
    EXPECT_FALSE(decoded.links[2]);
    EXPECT_FALSE(decoded.links[3]);
    EXPECT_EQ(decoded.links[4], (PageLink {.magazine = 7, .page = 0xFF, .subcode = 0x0000}));
    EXPECT_FALSE(decoded.links[5]);
    EXPECT_TRUE(decoded.link_control);
    EXPECT_EQ(decoded.check_word, 0xABCD);

    // In magazine 3, M = 1 names magazine 2 and M = 3 magazine 8.
    const std::array<std::array<std::uint8_t, 6>, 6> relative {
        link_bytes(0x10, 0, 1), link_bytes(0x10, 0, 3), link_bytes(0x10, 0, 0),
        link_bytes(0x10, 0, 7), link_bytes(0x10, 0, 2), link_bytes(0x10, 0, 6),
    };
    // Link control is bit 3 of the nibble in byte 39, so 0x7 reads as false and 0xF as true.
    const EditorialLinks27 in_three = decoded_as<EditorialLinks27>(editorial_packet(3, relative, 0x7, 0, 0));
    constexpr std::uint8_t expected[] {2, 8, 3, 4, 1, 5};
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(in_three.links[k]->magazine, expected[k]) << "link " << k;
    EXPECT_FALSE(in_three.link_control);

    // The nibble sent is 0xF, which would read as true, yet an uncorrectable byte yields false. A
    // caller can't tell a damaged link control from one that is off.
    Packet damaged_control = editorial_packet(3, relative, 0xF, 0, 0);
    damaged_control.bytes[39] ^= DAMAGE;
    EXPECT_FALSE(decoded_as<EditorialLinks27>(damaged_control).link_control);
}

// Designations 1 to 3 are handed over undecoded, as 40 bytes that begin with the Hamming-coded
// designation itself; the payload therefore starts at index 1. The payload need not be valid
// Hamming code: the values are multiples of 7 cut to 8 bits, so the last, 38 * 7 = 266, is sent as
// 10.
TEST(PacketDecode, RawAndOtherPacket27Designations)
{
    std::array<std::uint8_t, 39> raw {};
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i * 7);
    for (std::uint8_t designation : {1, 2, 3}) {
        const Raw27 decoded = decoded_as<Raw27>(encode::raw(6, 27, designation, raw));
        EXPECT_EQ(decoded.magazine, 6);
        EXPECT_EQ(decoded.designation, designation);
        EXPECT_EQ(decoded.bytes[0], hamming84_encode(designation));
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), decoded.bytes.begin() + 1));
    }
    // The loop starts at 6 because designations 4 and 5 decode as composition links. From 6 up,
    // magazine and packet number are all that the result keeps.
    for (std::uint8_t designation = 6; designation < 16; ++designation)
        EXPECT_EQ(decoded_as<Other>(encode::raw(6, 27, designation, raw)),
                  (Other {.magazine = 6, .packet_number = 27}));
}

// Builds the first of the two 18-bit words of a composition link: function in bits 0-1, validity
// 2-3, page units 6-9, marker 10, M bits 11-13, page tens 14-17. Bits 4-5 stay zero. Function 0,
// validity 1, page 0x1A, marker set and M = 0 give 0x4 + 0x280 + 0x400 + 0x4000 = 0x4684. Nothing
// is masked except the page units, so an argument that is too large runs into its neighbour.
Triplet link_word_1(unsigned function, unsigned validity, unsigned page, bool marker, unsigned m_bits)
{
    return Triplet::from_value(function | validity << 2 | (page & 0xF) << 6 | (marker ? 1u : 0u) << 10
                               | m_bits << 11 | (page >> 4) << 14);
}

// Builds the second word: the second marker in bit 0, a constant 1 in bit 1, and sixteen sub-page
// bits in bits 2-17. With the marker set and sub-pages 0xFFFF all 18 bits are set.
Triplet link_word_2(bool second_marker, unsigned subpages)
{
    return Triplet::from_value((second_marker ? 1u : 0u) | 1u << 1 | subpages << 2);
}

// Six links take two triplets each, so twelve of the thirteen are read. A link needs both its
// triplets: losing the first (link 4) or the second (link 5) empties it. M is XORed with the
// packet's magazine as in the editorial links: in magazine 3, M = 2 gives 1 and M = 7 gives 4.
// Link 2 shows that page FF has no null meaning here, as it is still present.
TEST(PacketDecode, CompositionLinksFromTripletPairs)
{
    const std::array<Triplet, 13> words {
        link_word_1(0, 1, 0x1A, true, 0), link_word_2(false, 0x0001),   // GPOP, own magazine
        link_word_1(1, 3, 0x2B, true, 2), link_word_2(true, 0xFFFF),    // POP, M = 2
        link_word_1(2, 2, 0xFF, false, 7), link_word_2(false, 0x8000),
        link_word_1(3, 0, 0x00, false, 3), link_word_2(false, 0),
        link_word_1(0, 1, 0x55, true, 0), link_word_2(false, 1),       // damaged below
        link_word_1(1, 1, 0x66, true, 0), link_word_2(false, 1),       // damaged below
        Triplet {.address = 0x3F, .mode = 0x1F, .data = 0x7F},          // not read
    };
    Packet packet = triplets::encode::triplet_packet(3, 27, 4, words);
    packet.bytes[3 + 3 * 8] ^= DAMAGE;      // triplet 9, the first of link 4
    packet.bytes[3 + 3 * 11 + 2] ^= DAMAGE;  // triplet 12, the second of link 5

    const CompositionLinks27 decoded = decoded_as<CompositionLinks27>(packet);
    EXPECT_EQ(decoded.magazine, 3);
    EXPECT_EQ(decoded.designation, 4);
    EXPECT_EQ(decoded.links[0], (CompositionLink {.function = 0, .validity = 1, .magazine = 3, .page = 0x1A,
                                                  .marker = true, .second_marker = false, .subpages = 0x0001}));
    EXPECT_EQ(decoded.links[1], (CompositionLink {.function = 1, .validity = 3, .magazine = 1, .page = 0x2B,
                                                  .marker = true, .second_marker = true, .subpages = 0xFFFF}));
    EXPECT_EQ(decoded.links[2], (CompositionLink {.function = 2, .validity = 2, .magazine = 4, .page = 0xFF,
                                                  .marker = false, .second_marker = false, .subpages = 0x8000}));
    // M = 3 in magazine 3 gives magazine bits 000: magazine 8.
    EXPECT_EQ(decoded.links[3]->magazine, 8);
    EXPECT_FALSE(decoded.links[4]);
    EXPECT_FALSE(decoded.links[5]);

    EXPECT_EQ(decoded_as<CompositionLinks27>(triplets::encode::triplet_packet(8, 27, 5, words)).links[0]->magazine, 8);
}

// ---- Packets 26, 28, 29 -------------------------------------------------

TEST(PacketDecode, Enhancement26KeepsEveryDecodableTriplet)
{
    std::array<Triplet, 13> words {};
    for (std::size_t k = 0; k < words.size(); ++k)
        words[k] = Triplet {.address = static_cast<std::uint8_t>(40 + k), .mode = static_cast<std::uint8_t>(k),
                            .data = static_cast<std::uint8_t>(0x41 + k)};
    Packet packet = triplets::encode::triplet_packet(1, 26, 9, words);
    packet.bytes[3 + 3 * 4 + 1] ^= 0x10;   // one bit: corrected
    packet.bytes[3 + 3 * 7 + 1] ^= DAMAGE;  // two bits: absent
    const Enhancement26 decoded = decoded_as<Enhancement26>(packet);
    EXPECT_EQ(decoded.magazine, 1);
    EXPECT_EQ(decoded.designation, 9);
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (k == 7)
            EXPECT_FALSE(decoded.triplets[k]);
        else
            EXPECT_EQ(decoded.triplets[k], words[k]) << "triplet " << k;
    }
}

// Fills all four groups, so a comparison shows whether each survived. The colour entries are
// 12-bit and all different, because the odd multiplier can't map two of the sixteen steps to one
// value modulo 0x1000. The first is 0x9E1 * 3 = 0x1DA3, cut to 0xDA3.
page_data::PresentationFields sample_fields()
{
    page_data::PresentationFields fields;
    fields.designations = page_data::Designations {.default_g0_g2 = 0x55, .second_g0 = 0x2A};
    fields.side_panels = page_data::SidePanels {.left = true, .right = false, .status = true, .left_columns = 13};
    std::array<std::uint16_t, 16> colours {};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = static_cast<std::uint16_t>((0x9E1 * (i + 3)) & 0xFFF);
    fields.colour_entries = colours;
    fields.display = page_data::DisplayFields {.black_background_substitution = true, .default_screen_colour = 17,
                                               .default_row_colour = 30, .colour_table_remapping = 5};
    return fields;
}

TEST(PacketDecode, PresentationFieldsFromTheBitStream)
{
    // Hand-placed bits: triplet 1 holds default designation 0x7F in bits
    // 7-13 and second designation bits 0-3 = 0x5 in 14-17; triplet 2 bits
    // 0-2 = 0x3, left panel, 9 columns; colour entry 0 is stream bits 28-39
    // (triplet 2 bits 10-17, triplet 3 bits 0-3) = 0x123 on the wire;
    // colour entry 15 (stream bits 208-219) is triplet 12 bits 10-17 and
    // triplet 13 bits 0-3.
    std::array<Triplet, 13> words {};
    // Bits 0-6, the page function and coding, must stay zero. Packet 29 with either of them set
    // decodes as Other, and none of the checks below would hold.
    words[0] = Triplet::from_value(0x7Fu << 7 | 0x5u << 14);
    words[1] = Triplet::from_value(0x3u | 1u << 3 | 9u << 6 | (0x123u & 0xFF) << 10);
    words[2] = Triplet::from_value(0x123u >> 8);
    words[11] = Triplet::from_value((0xABCu & 0xFF) << 10);
    // The last triplet joins the end of the colours to the display group: 0xA ends entry 15, then
    // screen colour 21 from bit 4, row colour 6 from bit 9, black background substitution in bit
    // 14 and remapping 2 from bit 15.
    words[12] = Triplet::from_value(0xABCu >> 8 | 21u << 4 | 6u << 9 | 1u << 14 | 2u << 15);
    const auto fields = decoded_as<MagazineData29>(triplets::encode::triplet_packet(4, 29, 0, words)).fields;

    // The second designation is split over two triplets, low bits first: 0x5 from triplet 1 and
    // 0x3 from triplet 2 make 0x3 << 4 | 0x5 = 0x35.
    EXPECT_EQ(fields.designations, (page_data::Designations {.default_g0_g2 = 0x7F, .second_g0 = 0x35}));
    EXPECT_EQ(fields.side_panels,
              (page_data::SidePanels {.left = true, .right = false, .status = false, .left_columns = 9}));
    ASSERT_TRUE(fields.colour_entries);
    EXPECT_EQ((*fields.colour_entries)[0], 0x321);  // nibbles 1 and 3 exchanged
    EXPECT_EQ((*fields.colour_entries)[15], 0xCBA);
    for (std::size_t i = 1; i < 15; ++i)
        EXPECT_EQ((*fields.colour_entries)[i], 0) << "entry " << i;
    EXPECT_EQ(fields.display, (page_data::DisplayFields {.black_background_substitution = true,
                                                         .default_screen_colour = 21, .default_row_colour = 6,
                                                         .colour_table_remapping = 2}));
}

// Triplets decode the same whichever way: as triplets in one pass or in
// two, or as values with a mask, and the presentation fields read from
// triplets or from values agree. Each triplet is sent intact or with one or
// two bits flipped (corrected or uncorrectable).
TEST(PacketDecode, TripletDecodingPathsAgree)
{
    // The seed is fixed, and std::mt19937 gives the same sequence with any standard library, so a
    // failing round can be run again. Taking remainders keeps that property, which a standard
    // distribution would not promise.
    const std::uint32_t seed = 0x28293F;
    std::mt19937 random(seed);
    for (int round = 0; round < 500; ++round) {
        std::array<Triplet, 13> sent {};
        for (auto& triplet : sent)
            triplet = Triplet::from_value(random() & 0x3FFFF);
        Packet packet = triplets::encode::triplet_packet(3, 28, 0, sent);
        for (std::size_t k = 0; k < 13; ++k) {
            const std::size_t at = 3 + 3 * k;
            // Flips are drawn independently. When two land on the same bit they cancel and the
            // triplet is intact again, so two flips don't always mean an absent triplet.
            for (std::uint32_t flips = random() % 3; flips > 0; --flips) {
                const std::uint32_t bit = random() % 24;
                packet.bytes[at + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            }
        }
        const auto decoded = triplets::decode_triplets(packet);
        ASSERT_EQ(decoded, triplets::from_words(triplets::decode_words(packet))) << "seed " << seed << " round " << round;
        const auto values = triplets::decode_values(packet);
        const auto from_triplets = triplets::values_of(decoded);
        // This compares the whole of values, including entries whose triplet was lost. Both paths
        // must therefore leave the same value in such an entry, not just the same mask.
        ASSERT_EQ(values.values, from_triplets.values) << "seed " << seed << " round " << round;
        ASSERT_EQ(values.decoded, from_triplets.decoded) << "seed " << seed << " round " << round;
        ASSERT_EQ(page_data::page_enhancement(values), page_data::page_enhancement(decoded))
            << "seed " << seed << " round " << round;
    }
}

// In packet 28 a damaged triplet removes each group that has a bit in it and no other. Triplet 2
// ends the second designation, holds the side panels and begins colour entry 0, so three groups
// go. Triplet 7 covers stream bits 108-125, parts of entries 6 to 8, yet all sixteen colours go,
// as the table is kept or dropped as one.
TEST(PacketDecode, PageData28KeepsWhatDecodedTriplesAllow)
{
    const auto fields = sample_fields();
    const Packet packet = page_data::encode::page_enhancement(2, 0, 3, 5, fields);
    const PageData28 whole = decoded_as<PageData28>(packet);
    EXPECT_EQ(whole.magazine, 2);
    EXPECT_EQ(whole.designation, 0);
    EXPECT_EQ(whole.enhancement.fields, fields);
    EXPECT_EQ(whole.enhancement.page_function, (page_data::PageFunction {.function = 3, .coding = 5}));

    struct Case {
        std::size_t triplet;  // 1 to 13
        bool function, designations, side_panels, colours, display;
    };
    constexpr Case cases[] {
        {1, false, false, true, true, true},
        {2, true, false, false, false, true},
        {7, true, true, true, false, true},
        {13, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triplet);
        Packet damaged = packet;
        // Triplets count from 1 here and triplet 1 starts at byte 3, so triplet n starts at byte 3
        // * n; triplet 13 starts at byte 39.
        damaged.bytes[3 * c.triplet] ^= DAMAGE;
        // Binding a reference to a member of the returned temporary keeps the whole PageData28
        // alive to the end of the loop body.
        const auto& e = decoded_as<PageData28>(damaged).enhancement;
        EXPECT_EQ(e.page_function.has_value(), c.function);
        EXPECT_EQ(e.fields.designations.has_value(), c.designations);
        EXPECT_EQ(e.fields.side_panels.has_value(), c.side_panels);
        EXPECT_EQ(e.fields.colour_entries.has_value(), c.colours);
        EXPECT_EQ(e.fields.display.has_value(), c.display);
        if (c.side_panels) {
            EXPECT_EQ(e.fields.side_panels, fields.side_panels);
        }
        if (c.display) {
            EXPECT_EQ(e.fields.display, fields.display);
        }
    }

    // 28/3 carries only the page function; 28/1 is another kind.
    const PageData28 format_3 = decoded_as<PageData28>(page_data::encode::page_enhancement(2, 3, 4, 1, fields));
    EXPECT_EQ(format_3.enhancement.page_function, (page_data::PageFunction {.function = 4, .coding = 1}));
    EXPECT_EQ(format_3.enhancement.fields, page_data::PresentationFields {});
    EXPECT_EQ(decoded_as<Other>(page_data::encode::page_enhancement(2, 1, 0, 0, fields)),
              (Other {.magazine = 2, .packet_number = 28}));
}

// Packet 29 carries the same triplets as packet 28, so the words are taken from an encoded 28 with
// function and coding 0 and sent again under number 29. The dereference relies on that packet
// being undamaged. Unlike packet 28, which just loses groups, packet 29 is accepted only if
// triplet 1 decodes and its low seven bits are zero.
TEST(PacketDecode, MagazineData29NeedsTriplet1WithoutFunctionOrCoding)
{
    const auto fields = sample_fields();
    std::array<Triplet, 13> words {};
    const Packet plain = page_data::encode::page_enhancement(5, 4, 0, 0, fields);
    for (std::size_t k = 0; k < 13; ++k)
        words[k] = *triplets::from_words(triplets::decode_words(plain))[k];
    const MagazineData29 decoded = decoded_as<MagazineData29>(triplets::encode::triplet_packet(5, 29, 4, words));
    EXPECT_EQ(decoded.magazine, 5);
    EXPECT_EQ(decoded.designation, 4);
    EXPECT_EQ(decoded.fields, fields);

    const Other other {.magazine = 5, .packet_number = 29};
    std::array<Triplet, 13> with_function = words;
    // Bit 0 is the lowest bit of the page function, and 0x40 further down is bit 6, the highest
    // bit of the coding. One set bit in either field turns the packet into Other.
    with_function[0] = Triplet::from_value(words[0].value() | 0x1);
    EXPECT_EQ(decoded_as<Other>(triplets::encode::triplet_packet(5, 29, 4, with_function)), other);
    std::array<Triplet, 13> with_coding = words;
    with_coding[0] = Triplet::from_value(words[0].value() | 0x40);
    EXPECT_EQ(decoded_as<Other>(triplets::encode::triplet_packet(5, 29, 0, with_coding)), other);
    Packet damaged = triplets::encode::triplet_packet(5, 29, 0, words);
    // Byte 4 lies in triplet 1. With it lost, function and coding can't be shown to be zero, so
    // the result is Other even though the other twelve triplets are intact.
    damaged.bytes[4] ^= DAMAGE;
    EXPECT_EQ(decoded_as<Other>(damaged), other);
    EXPECT_EQ(decoded_as<Other>(triplets::encode::triplet_packet(5, 29, 1, words)), other);
}

// ---- Packet 8/30 ---------------------------------------------------------

TEST(PacketDecode, BroadcastDataOfMagazine8)
{
    std::array<std::uint8_t, 39> raw {};
    std::ranges::copy(link_bytes(0xFF, 0x3F7F, 0), raw.begin());  // null link: kept
    for (std::size_t i = 6; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(0x80 + i);
    raw[6] = 0x80;  // byte 9, bit-reversed 0x01
    raw[7] = 0x03;  // byte 10, bit-reversed 0xC0
    const BroadcastData30 data = decoded_as<BroadcastData30>(encode::raw(8, 30, 2, raw));
    EXPECT_EQ(data.designation, 2);
    // A page FF with sub-code 3F7F would be absent among editorial links, but the initial page
    // keeps it. Only an undecodable byte, as in the last check, leaves this field empty.
    EXPECT_EQ(data.initial_page, (PageLink {.magazine = 8, .page = 0xFF, .subcode = 0x3F7F}));
    EXPECT_EQ(data.network_id, 0x01C0);
    EXPECT_EQ(data.time_offset, raw[8]);
    EXPECT_TRUE(std::equal(data.date_time.begin(), data.date_time.end(), raw.begin() + 9));
    EXPECT_TRUE(std::equal(data.format_2.begin(), data.format_2.end(), raw.begin() + 6));
    EXPECT_TRUE(std::equal(data.status_display.begin(), data.status_display.end(), raw.begin() + 19));

    // The initial page's magazine comes from its M bits alone.
    std::ranges::copy(link_bytes(0x00, 0x0000, 3), raw.begin());
    EXPECT_EQ(decoded_as<BroadcastData30>(encode::raw(8, 30, 0, raw)).initial_page,
              (PageLink {.magazine = 3, .page = 0x00, .subcode = 0x0000}));
    Packet damaged = encode::raw(8, 30, 0, raw);
    damaged.bytes[5] ^= DAMAGE;
    EXPECT_FALSE(decoded_as<BroadcastData30>(damaged).initial_page);
}

// ---- Object-page links of a magazine organisation table ----------------

TEST(MagazineTable, ObjectPageLinks)
{
    using namespace magazine_table;
    std::array<std::uint8_t, 40> data {};
    // Writes one link as ten Hamming 8/4 bytes; link n takes bytes 10 * n to 10 * n + 9, so the 40
    // bytes hold links 0 to 3.
    const auto put = [&data](std::size_t link, std::array<std::uint8_t, 10> nibbles) {
        for (std::size_t k = 0; k < 10; ++k)
            data[10 * link + k] = hamming84_encode(nibbles[k]);
    };
    // Nibble 0 is the magazine, with the link flag in bit 3: 0xB is magazine 3 with the flag set.
    // The page comes tens first (2, 5 is 0x25), but the object numbers units first (4, 2 is 0x24).
    // Nibble 5 holds two types: 0x1 | 0x3 << 2 makes object 1 Active and object 2 Passive. An
    // object of type None reports number 0 whatever its nibbles say, as with 9, 9 in link 1.
    put(0, {0x0, 0x2, 0x5, 0xA, 0b0110, 0x1 | 0x3 << 2, 0x4, 0x2, 0xF, 0x1});
    put(1, {0xB, 0x1, 0x0, 0x3, 0b1111, 0x2, 0x7, 0x7, 0x9, 0x9});
    put(2, {0x1, 0xF, 0xF, 0x0, 0b1000, 0x0, 0x1, 0x2, 0x3, 0x4});
    put(3, {0x1, 0xF, 0xF, 0x0, 0b1000, 0x0, 0x1, 0x2, 0x3, 0x4});
    // Link 3 equals link 2 but for its last nibble. That nibble belongs to an object of type None,
    // whose number is ignored, and still its damage makes the whole link absent.
    data[30 + 9] ^= DAMAGE;

    EXPECT_EQ(mot_object_link(data, 0),
              (ObjectPageLink {.magazine = 8, .link_flag = false, .page = 0x25, .subcode_nibble = 0xA,
                               .side_panels = {.flag_1 = 1, .flag_2 = 1, .present = 1, .flag_3 = 0},
                               .object_1 = {ObjectType::Active, 0x24}, .object_2 = {ObjectType::Passive, 0x1F}}));
    EXPECT_EQ(mot_object_link(data, 1),
              (ObjectPageLink {.magazine = 3, .link_flag = true, .page = 0x10, .subcode_nibble = 0x3,
                               .side_panels = {.flag_1 = 0, .flag_2 = 0, .present = 1, .flag_3 = 0},
                               .object_1 = {ObjectType::Adaptive, 0x77}, .object_2 = {ObjectType::None, 0}}));
    const auto third = mot_object_link(data, 2);
    ASSERT_TRUE(third);
    // The side panel fields depend on the nibble as a whole, not on one bit each: 0b0110 sets
    // flag_1 and flag_2, while 0b1111 and 0b1000 clear both and differ in flag_3.
    EXPECT_EQ(third->side_panels, (SidePanelRecord {.flag_1 = 0, .flag_2 = 0, .present = 1, .flag_3 = 1}));
    EXPECT_EQ(third->object_1, (DefaultObject {ObjectType::None, 0}));
    EXPECT_FALSE(mot_object_link(data, 3));
    // Link 4 would start at byte 40, past the end of the data, and is reported as absent.
    EXPECT_FALSE(mot_object_link(data, 4));
}

// ---- Allocation ----------------------------------------------------------

TEST(PacketDecode, DecodingAllocatesNothing)
{
    const std::array<std::uint8_t, 39> raw {};
    const std::array<Triplet, 13> words {};
    // The packets are built before the count is taken, so whatever the encoders do is left out of
    // the measurement. All-zero triplets make a valid packet 29, as function and coding are then
    // 0.
    const std::array<Packet, 8> packets {
        header::encode::header(1, 0x00, 0, 0, header_text()),
        encode::row(2, 5, std::array<std::uint8_t, 40> {}),
        triplets::encode::triplet_packet(3, 26, 0, words),
        encode::raw(4, 27, 0, raw),
        triplets::encode::triplet_packet(5, 27, 4, words),
        page_data::encode::page_enhancement(6, 0, 0, 0, sample_fields()),
        triplets::encode::triplet_packet(7, 29, 0, words),
        encode::raw(8, 30, 0, raw),
    };
    const std::size_t before = brimtal_base::testing::allocation_count();
    // A count of zero would mean that allocations aren't being counted, and the comparison below
    // would pass without testing anything.
    ASSERT_GT(before, 0u) << "the allocation counter is not in use";
    std::size_t decoded = 0;
    // Only decode runs between the two readings. Results are added up and checked afterwards,
    // since a gtest assertion or a message in the loop could allocate and spoil the count.
    for (const Packet& packet : packets)
        decoded += decode(packet).has_value() ? 1 : 0;
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_EQ(decoded, packets.size());
}

} // namespace

} // namespace packet_decode_test
