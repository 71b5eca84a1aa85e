// Acquisition of real recordings: the T42 files made by an independent
// inserter from the page editor's example pages, read here directly (the
// stream readers live in brimtal_formats).
#include "acq_fixture.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <variant>
#include <string>
#include <vector>

namespace acq_t42_test {

namespace {

using namespace brimtal_core;
using namespace brimtal_core::testing;
using acq::store::PageState;

const std::string TESTDATA = BRIMTAL_TESTDATA_DIR;

// A file that can't be opened gives an empty vector, not an error, so the tests check that the
// test data is there before they call this.
std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Moves the bits out from the low end and in at the low end of the result, so the first one out
// ends up highest: 0x27 becomes 0xE4.
std::uint8_t reverse_bits(std::uint8_t b)
{
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<std::uint8_t>(r << 1 | (b >> i & 1));
    return r;
}

// Says what surrounds each packet in a file. Bare and BitReversed have nothing in front of it,
// FramingCode has one byte and RunIn has three.
enum class Framing { Bare, BitReversed, FramingCode, RunIn };

// Whole records only; a cut record at the end is left out.
std::vector<packet::Packet> packets_of(const std::string& path, Framing framing)
{
    const auto bytes = read_file(path);
    // The prefix bytes are skipped without a look at their values. A wrong framing for a file
    // therefore gives shifted packets, not an error.
    const std::size_t prefix = framing == Framing::FramingCode ? 1 : framing == Framing::RunIn ? 3 : 0;
    const std::size_t record = prefix + packet::PACKET_BYTES;
    std::vector<packet::Packet> packets;
    for (std::size_t at = 0; at + record <= bytes.size(); at += record) {
        packet::Packet p;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + prefix), packet::PACKET_BYTES, p.bytes.begin());
        if (framing == Framing::BitReversed)
            for (auto& b : p.bytes)
                b = reverse_bits(b);
        packets.push_back(p);
    }
    return packets;
}

// As the decoder process feeds a stream without packet times: 64 µs apart,
// then a tick 200,000 µs after the last one.
void feed(Channel& ch, const std::vector<packet::Packet>& packets)
{
    std::uint64_t time = 0;
    for (const auto& p : packets)
        ch.push(p, time += 64);
    // The packets come at 64, 128, 192 and so on, so after three of them this tick is at 200,192.
    // It lets time pass with no further packet to mark the end of the last page.
    ch.tick(time + 200'000);
}

// Rows 1 to 25 of page block `block` (0 for the first PN line) of a TTI
// file, escapes resolved, parity stripped, 40 columns; rows not given are
// spaces.
std::map<int, std::string> tti_rows(const std::string& path, int block)
{
    std::ifstream in(path, std::ios::binary);
    std::map<int, std::string> rows;
    // Each PN line moves on to the next block, so the first one makes this 0. Lines before it
    // belong to no block and are never taken.
    int current = -1;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("PN,")) ++current;
        if (current != block || !line.starts_with("OL,")) continue;
        // The search starts behind the "OL," so that it finds the comma after the row number: in
        // "OL,12,text" it is at 5, and the two characters from 3 give row 12.
        const auto comma = line.find(',', 3);
        const int r = std::stoi(line.substr(3, comma - 3));
        if (r < 1 || r > 25) continue;
        std::string text;
        // The limit of 40 counts resolved characters, not characters in the file, as an escape
        // pair fills one column.
        for (std::size_t i = comma + 1; i < line.size() && text.size() < 40; ++i) {
            const auto c = static_cast<std::uint8_t>(line[i]);
            // An escape takes the next character with it and lowers that by 0x40, so ESC followed
            // by 'A' gives 0x01. An escape at the very end of a line has no partner and is kept as
            // it is.
            if (c == 0x1B && i + 1 < line.size())
                text.push_back(static_cast<char>((static_cast<std::uint8_t>(line[++i]) - 0x40) & 0x7F));
            else
                text.push_back(static_cast<char>(c & 0x7F));
        }
        text.resize(40, ' ');
        // A row given twice in a block keeps the later text.
        rows[r] = text;
    }
    // Fills in only the rows that are absent, so callers can use at() for 1 to 25. A block that
    // doesn't exist comes back as 25 blank rows.
    for (int r = 1; r <= 25; ++r)
        rows.try_emplace(r, std::string(40, ' '));
    return rows;
}

