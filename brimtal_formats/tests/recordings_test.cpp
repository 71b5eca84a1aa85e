// The PES and transport-stream readers over real recordings.
#include "brimtal_formats/pes.hpp"
#include "brimtal_formats/transport/reader.hpp"

#include "mpeg.hpp"
#include "reading.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace recordings_test {

namespace {

using brimtal_formats::detect::TsVariant;
using brimtal_formats::item::Item;
using brimtal_formats::item::Limit;
using brimtal_formats::item::Notice;
using brimtal_formats::item::NoticeCode;
using brimtal_formats::item::Reader;
using brimtal_formats::pes::PesReader;
using brimtal_formats::transport::reader::TsOptions;
using brimtal_formats::transport::reader::TsReader;
using namespace brimtal_formats::testing;
using namespace brimtal_formats::testing::mpeg;

// With neither value set the reader chooses a service from the stream's tables. A service alone is
// asked for as options(std::nullopt, 3402), since the PID comes first.
TsOptions options(std::optional<std::uint16_t> pid = std::nullopt, std::optional<std::uint16_t> service = std::nullopt)
{
    TsOptions o;
    o.pid = pid;
    o.service = service;
    return o;
}

// The default chunk size is cut down to the input's length, so the whole input goes in as one
// feed.
std::vector<Item> items_of(Reader& reader, const Bytes& input, std::vector<std::size_t> chunks = { SIZE_MAX })
{
    return collect(reader, input, std::move(chunks));
}

// Each call makes its own reader, so a whole run and a chunked run of the same bytes share no
// state and can be compared.
std::vector<Item> ts_items(const Bytes& input, TsOptions o = {}, std::vector<std::size_t> chunks = { SIZE_MAX })
{
    TsReader reader(o);
    return items_of(reader, input, chunks);
}

// Odd chunk sizes, from 1 byte up to a few packets.
std::vector<std::size_t> odd_chunks(unsigned seed)
{
    // The standard fixes the output of mt19937 for a given seed, so a failing chunking comes back
    // on the next run.
    std::mt19937 random(seed);
    // Starting with 1 and 3 bytes makes the reader wait for more input within its first packet.
    std::vector<std::size_t> sizes { 1, 3 };
    // The sizes are 1 + 2 × (0 to 499), thus odd numbers from 1 to 999. None is a multiple of 188,
    // so chunk ends wander through the transport packets instead of staying on their borders. The
    // feeding helper cycles through the 42 sizes.
    for (int i = 0; i < 40; ++i)
        sizes.push_back(1 + 2 * (random() % 500));
    return sizes;
}


// Leaves entries, services, subtitle pages and notices in stream order, few enough to write out as
// an expected list.
std::vector<Item> without_packets(const std::vector<Item>& items)
{
    std::vector<Item> rest;
    for (const Item& item : items)
        if (!std::holds_alternative<Item::Packet>(item.value))
            rest.push_back(item);
    return rest;
}

// Hamming 8/4 code words by value; a byte that is none of them is not decoded.
constexpr std::array<std::uint8_t, 16> HAMMING_8_4 { 0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                                      0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA };

// The place in the table is the value: 0x49 stands at index 2 and gives 2. Bit errors are not
// corrected, so a byte with one wrong bit gives nothing.
std::optional<std::uint8_t> hamming(std::uint8_t byte)
{
    auto found = std::ranges::find(HAMMING_8_4, byte);
    if (found == HAMMING_8_4.end())
        return std::nullopt;
    return static_cast<std::uint8_t>(found - HAMMING_8_4.begin());
}

// Where a packet belongs, taken from its first two bytes. Row 0 is a page header; five bits allow
// rows up to 31.
struct Address {
    std::uint8_t magazine; // 1 to 8
    std::uint8_t row;
};

std::optional<Address> address_of(const brimtal_core::packet::Packet& p)
{
    // The low code word holds the magazine in bits 0 to 2 and the row's lowest bit in bit 3; the
    // high one holds the row's other four bits. For bytes D0 02 the values are 8 and 1: magazine
    // 0, which is written as 8, and row 0b1 | 0b10 = 3.
    auto low = hamming(p.bytes[0]);
    auto high = hamming(p.bytes[1]);
    if (!low || !high)
        return std::nullopt;
    const std::uint8_t magazine = *low & 0x07;
    return Address { static_cast<std::uint8_t>(magazine == 0 ? 8 : magazine),
                     static_cast<std::uint8_t>((*low >> 3) | (*high << 1)) };
}

// Page number of a header as magazine × 0x100 + page byte, e.g. 0x2B1.
std::optional<std::uint16_t> header_page(const brimtal_core::packet::Packet& p)
{
    // The units digit comes before the tens. Bytes 2 and 3 of page 0x2B1 are 02 9B, values 1 and
    // 0xB. Digits above 9 are kept, so pages such as 0x1FF come out as they are sent.
    auto address = address_of(p);
    auto units = hamming(p.bytes[2]);
    auto tens = hamming(p.bytes[3]);
    if (!address || address->row != 0 || !units || !tens)
        return std::nullopt;
    return static_cast<std::uint16_t>(address->magazine * 0x100 + *tens * 0x10 + *units);
}

// Headers sent again count once, and headers with an undecodable address or page byte are left
// out.
std::set<std::uint16_t> header_pages(const std::vector<Item::Packet>& packets)
{
    std::set<std::uint16_t> pages;
    for (const auto& p : packets)
        if (auto page = header_page(p.packet))
            pages.insert(*page);
    return pages;
}

// Rows of the page that arrive after one of its headers and before the next
// header of its magazine.
std::set<std::uint8_t> rows_of_page(const std::vector<Item::Packet>& packets, std::uint16_t page)
{
    std::set<std::uint8_t> rows;
    // The magazine is the page number's hundreds digit: 0x204 gives 2.
    const std::uint8_t magazine = static_cast<std::uint8_t>(page >> 8);
    bool inside = false;
    for (const auto& p : packets) {
        auto address = address_of(p.packet);
        // Magazines may be interleaved, so a packet of another one must neither end the page nor
        // add a row to it.
        if (!address || address->magazine != magazine)
            continue;
        if (address->row == 0) {
            // A header whose page byte can't be decoded gives nullopt, which differs from the page
            // and closes it, so that rows of an unknown page are not counted. Rows gathered at
            // earlier showings of the page stay in the set.
            inside = header_page(p.packet) == page;
            continue;
        }
        if (inside)
            rows.insert(address->row);
    }
    return rows;
}

std::set<std::uint8_t> rows_from(std::uint8_t first, std::uint8_t last)
{
    std::set<std::uint8_t> rows;
    // The counter is wider than the row type, so the loop also ends when last is 255.
    for (unsigned r = first; r <= last; ++r)
        rows.insert(static_cast<std::uint8_t>(r));
    return rows;
}

// The algorithm needs both ranges sorted, which sets are. Rows beyond the wanted part are allowed.
bool includes(const std::set<std::uint8_t>& all, const std::set<std::uint8_t>& part)
{
    return std::ranges::includes(all, part);
}

// An expected notice, to be compared with a reader's own through describe.
Item notice(NoticeCode code, std::uint32_t count, std::uint64_t offset)
{
    return Item { brimtal_formats::item::byte_notice(code, count, offset) };
}

// A file that can't be opened reads as no bytes, so the tests name their files in
// SKIP_WITHOUT_TESTDATA before coming here.
Bytes recording(const char* name) { return read_file(testdata(name)); }

TEST(Recordings, FrenchCaptureGivesItsServiceAndTimedPackets)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test012-arte-fr.ts");
    const Bytes ts = recording("ts/tsduck-test012-arte-fr.ts");
    // This is 1987 packets of 188 bytes, with no rest to report. The counts below hold for this
    // very file.
    ASSERT_EQ(ts.size(), 373'556u);
    const auto items = ts_items(ts);
    // The list is everything but the packets, so a single notice would fail it.
    EXPECT_EQ(describe(without_packets(items)),
              (std::vector<std::string> {
                  "entry class=4 type=5 fra magazine=8 page=88 tag=56 program=4006 pid=42c",
                  "entry class=1 type=2 fra magazine=8 page=89 tag=56 program=4006 pid=42c",
                  "service program=4006 pid=42c",
                  "subtitle page 888",
              }));
    const auto packets = all_of<Item::Packet>(items);
    EXPECT_EQ(packets.size(), 6356u);
    // Its PES headers do carry a PTS, so every packet has a time.
    EXPECT_TRUE(std::ranges::all_of(packets, [](const auto& p) { return p.meta.time_us.has_value(); }));

    // Page 100: the header and the rows of its text arrive.
    EXPECT_TRUE(header_pages(packets).contains(0x100));
    EXPECT_TRUE(includes(rows_of_page(packets, 0x100), rows_from(1, 23)));
    // Comparing all items as text also covers the place of notices and entries among the packets.
    EXPECT_EQ(describe(ts_items(ts, {}, odd_chunks(12))), describe(items));
}

TEST(Recordings, FrenchTransportStreamAndPesStreamGiveTheSamePackets)
{
    SKIP_WITHOUT_TESTDATA("pes/tsduck-test012-arte-fr.pes", "ts/tsduck-test012-arte-fr.ts");
    const Bytes pes = recording("pes/tsduck-test012-arte-fr.pes");
    PesReader pes_reader({});
    const auto from_pes = all_of<Item::Packet>(items_of(pes_reader, pes));
    // Without this, two empty results would count as equal below.
    ASSERT_GT(from_pes.size(), 6000u);

    const Bytes ts = recording("ts/tsduck-test012-arte-fr.ts");
    // Told the PID, the reader takes every PES packet from the first.
    EXPECT_EQ(all_of<Item::Packet>(ts_items(ts, options(0x42C))), from_pes);
    // Choosing the service from the program map, it starts at the first PES
    // packet after that table: the rest is the same.
    const auto from_ts = all_of<Item::Packet>(ts_items(ts));
    // Some packets must come before the table for the case to mean anything, and the shorter list
    // also keeps the iterator below inside from_pes.
    ASSERT_LT(from_ts.size(), from_pes.size());
    // The shorter run must be the tail of the longer: with 6000 and 5900 packets, comparing would
    // start at packet 100.
    EXPECT_TRUE(std::equal(from_ts.begin(), from_ts.end(), from_pes.end() - static_cast<std::ptrdiff_t>(from_ts.size())));
}

TEST(Recordings, ItalianMultiplexChoosesTheFirstServiceOrTheOneAsked)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test108-rai-it.ts");
    const Bytes ts = recording("ts/tsduck-test108-rai-it.ts");
    // What is asked for and what must be chosen. Programs 3401 and 3411 are both checked with page
    // 0x204, so the PID is what tells them apart.
    struct Case {
        std::optional<std::uint16_t> service;
        std::uint16_t program;
        std::uint16_t pid;
        std::uint16_t page; // one of its pages
    };
    const std::vector<Case> cases {
        { std::nullopt, 3411, 0x257, 0x204 }, // the first program map with teletext
        { 3401, 3401, 0x240, 0x204 },
        { 3402, 3402, 0x241, 0x430 },
        { 3403, 3403, 0x242, 0x747 },
        { 3411, 3411, 0x257, 0x204 },
    };
    for (const Case& c : cases) {
        // No PID is told, so the choice has to come through the program maps. The first and last
        // cases must agree: asking for nothing gives the same as asking for 3411.
        const auto items = ts_items(ts, options(std::nullopt, c.service));
        // Comparing the whole list also proves that the service is announced once.
        EXPECT_EQ(all_of<Item::Service>(items), (std::vector { Item::Service { .program_number = c.program, .pid = c.pid } }));
        // The entries number ten whichever service is chosen.
        EXPECT_EQ(all_of<Item::TeletextEntry>(items).size(), 10u);
        EXPECT_TRUE(all_of<Notice>(items).empty());
        const auto packets = all_of<Item::Packet>(items);
        EXPECT_GT(packets.size(), 250u);
        EXPECT_TRUE(header_pages(packets).contains(c.page)) << c.program;
    }

