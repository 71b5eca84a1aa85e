/*
 * Checks the console's bookkeeping: the numbered entries kept in rings, the texts made of packets,
 * the counts with their figures, and the updates handed to a shown panel. Data goes in through
 * calls such as add, log, packets and received, and is read back through channel, log_ring, stats
 * and updates. The core's ring and the channels' rings share one number sequence, which lets an
 * update merge them in order. What updates returns depends on the calls before it, so the order of
 * steps in those cases matters.
 */
#include "brimtal_audio/tests/fragment_builder.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/header.hpp"
#include "core/console.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <limits>

namespace brimtal::console {
namespace console_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

Bytes header_packet(std::uint8_t magazine, std::uint8_t page)
{
    std::array<std::uint8_t, 32> text {};
    // Spaces leave the display part blank, so the texts compared below end in spaces after the
    // page number.
    text.fill(' ');
    const auto packet = brimtal_core::packet::header::encode::header(magazine, page, 0, 0, text);
    return { packet.bytes.begin(), packet.bytes.end() };
}

// Makes one packet holding a frame of the given kind with eight zero bytes. CountsReceivedData
// relies on kind 1 counting as audio and kinds 4 and 5 as cursor packets.
Bytes data_line(std::uint8_t kind)
{
    const auto packet = ::fragment_builder::packet({}, ::fragment_builder::frame(kind, Bytes(8, 0)));
    return { packet.begin(), packet.end() };
}

std::string text_of(Delivery delivery, const Bytes& packet)
{
    // The span has a fixed length, so the packet must hold at least PACKET_BYTES bytes; a shorter
    // one would be read past its end.
    return packet_text(delivery, std::span<const std::uint8_t, PACKET_BYTES>(packet.data(), PACKET_BYTES));
}

TEST(Console, RingsDropTheOldestAndNumbersRise)
{
    Console console;
    for (int i = 0; i < 1001; ++i)
        console.add(5, 0, 10, "line " + std::to_string(i));
    const auto& ring = console.channel(5)->rings[0].entries();
    ASSERT_EQ(ring.size(), 1000u);
    EXPECT_EQ(ring.front().number, 2u) << "numbers start at 1";
    EXPECT_EQ(ring.front().entry.text, "line 1");
    EXPECT_EQ(ring.back().number, 1001u);
    // An entry without a channel goes to the core's ring but takes its number from the same
    // sequence, so it follows 1001 with 1002.
    console.log(std::nullopt, Level::Warning, 11, "core");
    EXPECT_EQ(console.log_ring().entries().back().number, 1002u);
    EXPECT_EQ(console.log_ring().entries().back().entry.level, Level::Warning);
    EXPECT_EQ(console.log_ring().entries().back().entry.tab, 3);
    // An entry for a tab that does not exist must not use up a number: the last one given was
    // 1002, so next() is still 1003.
    console.add(5, 4, 12, "no such tab");
    EXPECT_EQ(console.next(), 1003u);
}

TEST(Console, TextsAreCleanedTo240Bytes)
{
    Console console;
    std::string text = "a\tb";
    // With the tab dropped the text is 2 + 150 * 2 = 302 bytes, well over the limit of 240, which
    // here falls exactly between two characters.
    for (int i = 0; i < 150; ++i)
        text += "\xC3\xA9"; // 2 bytes each
    console.log(1, Level::Error, 0, text);
    const auto& kept = console.channel(1)->rings[3].entries().back().entry.text;
    EXPECT_EQ(kept.substr(0, 2), "ab");
    EXPECT_EQ(kept.size(), 240u) << "2 + 119 characters of 2 bytes";
}

TEST(Console, PacketLines)
{
    // "A1 EA": magazine 4, packet 31.
    const auto audio = data_line(1);
    // The two Hamming 8/4 bytes decode to the nibbles C and F. The low three bits of C give
    // magazine 4; its top bit is the packet number's lowest bit and F the four above it: 1 + 2 *
    // 15 = 31.
    ASSERT_EQ(audio[0], 0xA1);
    ASSERT_EQ(audio[1], 0xEA);
    EXPECT_EQ(text_of(Delivery::Fetched, audio).substr(0, 16), "fetched M4 R31  ");

    const auto header = text_of(Delivery::Pushed, header_packet(1, 0x23));
    EXPECT_EQ(header.substr(0, 24), "pushed M1 R00 page 123  ");
    // The page is printed as two hex digits after the magazine, so values beyond the decimal
    // pages, such as FF, keep their form.
    EXPECT_EQ(text_of(Delivery::Pushed, header_packet(8, 0xFF)).substr(0, 22), "pushed M8 R00 page 8FF");

    auto bad = header_packet(1, 0x23);
    std::size_t uncorrectable = 0;
    // Finds the first byte the table marks as uncorrectable instead of fixing one here. The loop
    // has no bound of its own and relies on the table having such an entry.
    while (brimtal_core::ecc::decodes(brimtal_core::ecc::HAMMING84_TABLE[uncorrectable].status))
        ++uncorrectable;
    bad[0] = static_cast<std::uint8_t>(uncorrectable);
    const auto line = text_of(Delivery::Fetched, bad);
    EXPECT_EQ(line.substr(0, 20), "fetched bad address ");
    // 40 display bytes with the top bit cleared, then each raw byte in hex.
    const std::string display(line.begin() + 21, line.begin() + 61);
    EXPECT_EQ(display.size(), 40u);
    // The words take the positions before 21, the display bytes 21 to 60 and a separator 61. Each
    // of the 40 raw bytes then takes three characters, a space and two hex digits. The first of
    // them is bad[2], as the two address bytes are left out.
    EXPECT_EQ(line.size(), 21 + 40 + 1 + 120u);
    EXPECT_EQ(line.substr(62, 3), " " + fmt::format("{:02X}", bad[2]));
}

TEST(Console, PacketsShowTheLastThousand)
{
    Console console;
    Bytes data;
    for (int i = 0; i < 1001; ++i) {
        // Even packets are page 199 and odd ones page 100, so the front of the ring tells which
        // packet was dropped: with packet 0 gone, packet 1 comes first and reads 100.
        const auto p = header_packet(1, static_cast<std::uint8_t>(i % 2 ? 0x00 : 0x99));
        data.insert(data.end(), p.begin(), p.end());
    }
    data.push_back(0); // a remainder is ignored
    console.packets(3, 5, Delivery::Pushed, data);
    const auto& ring = console.channel(3)->rings[1].entries();
    ASSERT_EQ(ring.size(), 1000u);
    EXPECT_EQ(ring.front().entry.text.substr(0, 22), "pushed M1 R00 page 100")
        << "the first packet is not shown";
    EXPECT_EQ(ring.front().entry.tab, 1);
}

TEST(Console, CountsReceivedData)
{
    Console console;
    // 41 bytes are one short of a packet and count as none; the 84 bytes below are exactly two
    // packets of 42.
    console.received(1, Delivery::Fetched, true, Bytes(41, 0));
    EXPECT_EQ(console.channel(1)->counts.packets, 0u);
    console.received(1, Delivery::Fetched, true, Bytes(84, 0));
    EXPECT_EQ(console.channel(1)->counts.packets, 2u);

    // Four packets in one message: one audio, two cursor and a header that is neither. They add 4
    // * 42 = 168 push bytes and raise the packets from 2 to 6.
    Bytes mix = data_line(1);
    for (const auto& p : { data_line(4), data_line(5), header_packet(2, 0x00) })
        mix.insert(mix.end(), p.begin(), p.end());
    console.received(1, Delivery::Pushed, true, mix);
    const auto& counts = console.channel(1)->counts;
    EXPECT_EQ(counts.packets, 6u);
    EXPECT_EQ(counts.audio_packets, 1u);
    EXPECT_EQ(counts.cursor_packets, 2u);
    EXPECT_EQ(counts.push_messages, 1u);
    EXPECT_EQ(counts.push_bytes, 168u);
    // Ten bytes are too few for a packet, so the packets stay at 6 while the push bytes go from
    // 168 to 178.
    console.received(1, Delivery::Pushed, false, Bytes(10, 0));
    EXPECT_EQ(console.channel(1)->counts.packets, 6u);
    EXPECT_EQ(console.channel(1)->counts.push_bytes, 178u);

    console.fetched(1, 500);
    console.sent(1, 7);
    console.connected(1);
    // The flag separates the two counts: true adds to pages_arrived, false to page_changes.
    console.page(1, true);
    console.page(1, false);
    console.page(1, false);
    const auto& after = console.channel(1)->counts;
    EXPECT_EQ(after.fetch_requests, 1u);
    EXPECT_EQ(after.fetch_bytes, 500u);
    EXPECT_EQ(after.input_events, 1u);
    EXPECT_EQ(after.input_bytes, 7u);
    EXPECT_EQ(after.push_connections, 1u);
    EXPECT_EQ(after.pages_arrived, 1u);
    EXPECT_EQ(after.page_changes, 2u);
    EXPECT_TRUE(console.counts_changed());

    // Plain unsigned addition would wrap round to 4 here; the count has to stay at the largest
    // value instead.
    console.fetched(2, MAX);
    console.fetched(2, 5);
    EXPECT_EQ(console.channel(2)->counts.fetch_bytes, MAX) << "saturates";
}

TEST(Console, Figures)
{
    Counts counts;
    // Row 0 is the sum of the push and fetch bytes, 999 + 1, which also crosses the first comma.
    counts.push_bytes = 999;
    counts.fetch_bytes = 1;
    counts.push_messages = 1000;
    counts.fetch_requests = 1'234'567;
    counts.packets = 999;
    counts.audio_packets = 1000;
    // Rows 4 and 5 derive their bytes as packets times 42. For 1000 packets that is 42,000; for
    // MAX the product would overflow, so it stays at MAX.
    counts.cursor_packets = MAX;
    const auto rows = counts.stats();
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0], (Figure { "Bytes received", "1,000 bytes" }));
    EXPECT_EQ(rows[1], (Figure { "  by push (WebSocket)", "999 bytes in 1,000 messages" }));
    EXPECT_EQ(rows[2], (Figure { "  by fetch (HTTP)", "1 bytes in 1,234,567 requests" }));
    EXPECT_EQ(rows[3], (Figure { "Packets received", "999" }));
    EXPECT_EQ(rows[4], (Figure { "Audio received", "42,000 bytes in 1,000 packets" }));
    EXPECT_EQ(rows[5].value, "18,446,744,073,709,551,615 bytes in 18,446,744,073,709,551,615 packets");
    EXPECT_EQ(rows[10], (Figure { "Push connections", "0" }));
    EXPECT_EQ(grouped(0), "0");
    EXPECT_EQ(grouped(100), "100");
    EXPECT_EQ(grouped(1000), "1,000");
    EXPECT_EQ(grouped(1'234'567), "1,234,567");
}