// Gives names of a fixed shape, such as 2A0/1600, with the slash at index 3 and four sub-code
// digits after it. The test of the stored pages cuts names at these positions.
std::string page_name(unsigned magazine, unsigned page, unsigned subcode)
{
    return printed("%u%02X/%04X", magazine, page, subcode);
}

struct Recording {
    const char* file;
    Framing framing;
    std::vector<std::uint64_t> digests;  // of a 256-slot and a 6-slot store, see SlotsAndEventsAreAsBefore
};

class QteletextmakerStream : public ::testing::TestWithParam<Recording> {};

// Every page whose header the recording carries (time filling aside): its
// name and sub-code, decoded from the headers themselves.
std::set<std::string> pages_sent(const std::vector<packet::Packet>& packets)
{
    // A set, because a recording may send the same page many times.
    std::set<std::string> names;
    for (const auto& p : packets) {
        const auto decoded = packet::decode(p);
        if (!decoded) continue;
        const auto* h = std::get_if<packet::Header>(&*decoded);
        // The page and sub-code may each be missing from a decoded header, and such a header names
        // no page. Page byte 0xFF is the time filling.
        if (h && h->page && h->subcode && *h->page != 0xFF) names.insert(page_name(h->magazine, *h->page, *h->subcode));
    }
    return names;
}

// Checks both directions: each page sent is kept in exactly one of the two stores, and the page
// store holds nothing that wasn't sent.
TEST_P(QteletextmakerStream, EveryPageIsStoredWithItsSubpages)
{
    SKIP_WITHOUT_TESTDATA(std::string("t42/") + GetParam().file);
    const auto packets = packets_of(TESTDATA + "/t42/" + GetParam().file, GetParam().framing);
    Channel ch;
    feed(ch, packets);

    std::set<std::string> stored;
    for (const auto& slot : ch.decoder.pages.slots()) {
        if (slot.state == PageState::Empty) continue;
        stored.insert(page_name(slot.magazine, slot.page_byte, slot.subcode));
        EXPECT_EQ(slot.state, PageState::Complete) << page_name(slot.magazine, slot.page_byte, slot.subcode);
        EXPECT_EQ(slot.parity_error_count, 0u);
    }
    // DRCS pages that carry a page function in 28/3 are collected in the
    // enhancement store instead, by sub-code nibble.
    std::set<std::string> collected;
    // An entry knows only the last hexadecimal digit of the sub-code, so these names are shorter
    // than those of stored pages.
    for (const auto& e : ch.decoder.enhancements.entries())
        if (e.valid) collected.insert(printed("%u%02X/%X", e.magazine, e.page_byte, e.subcode_nibble));

    const auto sent = pages_sent(packets);
    for (const auto& name : sent) {
        // Turns a full name into the form used for entries by dropping the first three sub-code
        // digits: "2B2/0007" becomes "2B2/7".
        const bool in_entry = collected.contains(name.substr(0, 4) + name.substr(7));
        // The two sides differ only when the page is in exactly one place, so a page found in both
        // stores fails as well as one found in neither.
        EXPECT_TRUE(stored.contains(name) != in_entry) << name;
    }
    // Nothing else is stored.
    for (const auto& name : stored)
        EXPECT_TRUE(sent.contains(name)) << name;
}