    // Page 204 of the first service: its header and rows arrive.
    const auto packets = all_of<Item::Packet>(ts_items(ts, {}, odd_chunks(13)));
    EXPECT_TRUE(header_pages(packets).contains(0x204));
    EXPECT_TRUE(includes(rows_of_page(packets, 0x204), rows_from(1, 23)));
}

TEST(Recordings, AnnouncedTeletextThatNeverComes)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test018-it.ts");
    const Bytes ts = recording("ts/tsduck-test018-it.ts");
    const auto items = ts_items(ts);
    EXPECT_TRUE(all_of<Item::Packet>(items).empty());
    // Its association table lists 20 programs: 16 are followed.
    const std::vector<Notice> notices = all_of<Notice>(items);
    // Both notices are checked one by one below, so a third kind of report must fail here first.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].code, NoticeCode::TooMany);
    // The notice's first data value tells which limit was passed.
    EXPECT_EQ(notices[0].data[0], static_cast<std::uint16_t>(Limit::Programs));
    // This one comes at the end of the input, with its offset at the stream's length. It is given
    // although a service was chosen, because no packet of it arrived.
    EXPECT_EQ(describe(Item { notices[1] }), describe(notice(NoticeCode::NoTeletextService, 0, ts.size())));
    EXPECT_EQ(all_of<Item::Service>(items), (std::vector { Item::Service { .program_number = 1, .pid = 0x653 } }));
    EXPECT_EQ(describe(ts_items(ts, {}, odd_chunks(14))), describe(items));
}

