/*
 * Encodes pages read from TTI text and checks the teletext packets that come out: their order,
 * headers, rows, links and enhancement triplets. A typical test goes from page_of(), which parses
 * the text into one Page, to encoded(), which gathers what encode_page hands to its callback. It
 * then looks at kinds() for the sequence and at decoded_as() or triplets_of() for the content.
 * Packets are read back with the brimtal_core decoders, so encoder and decoder have to agree. Some
 * tests call the link row, control bit and row coding functions directly.
 */
#include "brimtal_formats/encode/page.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/decode.hpp"
#include "brimtal_formats/encode/checksum.hpp"
#include "brimtal_formats/encode/link_row.hpp"
#include "brimtal_formats/encode/rows.hpp"
#include "brimtal_formats/encode/triplets.hpp"
#include "tti_reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace page_encoder_test {

namespace {

namespace core = brimtal_core::packet;
using brimtal_core::packet::Packet;
using brimtal_formats::encode::page::encode_page;
using brimtal_formats::page::Page;
using brimtal_formats::page::Triplet;
using namespace brimtal_formats::testing;
namespace encode = brimtal_formats::encode;

std::vector<Packet> encoded(const Page& page)
{
    std::vector<Packet> packets;
    encode_page(page, [&](const Packet& p) { packets.push_back(p); });
    return packets;
}

// Takes the nibble without looking at whether the byte was a valid Hamming 8/4 code, so it suits
// only bytes that the encoder should have coded that way.
std::uint8_t nibble(std::uint8_t byte) { return brimtal_core::ecc::HAMMING84_TABLE[byte].nibble; }

// "0" for a header, "5" for row 5, "26/3" for packet 26 designation 3.
std::string kind(const Packet& p)
{
    // The packet number has five bits: its lowest is bit 3 of the first nibble, the other four are
    // the second nibble. For packet 27 the first gives 1 and the second is 13, so 1 | 26 = 27. The
    // low three bits of the first nibble belong to the magazine.
    unsigned number = (nibble(p.bytes[0]) >> 3) | (nibble(p.bytes[1]) << 1);
    if (number < 26)
        return std::to_string(number);
    return std::to_string(number) + "/" + std::to_string(nibble(p.bytes[2]));
}

std::vector<std::string> kinds(const std::vector<Packet>& packets)
{
    std::vector<std::string> out;
    for (const Packet& p : packets)
        out.push_back(kind(p));
    return out;
}

Page page_of(const std::string& file)
{
    TtiRead read = read_tti(file);
    // EXPECT does not leave the function; if the text gave no page, it is at() that ends the test,
    // by throwing.
    EXPECT_EQ(read.pages.size(), 1u);
    return read.pages.at(0);
}

// If the packet decodes to another type, the expectation prints its kind and std::get then throws,
// which ends the test.
template <typename T>
T decoded_as(const Packet& p)
{
    auto d = core::decode(p);
    EXPECT_TRUE(d.has_value());
    EXPECT_TRUE(std::holds_alternative<T>(*d)) << kind(p);
    return std::get<T>(*d);
}

// Joins the triplets of all designations of one packet number in sending order. A packet holds 13,
// so index 13 is the first triplet of the second packet.
std::vector<Triplet> triplets_of(const std::vector<Packet>& packets, unsigned number)
{
    std::vector<Triplet> out;
    for (const Packet& p : packets) {
        // rfind with position 0 is a test for a prefix.
        if (kind(p).rfind(std::to_string(number) + "/", 0) != 0)
            continue;
        for (std::size_t k = 0; k < core::triplets::TRIPLETS_PER_PACKET; ++k) {
            auto r = brimtal_core::ecc::hamming2418_decode(core::triplets::triplet_word(p, k));
            EXPECT_EQ(r.status, brimtal_core::ecc::Status::Ok);
            auto t = core::triplets::Triplet::from_value(r.value);
            out.push_back({ t.address, t.mode, t.data });
        }
    }
    return out;
}

// Pads with spaces before setting parity, so that the padding is coded like the text. A space,
// 0x20, has one bit set and keeps its value under odd parity. The text must fit in 40 bytes, as
// the copy does not limit it.
std::array<std::uint8_t, 40> parity_row(std::string_view text)
{
    std::array<std::uint8_t, 40> row {};
    row.fill(0x20);
    std::copy(text.begin(), text.end(), row.begin());
    for (auto& b : row)
        b = encode::rows::with_odd_parity(b);
    return row;
}

TEST(PageEncoder, OnlyGivenRowsAreSentAndTheCheckWordCountsTheOthersAsSpaces)
{
    // The literal is split after \x1b because the A would otherwise be read as another hex digit.
    // In TTI text an escape followed by A stands for code 0x01, which is what row 3 must hold
    // below. The subcode comes from SC and not from the 05 that ends PN.
    Page page = page_of("PN,1A005\nSC,0007\nOL,0,XXXXXXXXHeader text\nOL,1,First\nOL,3,\x1b" "AThird\n"
                        "FL,100,101,102,103,8ff,1ff\n");
    auto packets = encoded(page);
    EXPECT_EQ(kinds(packets), (std::vector<std::string> { "0", "27/0", "1", "3" }));

    auto header = decoded_as<core::Header>(packets[0]);
    EXPECT_EQ(header.magazine, 1);
    EXPECT_EQ(header.page, 0xA0);
    EXPECT_EQ(header.subcode, 0x0007);
    auto header_row = parity_row("Header text");
    EXPECT_TRUE(std::ranges::equal(header.text, std::span(header_row).first<32>()));
    EXPECT_EQ(decoded_as<core::Row>(packets[3]).bytes, parity_row("\x01Third"));

    // The check word, worked out independently: header columns 8 to 31, rows
    // 1 to 25 with spaces for those not sent.
    brimtal_core::ecc::PageChecksum check;
    // The order of updates matters, since the word is a running one: header first, then the rows
    // upwards. Only 24 of the 32 header text bytes count; the last eight columns are where the
    // clock is shown.
    check.update_all(std::span(header_row).first<24>());
    std::array<std::uint8_t, 40> spaces {};
    spaces.fill(0x20);
    for (int row = 1; row <= 25; ++row) {
        if (row == 1)
            check.update_all(parity_row("First"));
        else if (row == 3)
            check.update_all(parity_row("\x01Third"));
        else
            check.update_all(spaces);
    }
    auto links = decoded_as<core::EditorialLinks27>(packets[1]);
    EXPECT_EQ(links.check_word, check.value);
    EXPECT_TRUE(links.link_control);
    ASSERT_TRUE(links.links[0]);
    // FL names pages without a subcode, and such links carry 0x3F7F in that place. The fifth
    // entry, 8ff, reads back as no link.
    EXPECT_EQ(*links.links[0], (core::PageLink { 1, 0x00, 0x3F7F }));
    EXPECT_EQ(*links.links[3], (core::PageLink { 1, 0x03, 0x3F7F }));
    EXPECT_FALSE(links.links[4]);
}

TEST(PageEncoder, HeaderControlBitsComeFromTheStatus)
{
    // In the values tried, status bit 0 moves to bit 5 and bit 9 to bit 14, five places up, while
    // 0x4000 goes to bit 4 and 0x8000 has no effect. PS 4003 therefore gives bits 4, 5 and 6.
    EXPECT_EQ(encode::page::control_bits(0x0001), 1u << 5);
    EXPECT_EQ(encode::page::control_bits(0x0200), 1u << 14);
    EXPECT_EQ(encode::page::control_bits(0x4000), 1u << 4);
    EXPECT_EQ(encode::page::control_bits(0x8000), 0u);
    auto packets = encoded(page_of("PN,800\nPS,4003\n"));
    ASSERT_EQ(kinds(packets), (std::vector<std::string> { "0" }));
    auto header = decoded_as<core::Header>(packets[0]);
    EXPECT_EQ(header.magazine, 8);
    EXPECT_EQ(header.control_bits, (1u << 4) | (1u << 5) | (1u << 6));
}

// A green link to a page of this channel and a cyan one to the web: row 24
// shows both labels, packet 27/0 carries the page link, and packets 26 put a
// double angle quotation mark over the web link's arrow.
TEST(PageEncoder, LabelledLinksMakeRow24)
{
    // OL,24 and FL are there to be overridden: labelled links make their own row 24, and none of
    // the FL links to 200 may reach packet 27/0.
    Page page = page_of("PN,100\nOL,26,@" + std::string(39, '@') + "\nOL,24,own row 24\n"
                        "LN,G,123,Sport news\nLN,C,https://example.org/,Website here\nLN,I,150,index\n"
                        "FL,200,200,200,200,200,200\n");
    auto row = encode::link_row::link_row(page);
    ASSERT_TRUE(row.present);
    std::string expected(40, ' ');
    // Row 24 has four fields of ten columns, for red, green, yellow and cyan. A page link spends
    // one column on its colour code and keeps nine letters, so "Sport news" loses its last. A web
    // link spends two, on 0x07 and the arrow, and keeps eight. The index link has no field here
    // but fills the sixth slot of packet 27/0.
    expected[10] = '\x02';
    expected.replace(11, 9, "Sport new");
    expected[30] = '\x07';
    expected[31] = '>';
    expected.replace(32, 8, "Website ");
    EXPECT_EQ(std::string(row.row.begin(), row.row.end()), expected);
    ASSERT_EQ(row.marker_count, 1);
    EXPECT_EQ(row.marker_columns[0], 31);

    auto packets = encoded(page);
    EXPECT_EQ(kinds(packets), (std::vector<std::string> { "0", "27/0", "26/0", "26/1", "24" }));
    EXPECT_EQ(decoded_as<core::Row>(packets.back()).bytes, parity_row(expected));

    auto links = decoded_as<core::EditorialLinks27>(packets[1]);
    EXPECT_FALSE(links.links[0]);
    EXPECT_EQ(links.links[1], (core::PageLink { 1, 0x23, 0x3F7F }));
    EXPECT_FALSE(links.links[3]) << "the web link has no slot";
    EXPECT_FALSE(links.links[4]);
    EXPECT_EQ(links.links[5], (core::PageLink { 1, 0x50, 0x3F7F }));
    EXPECT_TRUE(links.link_control);

    auto triplets = triplets_of(packets, 26);
    ASSERT_EQ(triplets.size(), 26u);
    // The page's own 13 triplets (all zero), then the marker, then terminations.
    for (std::size_t k = 0; k < 13; ++k)
        EXPECT_EQ(triplets[k], (Triplet { 0, 0, 0 }));
    // A marker takes two triplets. Address 40 stands for row 24 and mode 0x04 moves the position
    // there; the next triplet puts the character at column 31, over the arrow. The page's own 13
    // triplets fill 26/0, so the pair lands in 26/1.
    EXPECT_EQ(triplets[13], (Triplet { 40, 0x04, 0 }));
    EXPECT_EQ(triplets[14], (Triplet { 31, 0x0F, 0x3B }));
    for (std::size_t k = 15; k < 26; ++k)
        EXPECT_EQ(triplets[k], encode::triplets::TERMINATION);
}

TEST(PageEncoder, LinkRowLabels)
{
    Page page = page_of("PN,100\nLN,R,other:100,\x01" "abc de\xe1 fgh\nLN,Y,200," + std::string(41, 'x') + "\nLN,G,300\n");
    auto row = encode::link_row::link_row(page);
    std::string expected(40, ' ');
    expected.replace(0, 10, "\x07> abc dea"); // controls become spaces, seven bits kept; other channels get the arrow
    // Green has no label and yellow has one of 41 bytes; both fields hold just their colour code
    // and spaces.
    expected[10] = '\x02';
    expected[20] = '\x03';
    EXPECT_EQ(std::string(row.row.begin(), row.row.end()), expected);
    EXPECT_EQ(row.marker_count, 1);

    // Two LN lines for red make the labelled links unusable, and FL links alone have no labels;
    // neither case gives a row.
    EXPECT_FALSE(encode::link_row::link_row(page_of("PN,100\nLN,R,100\nLN,R,200\n")).present);
    EXPECT_FALSE(encode::link_row::link_row(page_of("PN,100\nFL,200,200,200,200,200,200\n")).present);
}

TEST(PageEncoder, UnusableLabelledLinksSendNoLinksAtAll)
{
    // The FL links are no fallback here: with red given twice, neither 27/0 nor row 24 goes out,
    // while row 1 is sent as usual.
    auto packets = encoded(page_of("PN,100\nLN,R,100\nLN,R,200\nFL,200,200,200,200,200,200\nOL,1,x\n"));
    EXPECT_EQ(kinds(packets), (std::vector<std::string> { "0", "1" }));
}

// The page's own row 24 triplets give way to the link row's markers, up to
// the next row address; the whole list is then repacked from designation 0.
TEST(PageEncoder, MarkersReplaceThePagesRow24Triplets)
{
    auto t = [](std::uint8_t a, std::uint8_t m, std::uint8_t d) {
        // TTI packing: address a, mode m, data d.
        std::string s;
        // Six bits of each character carry data, and 0x40 lifts it out of the control codes. The
        // seven bits of d are split, the lowest sitting above the mode: t(5, 0x0F, 0x41) gives
        // 0x45, 0x6F, 0x60.
        s += static_cast<char>(a | 0x40);
        s += static_cast<char>((m & 0x1F) | ((d & 1) << 5) | 0x40);
        s += static_cast<char>((d >> 1) | 0x40);
        return s;
    };
    std::string body = t(41, 4, 0) + t(5, 0x0F, 0x41) + t(40, 4, 0) + t(7, 0x0F, 0x42) + t(42, 4, 0) +
                       t(8, 0x0F, 0x43) + t(0x3F, 0x1F, 0) + t(9, 0x0F, 0x44);
    // After its designation letter the record holds 39 characters, which is 13 triplets of three;
    // the eight above are filled up with terminations.
    while (body.size() < 39)
        body += t(0x3F, 0x1F, 0);
    Page page = page_of("PN,100\nOL,26,C" + body + "\nLN,R,web:https://a.b/\n");
    auto packets = encoded(page);
    EXPECT_EQ(kinds(packets), (std::vector<std::string> { "0", "27/0", "26/0", "24" }));
    auto triplets = triplets_of(packets, 26);
    // The row address 40 and its triplet at column 7 are gone, rows 41 and 42 stay in order, and
    // the marker pair follows them. The triplet at column 9 stood behind a termination and is not
    // carried over. The marker is at column 1 because the red field starts at column 0.
    std::vector<Triplet> expected { { 41, 4, 0 }, { 5, 0x0F, 0x41 }, { 42, 4, 0 }, { 8, 0x0F, 0x43 },
                                    { 40, 4, 0 }, { 1, 0x0F, 0x3B } };
    while (expected.size() < 13)
        expected.push_back(encode::triplets::TERMINATION);
    EXPECT_EQ(triplets, expected);
}

TEST(PageEncoder, FullPacket26ListIsSentUnchanged)
{
    std::string file = "PN,100\nLN,R,x:100\n";
    // The letters @ to O give designations 0 to 15, and 16 * 13 = 208 triplets leave no room. The
    // red link would want a marker, but the page's own list wins.
    for (char d = '@'; d <= 'O'; ++d)
        file += "OL,26," + std::string(1, d) + std::string(39, 'A') + "\n";
    Page page = page_of(file);
    auto packets = encoded(page);
    auto triplets = triplets_of(packets, 26);
    ASSERT_EQ(triplets.size(), 208u);
    // Three letters A carry the value 1 each: address 1, mode 1 with data bit 0 clear, and 1 << 1
    // = 2 as data.
    for (const Triplet& t : triplets)
        EXPECT_EQ(t, (Triplet { 1, 1, 2 }));
}

TEST(PageEncoder, MagazineOrganisationTableSendsNibbleRowsFirst)
{
    // The page number 1FE alone selects the nibble coding, as no PF line is given. The 40
    // characters run from 0x30 to 0x57, so their low halves cover the values 0 to 15. Here row 1
    // goes before 26/0, whereas on ordinary pages packets 26 come first.
    Page page = page_of("PN,1FE\nOL,1,0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVW\nOL,26,@" + std::string(39, '@') + "\n");
    auto packets = encoded(page);
    EXPECT_EQ(kinds(packets), (std::vector<std::string> { "0", "1", "26/0" }));
    auto row = decoded_as<core::Row>(packets[1]);
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_EQ(nibble(row.bytes[i]), page.rows[1][i] & 0x0F) << i;
}

TEST(PageEncoder, PageEnhancementPackets)
{
    // Function 1, coding 0: a data page with a generated 28/0.
    auto packets = encoded(page_of("PN,100\nPF,1,0\nOL,1,x\n"));
    EXPECT_EQ(kinds(packets), (std::vector<std::string> { "0", "28/0", "1" }));
    auto triplets = triplets_of(packets, 28);
    // The low seven bits are 0x01: function 1 in four bits and coding 0 in the three above.
    EXPECT_EQ(encode::triplets::to_core(triplets[0]).value(), 0xFF81u);
    for (std::size_t k = 1; k < 13; ++k)
        EXPECT_EQ(triplets[k], (Triplet {}));

    // A region: 28/0 with the presentation defaults and the region's designation.
    packets = encoded(page_of("PN,100\nRE,2\nPS,0180\n"));
    EXPECT_EQ(kinds(packets), (std::vector<std::string> { "0", "28/0" }));
    auto data = decoded_as<core::PageData28>(packets[1]);
    ASSERT_TRUE(data.enhancement.page_function);
    EXPECT_EQ(data.enhancement.page_function->function, 0);
    EXPECT_EQ(data.enhancement.page_function->coding, 0);
    ASSERT_TRUE(data.enhancement.fields.designations);
    // Region 2 sits above the three national option bits. PS 0180 sets two of the three status
    // bits for them, which gives 110, so the whole value is 16 + 6 = 22.
    EXPECT_EQ(data.enhancement.fields.designations->default_g0_g2, (2 << 3) | 0b110);
    EXPECT_EQ(data.enhancement.fields.designations->second_g0, 0x7F);
    ASSERT_TRUE(data.enhancement.fields.colour_entries);
    EXPECT_EQ((*data.enhancement.fields.colour_entries)[0], 0xF05);
    EXPECT_EQ((*data.enhancement.fields.colour_entries)[15], 0xDDD);

    // Coding 2 alone: 28/0, and rows in triplet coding.
    packets = encoded(page_of("PN,100\nPF,0,2\n"));
    EXPECT_EQ(kinds(packets), (std::vector<std::string> { "0", "28/0" }));
    EXPECT_EQ(decoded_as<core::PageData28>(packets[1]).enhancement.page_function->coding, 2);

    // Nothing to say: no packet 28.
    EXPECT_EQ(kinds(encoded(page_of("PN,100\nPF,0,0\n"))), (std::vector<std::string> { "0" }));
}

TEST(PageEncoder, EnhancementRecordsInSendingOrder)
{
    std::string file = "PN,100\n";
    // The letter's low four bits are the designation: D is 4, E is 5. Packets 29 go before the
    // header and keep the order of the file, 4 before 0, while 27 and 28 follow the header sorted
    // by designation.
    for (const char* line : { "OL,29,D", "OL,28,D", "OL,27,E", "OL,29,@", "OL,28,@", "OL,27,D", "OL,27,A" })
        file += std::string(line) + std::string(39, '@') + "\n";
    file += "OL,1,x\n";
    auto packets = encoded(page_of(file));
    EXPECT_EQ(kinds(packets),
              (std::vector<std::string> { "29/4", "29/0", "0", "27/1", "27/4", "27/5", "28/0", "28/4", "1" }));
}

TEST(PageEncoder, TripletRowCoding)
{
    std::array<std::uint8_t, 40> row {};
    // The first byte is sent as a Hamming 8/4 nibble and not as part of a triplet: C is 0x43, so
    // 3.
    row[0] = 'C';
    row[1] = 0x25; // address 0x25
    row[2] = 0x62; // mode 2, data bit 0 set
    row[3] = 0x01; // data bits 1 to 6 = 1
    auto bytes = encode::rows::row_bytes(encode::rows::RowCoding::Triplets, row);
    EXPECT_EQ(nibble(bytes[0]), 3);
    // A triplet is sent lowest byte first. Mode byte 0x62 holds mode 2 and data bit 0, the next
    // byte adds 1 << 1, so the data is 3 and the decoded value is 0x18A5.
    auto word = static_cast<std::uint32_t>(bytes[1] | bytes[2] << 8 | bytes[3] << 16);
    auto decoded = brimtal_core::ecc::hamming2418_decode(word);
    EXPECT_EQ(decoded.status, brimtal_core::ecc::Status::Ok);
    EXPECT_EQ(decoded.value, 0x25u | 2u << 6 | 3u << 11);
}

} // namespace

} // namespace page_encoder_test