// The recording with the DRCS pages, in detail.
TEST(QteletextmakerBitReversed, PagesAndDrcsPages)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-bitreversed.t42", "tti/qteletextmaker-examples");
    const auto packets = packets_of(TESTDATA + "/t42/vbit2-qtm-examples-10s-bitreversed.t42", Framing::BitReversed);
    Channel ch;
    feed(ch, packets);

    std::set<std::string> stored;
    for (const auto& slot : ch.decoder.pages.slots())
        if (slot.state != PageState::Empty) stored.insert(page_name(slot.magazine, slot.page_byte, slot.subcode));
    // 2A0 and 2B0 carry no page function: they are pages like any other.
    const std::set<std::string> pages {
        "115/0000", "116/0000", "120/0001", "121/0000", "128/0001", "129/0001", "132/0000", "145/0001",
        "150/0000", "151/0000", "152/0000", "153/0000", "154/0000", "199/0001", "199/0002", "210/0000",
        "211/0000", "212/0000", "213/0000", "220/0001", "2A0/1600", "2B0/0C00",
    };
    EXPECT_EQ(stored, pages);

    std::set<std::string> collected;
    for (const auto& e : ch.decoder.enhancements.entries())
        if (e.valid) collected.insert(printed("%u%02X/%X", e.magazine, e.page_byte, e.subcode_nibble));
    // Sixteen names in all: one for 2B3, seven for 2B1 and eight for 2B2.
    std::set<std::string> drcs {"2B3/0"};
    for (int s = 0; s <= 6; ++s)
        drcs.insert(printed("2B1/%X", s));
    for (int s = 0; s <= 7; ++s)
        drcs.insert(printed("2B2/%X", s));
    EXPECT_EQ(collected, drcs);

    const std::string dir = TESTDATA + "/tti/qteletextmaker-examples/";
    const auto* card_suits = ch.decoder.pages.get(2, 0xA0, 0x1600);
    ASSERT_NE(card_suits, nullptr);
    const auto card_rows = tti_rows(dir + "Level2p5-DRCS/DRCS-CardSuits-Nptus.tti", 0);
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(row_text(*card_suits, static_cast<std::size_t>(r)), card_rows.at(r)) << "2A0 row " << r;

    // An enhancement page's rows are kept in its entry.
    const auto view = ch.decoder.enhancements.get(acq::enhancement::entry_key(2, 0xB2, 7));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->entry->page_function_known);
    // Blocks count from 0, so block 7 is the eighth page in the file, the one sent with sub-code
    // nibble 7.
    const auto parrot_rows = tti_rows(dir + "Level3p5-DRCS/Level3p5DRCS-ParrotMode2-Nptus.tti", 7);
    for (int r = 1; r <= 25; ++r) {
        std::string text(40, ' ');
        // The entry counts its packets from 0, so row 1 is packet 0. A packet that never came
        // leaves the text as spaces, which is also what tti_rows gives for a row not in the file.
        if (const auto bytes = view->packet(static_cast<std::size_t>(r - 1)))
            std::ranges::transform(*bytes, text.begin(), [](std::uint8_t b) { return static_cast<char>(b & 0x7F); });
        EXPECT_EQ(text, parrot_rows.at(r)) << "2B2/7 row " << r;
    }
}

TEST_P(QteletextmakerStream, RowsMatchThePageFiles)
{
    SKIP_WITHOUT_TESTDATA(std::string("t42/") + GetParam().file, "tti/qteletextmaker-examples");
    Channel ch;
    feed(ch, packets_of(TESTDATA + "/t42/" + GetParam().file, GetParam().framing));

    // Ties one block of a page file to the address it was sent under. A file with two subpages
    // appears twice, with blocks 0 and 1 for sub-codes 1 and 2.
    struct Source {
        const char* tti;
        int block;
        std::uint8_t magazine;
        std::uint8_t page;
        std::uint16_t subcode;
    };
    const std::string dir = TESTDATA + "/tti/qteletextmaker-examples/";
    for (const Source s : {
             Source {"Level1p5-KLF.tti", 0, 1, 0x15, 0},
             Source {"Rio.tti", 0, 1, 0x51, 0},
             Source {"SidePanels-PriceChop.tti", 0, 1, 0x32, 0},
             Source {"Objects-FastDogCat.tti", 0, 1, 0x20, 1},
             Source {"Level3p5-CharDesignation.tti", 0, 1, 0x99, 1},
             Source {"Level3p5-CharDesignation.tti", 1, 1, 0x99, 2},
             Source {"Level2p5-DRCS/DRCS-CardSuits-MainPage.tti", 0, 2, 0x20, 1},
         }) {
        const auto* page = ch.decoder.pages.get(s.magazine, s.page, s.subcode);
        ASSERT_NE(page, nullptr) << s.tti;
        const auto rows = tti_rows(dir + s.tti, s.block);
        // Starts at row 1 because tti_rows doesn't give the header row.
        for (int r = 1; r <= 25; ++r)
            EXPECT_EQ(row_text(*page, static_cast<std::size_t>(r)), rows.at(r)) << s.tti << " row " << r;
    }
}