TEST(Recordings, DamagedSubtitleStreamIsReadToTheEnd)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test143-subs-crash.ts");
    // Bit errors everywhere: every copy of its program map fails the CRC.
    const Bytes ts = recording("ts/tsduck-test143-subs-crash.ts");
    const auto items = ts_items(ts);
    EXPECT_TRUE(all_of<Item::Packet>(items).empty());
    EXPECT_TRUE(all_of<Item::Service>(items).empty());
    std::map<NoticeCode, int> counts;
    // Indexing the map makes a missing code count as 0, so the checks below fail plainly when a
    // notice is absent.
    for (const Notice& n : all_of<Notice>(items))
        ++counts[n.code];
    EXPECT_EQ(counts[NoticeCode::SectionChecksum], 10);
    EXPECT_EQ(counts[NoticeCode::NoTeletextService], 1);
    // A lower bound is enough here; the exact sequence is compared between the two chunkings.
    EXPECT_GT(counts[NoticeCode::TransportError], 10);
    EXPECT_EQ(describe(ts_items(ts, {}, odd_chunks(15))), describe(items));

    // Told its PID, the subtitles are read.
    const auto told = ts_items(ts, options(0x3E));
    // With the PID given, the packets come out though the tables stay unreadable.
    EXPECT_EQ(all_of<Item::Packet>(told).size(), 148u);
    EXPECT_EQ(describe(ts_items(ts, options(0x3E), odd_chunks(16))), describe(told));
}