TEST(Console, ExchangeText)
{
    // The last argument is divided by 1000 and rounded down: 2500 shows as 2 ms and 999 as 0 ms.
    EXPECT_EQ(exchange_text("GET", "a", 200, 1234, 2500), "GET a 200 1234 bytes 2 ms");
    EXPECT_EQ(exchange_text("POST", "https://x/y", 404, 0, 999), "POST https://x/y 404 0 bytes 0 ms");
}

TEST(Console, UpdatesSendOnlyWhatIsNew)
{
    Console console;
    // Added while the panel is hidden: nothing is sent yet, but the entry is kept and arrives with
    // the first update once the panel is shown.
    console.add(5, 0, 1, "five");
    EXPECT_TRUE(console.updates(5).empty()) << "not shown";
    console.set_shown(true);
    EXPECT_TRUE(console.updates(std::nullopt).empty());

    const auto first = console.updates(5);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].reset);
    EXPECT_EQ(first[0].entries.size(), 1u);
    EXPECT_TRUE(first[0].figures);
    EXPECT_TRUE(console.updates(5).empty()) << "nothing new";

    // A core entry reaches the update of whichever channel is shown. No count has changed since
    // the last update, so it comes without figures.
    console.log(std::nullopt, Level::Information, 2, "core line");
    const auto next = console.updates(5);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_FALSE(next[0].reset);
    EXPECT_FALSE(next[0].figures);
    ASSERT_EQ(next[0].entries.size(), 1u);
    EXPECT_EQ(next[0].entries[0].entry.text, "core line");

    // Changed counts alone are enough for an update, which then carries figures and no entries.
    console.fetched(5, 10);
    const auto counted = console.updates(5);
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_TRUE(counted[0].entries.empty());
    EXPECT_TRUE(counted[0].figures);

    // Channel 7 after channel 5: a reset with all of 7's entries and the core's.
    console.add(7, 2, 3, "seven");
    const auto seven = console.updates(7);
    ASSERT_EQ(seven.size(), 1u);
    EXPECT_TRUE(seven[0].reset);
    EXPECT_EQ(seven[0].entries.size(), 2u);
    // "core line" has number 2 and "seven" number 3, although they come from different rings.
    EXPECT_EQ(seven[0].entries[0].entry.text, "core line") << "in number order";
    EXPECT_TRUE(seven[0].figures);
    EXPECT_TRUE(console.updates(7).empty());
    // A channel with nothing: one reset without entries, zero figures.
    const auto empty = console.updates(9);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].reset);
    EXPECT_EQ(empty[0].entries.size(), 1u) << "the core's own line";
    EXPECT_EQ((*empty[0].figures)[3].value, "0");
}