// FNV-1a over every field of every slot and every event's text: a change
// to how pages are received or kept that alters anything shows here.
struct Digest {
    std::uint64_t value = 0xCBF29CE484222325;

    // Mixes in the low bytes of v, lowest first, so the result doesn't depend on the byte order of
    // the machine: 0x0102 with two bytes goes in as 0x02, then 0x01. Anything above that width is
    // left out, so the width has to fit the field.
    void add(std::uint64_t v, std::size_t bytes = 8)
    {
        for (std::size_t i = 0; i < bytes; ++i) {
            value ^= (v >> (8 * i)) & 0xFF;
            value *= 0x100000001B3;
        }
    }
    void add(std::span<const std::uint8_t> bytes)
    {
        for (const auto b : bytes)
            add(b, 1);
    }
    template <class T>
    void add(const std::optional<T>& held, auto each)
    {
        // The flag goes in before the value, so an absent value and a present zero give different
        // digests.
        add(held.has_value(), 1);
        if (held) each(*held);
    }
};

void digest_slot(Digest& d, const acq::store::StoredPage& s)
{
    // The order and widths from here on are part of the expected digests. Moving, adding or
    // resizing one call changes the results even if reception stays the same, and a new slot field
    // is covered only once it is added here.
    d.add(s.magazine, 1);
    d.add(s.page_byte, 1);
    d.add(s.subcode, 2);
    d.add(static_cast<std::uint8_t>(s.state), 1);
    d.add(s.first_reception_us);
    d.add(s.update_us);
    d.add(s.header_count, 4);
    d.add(s.parity_error_count, 4);
    d.add(s.control_bits, 2);
    for (std::size_t r = 0; r < acq::store::STORED_ROWS; ++r) {
        d.add(s.rows[r]);
        d.add(s.correct_parity_masks[r]);
        d.add(s.ever_correct_masks[r]);
    }
    d.add(s.rows_present, 4);
    for (const auto& p : s.packet26)
        for (const auto& t : p)
            d.add(t, [&](const packet::triplets::Triplet& v) { d.add(v.address | v.mode << 8 | v.data << 16, 3); });
    // Each triplet above is packed into three bytes: address 1, mode 2 and data 3 make 0x030201.
    d.add(s.packet26_present, 2);
    d.add(s.editorial_links, [&](const packet::EditorialLinks27& e) {
        for (const auto& link : e.links)
            d.add(link, [&](const packet::PageLink& l) { d.add(l.magazine | l.page << 8 | l.subcode << 16, 4); });
        d.add(e.link_control | e.check_word << 8, 3);
    });
    // All the raw packets go in, whether or not raw27_present marks them.
    for (const auto& raw : s.raw27)
        d.add(raw);
    d.add(s.raw27_present, 1);
    for (const auto& set : s.composition_links)
        d.add(set, [&](const acq::store::CompositionLinkSet& links) {
            for (const auto& link : links)
                d.add(link, [&](const packet::CompositionLink& l) {
                    // From the page on, the fields are widened to 64 bits before the shift, since
                    // shifting an int by 32 or more is undefined and by 24 could reach its sign
                    // bit.
                    d.add(l.function | l.validity << 8 | l.magazine << 16 | std::uint64_t {l.page} << 24
                              | std::uint64_t {l.marker} << 32 | std::uint64_t {l.second_marker} << 40
                              | std::uint64_t {l.subpages} << 48);
                });
        });
    const auto function = [&](const packet::page_data::PageFunction& f) { d.add(f.function | f.coding << 8, 2); };
    for (const auto& e : s.page_enhancement)
        d.add(e, [&](const packet::page_data::PageEnhancement& v) {
            d.add(v.page_function, function);
            // Three presence flags share one byte: designations and display without side panels
            // give 0b101.
            d.add(v.fields.designations.has_value() | v.fields.side_panels.has_value() << 1
                      | v.fields.display.has_value() << 2,
                  1);
            d.add(v.fields.colour_entries, [&](const auto& colours) {
                for (const auto c : colours)
                    d.add(c, 2);
            });
        });
    d.add(s.page_function_28_3, function);
}