TEST(Recordings, StreamWithoutTablesNeedsItsPid)
{
    SKIP_WITHOUT_TESTDATA("ts/vbit2-qtm-examples-30s-nopmt.ts");
    const Bytes ts = recording("ts/vbit2-qtm-examples-30s-nopmt.ts");
    // The last transport packet is cut after 32 bytes; the expected notices give that count and
    // the place where the cut packet starts.
    ASSERT_EQ(ts.size() % 188, 32u);
    const std::uint64_t whole = ts.size() - 32;
    // No program tables: no service is ever chosen.
    EXPECT_EQ(describe(ts_items(ts, {}, odd_chunks(17))),
              describe(std::vector { notice(NoticeCode::TrailingBytes, 32, whole),
                                     notice(NoticeCode::NoTeletextService, 0, ts.size()) }));

    // Once told the PID the reader looks for no service, so just the cut packet is reported.
    const auto items = ts_items(ts, options(0x20));
    EXPECT_EQ(describe(without_packets(items)), describe(std::vector { notice(NoticeCode::TrailingBytes, 32, whole) }));
    const auto packets = all_of<Item::Packet>(items);
    EXPECT_EQ(packets.size(), 24'192u);
    EXPECT_TRUE(std::ranges::all_of(packets, [](const auto& p) { return p.meta.time_us.has_value(); }));
    // The pages of the page files it was made from, and time-filling headers.
    const std::set<std::uint16_t> expected { 0x115, 0x116, 0x120, 0x121, 0x128, 0x129, 0x132, 0x145, 0x150,
                                             0x151, 0x152, 0x153, 0x154, 0x199, 0x1FF, 0x210, 0x211, 0x212,
                                             0x213, 0x220, 0x2A0, 0x2B0, 0x2B1, 0x2B2, 0x2B3, 0x2FF };
    // The sets must be equal, so a page number made up by a misread header would fail too.
    EXPECT_EQ(header_pages(packets), expected);
    EXPECT_EQ(all_of<Item::Packet>(ts_items(ts, options(0x20), odd_chunks(18))), packets);
}

// Recordings with bytes changed at random, in random places: the readers
// report what they meet and read on, the same in any chunking.
TEST(Recordings, DamagedAtRandomTheReadersReadOn)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test012-arte-fr.ts", "pes/tsduck-test012-arte-fr.pes");
    const Bytes ts = recording("ts/tsduck-test012-arte-fr.ts");
    const Bytes pes = recording("pes/tsduck-test012-arte-fr.pes");
    for (unsigned seed = 1; seed <= 4; ++seed) {
        // One generator serves both recordings of a seed, so a change in the number of draws for
        // the first also changes the damage to the second.
        std::mt19937 random(seed);
        // The bytes are taken by value, which leaves the recording whole for the next seed.
        auto damage = [&](Bytes bytes) {
            // Keeps 120,000 to 120,999 bytes, so the end usually falls inside a packet.
            bytes.resize(120'000 + random() % 1000);
            // About one byte in 300 is overwritten, so many packets stay whole between the damaged
            // ones.
            for (int i = 0; i < 400; ++i)
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
            // A few runs of bytes that look like starts: sync bytes, start codes.
            for (int i = 0; i < 20; ++i) {
                // The six bytes copied start at least nine before the end, so they fit.
                const std::size_t at = random() % (bytes.size() - 8);
                const Bytes look = (i % 2 == 0) ? Bytes { 0x47, 0x40, 0x00, 0x10, 0x00, 0x00 }
                                                : Bytes { 0x00, 0x00, 0x01, 0xBD, 0x00, 0x00 };
                std::ranges::copy(look, bytes.begin() + static_cast<std::ptrdiff_t>(at));
            }
            return bytes;
        };
        const Bytes damaged_ts = damage(ts);
        // Choosing from the damaged tables and being told the PID are both tried.
        for (TsOptions o : { options(), options(0x42C) }) {
            const auto whole = ts_items(damaged_ts, o);
            // Some packets must survive, or the comparison of chunkings would say little.
            EXPECT_FALSE(all_of<Item::Packet>(whole).empty()) << "seed " << seed;
            EXPECT_EQ(describe(ts_items(damaged_ts, o, odd_chunks(seed))), describe(whole)) << "seed " << seed;
        }
        const Bytes damaged_pes = damage(pes);
        PesReader whole_reader({});
        const auto whole = items_of(whole_reader, damaged_pes);
        EXPECT_FALSE(all_of<Item::Packet>(whole).empty()) << "seed " << seed;
        // A second reader, so that nothing left from the whole run can reach the chunked one.
        PesReader chunked_reader({});
        EXPECT_EQ(describe(items_of(chunked_reader, damaged_pes, odd_chunks(seed))), describe(whole)) << "seed " << seed;
    }
}

} // namespace

} // namespace recordings_test