TEST(Console, BatchesOf200)
{
    Console console;
    console.set_shown(true);
    (void)console.updates(5);
    // The changed count makes figures due together with the entries, so the test can see which
    // batch carries them: only the last, after 200 + 200 + 50 entries.
    console.fetched(5, 1);
    for (int i = 0; i < 450; ++i)
        console.add(5, 1, 0, "p");
    const auto batches = console.updates(5);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].entries.size(), 200u);
    EXPECT_EQ(batches[1].entries.size(), 200u);
    EXPECT_EQ(batches[2].entries.size(), 50u);
    EXPECT_FALSE(batches[0].figures);
    EXPECT_FALSE(batches[1].figures);
    EXPECT_TRUE(batches[2].figures);
    // The pair is the channel and the number of the last entry sent. These 450 entries are the
    // console's first, so that number is 450.
    EXPECT_EQ(console.sent_upto(), (std::optional<SentUpto> { { 5, 450 } }));

    // Reopening the panel starts over.
    console.set_shown(false);
    console.set_shown(true);
    const auto again = console.updates(5);
    // All 450 entries go out again in three batches. Only the first is a reset; the others
    // continue it.
    ASSERT_EQ(again.size(), 3u);
    EXPECT_TRUE(again[0].reset);
    EXPECT_FALSE(again[1].reset);

    console.forget(5);
    // A forgotten channel is answered with a null pointer, so channel() may be dereferenced only
    // for a channel known to have data.
    EXPECT_EQ(console.channel(5), nullptr);
    EXPECT_TRUE(console.entries_changed());
}

} // namespace

} // namespace console_test
} // namespace brimtal::console