// Every slot and event after a recording, in a large store and in one so
// small that pages evict one another, as these recordings have always been
// received.
TEST_P(QteletextmakerStream, SlotsAndEventsAreAsBefore)
{
    SKIP_WITHOUT_TESTDATA(std::string("t42/") + GetParam().file);
    const auto packets = packets_of(TESTDATA + "/t42/" + GetParam().file, GetParam().framing);
    std::vector<std::uint64_t> digests;
    // The large store comes first, so its digest has to be the first of the two listed for each
    // recording.
    for (const std::size_t slots : {ENGINE_SLOTS, std::size_t {6}}) {
        // A new channel for each size, so that neither slots nor events carry over from the run
        // before.
        Channel ch({}, slots);
        feed(ch, packets);
        Digest d;
        for (const auto& slot : ch.decoder.pages.slots())
            digest_slot(d, slot);
        for (const auto& e : ch.events) {
            // Events are digested by their printed text, so a change to the wording of describe
            // alters the digests too.
            const auto text = describe(e);
            d.add(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        }
        digests.push_back(d.value);
    }
    // On failure both computed values are printed in the notation of the table below, the large
    // store first.
    EXPECT_EQ(digests, GetParam().digests) << printed("0x%016llX, 0x%016llX", static_cast<unsigned long long>(digests[0]),
                                                      static_cast<unsigned long long>(digests[1]));
}

// The last two recordings expect equal digests: they differ in the bytes before each packet, and
// those are gone before anything reaches the channel.
INSTANTIATE_TEST_SUITE_P(T42, QteletextmakerStream,
                         ::testing::Values(Recording {"vbit2-qtm-examples-10s-bitreversed.t42", Framing::BitReversed,
                                                     {0x7EF5872D3BA5F311, 0x5038A313D898AF79}},
                                           Recording {"vbit2-qtm-examples-10s-framed43.bin", Framing::FramingCode,
                                                     {0x350F9C9DC3AD0FE2, 0xD6B53C862D10CEF1}},
                                           Recording {"vbit2-qtm-examples-10s-runin45.bin", Framing::RunIn,
                                                     {0x350F9C9DC3AD0FE2, 0xD6B53C862D10CEF1}}));

TEST(VhsTemplate, TheOnePageIsStoredWhole)
{
    SKIP_WITHOUT_TESTDATA("t42/vhs-teletext-template.t42");
    const auto packets = packets_of(TESTDATA + "/t42/vhs-teletext-template.t42", Framing::Bare);
    // The loop below takes its row numbers from positions in the file, so the count must be right
    // before it starts.
    ASSERT_EQ(packets.size(), 26u);
    Channel ch;
    feed(ch, packets);
    // The file holds a single page, whose completion has to be the last thing reported once the
    // final tick has been given.
    EXPECT_EQ(ch.take_events().back(), "PageCompleted 100/3F7F");

    const auto* page = ch.decoder.pages.get(1, 0x00, acq::store::ANY_SUBCODE);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->subcode, 0x3F7F);
    EXPECT_EQ(page->state, PageState::Complete);
    EXPECT_TRUE(page->page_enhancement[0]);
    for (std::size_t i = 2; i < packets.size(); ++i) {  // packets 0 and 28 come first
        // Position 2 is row 1 and position 25 is row 24.
        const auto r = static_cast<std::size_t>(i - 1);
        // The first two bytes of a packet are its address, and the rest is compared with no bits
        // masked off, as a stored row keeps its bytes as received, parity included.
        EXPECT_TRUE(std::ranges::equal(page->rows[r], std::span(packets[i].bytes).subspan(2))) << "row " << r;
    }
}

} // namespace

} // namespace acq_t42_test
