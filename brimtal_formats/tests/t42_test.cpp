/*
 * Checks T42Reader in its four variants on small built inputs, on randomly damaged streams and on
 * recordings. Expected texts are made by the same function that shows the reader's items, so
 * order, offsets and source tag are compared together. Where packets must be judged by their
 * address bytes, a second reader delivers them as values. Checks of sizes and counts come first,
 * so that a comparison can't pass on empty results.
 */
#include "brimtal_formats/t42.hpp"

#include "reading.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

namespace t42_test {

namespace {

using brimtal_core::packet::Packet;
using brimtal_formats::detect::T42Variant;
using brimtal_formats::item::Item;
using brimtal_formats::item::NoticeCode;
using brimtal_formats::t42::T42Options;
using brimtal_formats::t42::T42Reader;
using namespace brimtal_formats::testing;

// Rising bytes make a record read one place too early or late differ from the expected one.
std::vector<std::uint8_t> packet_bytes(std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(42);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Everything but the bytes and the tag keeps its default, so a reader that filled in a line or
// another field would not match. At most 42 bytes fit.
std::string packet_shown(std::span<const std::uint8_t> bytes, std::uint16_t tag = 0)
{
    Item::Packet p {};
    std::ranges::copy(bytes, p.packet.bytes.begin());
    p.meta.source_tag = tag;
    return show(Item { p });
}

// The offset counts from the start of the input, skipped bytes included.
std::string notice_shown(NoticeCode code, std::uint32_t count, std::uint64_t offset)
{
    return show(Item { brimtal_formats::item::byte_notice(code, count, offset) });
}

TEST(T42Reader, StrayByteBeforeRunInRecordIsReportedJustBeforeThePacket)
{
    auto packet = packet_bytes(0x40);
    // The prefix 55 55 27 starts at offset 1. The packet's data run from 0x40 to 0x69 and hold a
    // 0x55 of their own, which must stay data.
    auto input = join(std::vector<std::uint8_t> { 0x00, 0x55, 0x55, 0x27 }, packet);
    T42Reader reader({ .variant = T42Variant::RunIn, .skip_bytes = 0, .source_tag = 7 });
    EXPECT_EQ(read_all(reader, input),
              (std::vector { notice_shown(NoticeCode::SkippedBytes, 1, 0), packet_shown(packet, 7) }));
}

TEST(T42Reader, BareStreamCutsRecordsAndReportsTheRestAtFinish)
{
    // 100 bytes are two records of 42 and a rest of 16, which starts at offset 84.
    std::vector<std::uint8_t> input(100);
    std::iota(input.begin(), input.end(), std::uint8_t { 0 });
    T42Reader reader({});
    auto items = read_all(reader, input);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], packet_shown(std::span(input).subspan(0, 42)));
    EXPECT_EQ(items[1], packet_shown(std::span(input).subspan(42, 42)));
    EXPECT_EQ(items[2], notice_shown(NoticeCode::TrailingBytes, 16, 84));
}

TEST(T42Reader, BitReversedVariantReversesEveryByte)
{
    // 294 bytes hold each byte value at least once: 0 comes back at index 256 after index 0 is
    // overwritten below.
    std::vector<std::uint8_t> input(42 * 7);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<std::uint8_t>(i);
    // A 0 would look the same reversed; 0x01 must become 0x80.
    input[0] = 0x01;
    T42Reader reader({ .variant = T42Variant::BitReversed });
    auto packets = packets_of(reader, input);
    ASSERT_EQ(packets.size(), 7u);
    EXPECT_EQ(packets[0].bytes[0], 0x80);
    for (std::size_t i = 0; i < input.size(); ++i) {
        std::uint8_t stored = input[i];
        std::uint8_t got = packets[i / 42].bytes[i % 42];
        // Bit n of the stored byte must be bit 7 - n of the packet's, checked without a reversal
        // table that could share a mistake with the reader's.
        for (int bit = 0; bit < 8; ++bit)
            ASSERT_EQ((stored >> bit) & 1, (got >> (7 - bit)) & 1) << "byte " << i << " bit " << bit;
    }
}

TEST(T42Reader, FramedRecordMissingAByteTakesTheNextFramingCodeAndSkipsToTheNextOne)
{
    // None of the three data runs holds 0x27, so the framing codes placed below are the sole ones
    // in the input.
    auto a = packet_bytes(0x30), b = packet_bytes(0x60), c = packet_bytes(0x90);
    std::vector<std::uint8_t> short_a(a.begin(), a.end() - 1);
    std::vector<std::uint8_t> code { 0x27 };
    auto input = join(code, short_a, code, b, code, c); // offsets: 0, 1-41, 42, 43-84, 85, 86-127
    T42Reader reader({ .variant = T42Variant::Framed });
    // The first record takes 42 bytes after its code whatever they are, so the code at 42 becomes
    // its last byte. Reading goes on at 43, where b has lost its code; its 42 bytes are skipped up
    // to the code at 85, and c is whole again.
    auto first = join(short_a, code);
    EXPECT_EQ(read_all(reader, input), (std::vector { packet_shown(first), notice_shown(NoticeCode::SkippedBytes, 42, 43),
                                                       packet_shown(c) }));
}

TEST(T42Reader, PendingSkippedRunAndPartialRecordAreReportedAtFinish)
{
    struct Case {
        std::vector<std::uint8_t> input;
        std::vector<std::string> expected;
    };
    // The skipped run is reported before the rest. In 55 55 55 the first byte can't start a
    // record, so it is skipped and the last two may still begin one. In 27 27 27 no byte can start
    // a prefix, so nothing is left over. The last case has its full prefix and one data byte, so
    // all four bytes are a partial record.
    const Case cases[] = {
        { { 0x00, 0x01, 0x55, 0x55 },
          { notice_shown(NoticeCode::SkippedBytes, 2, 0), notice_shown(NoticeCode::TrailingBytes, 2, 2) } },
        { { 0x55, 0x55, 0x55 },
          { notice_shown(NoticeCode::SkippedBytes, 1, 0), notice_shown(NoticeCode::TrailingBytes, 2, 1) } },
        { { 0x27, 0x27, 0x27 }, { notice_shown(NoticeCode::SkippedBytes, 3, 0) } },
        { { 0x55, 0x55, 0x27, 0x00 }, { notice_shown(NoticeCode::TrailingBytes, 4, 0) } },
    };
    for (const Case& c : cases) {
        T42Reader reader({ .variant = T42Variant::RunIn });
        EXPECT_EQ(read_all(reader, c.input), c.expected);
        // One byte at a time, a prefix has to be recognised across feeds, with the same reports.
        T42Reader byte_by_byte({ .variant = T42Variant::RunIn });
        EXPECT_EQ(read_all(byte_by_byte, c.input, { 1 }), c.expected);
    }
}

TEST(T42Reader, RunInResynchronisesWithinAPartialPrefix)
{
    // 55 55 55 27: the first 0x55 cannot start a record because the third
    // prefix byte is 0x55, not 0x27; the record starts one byte later.
    auto packet = packet_bytes(0x10);
    // The data run from 0x10 to 0x39 and so hold a 0x27, which must not be taken for a new prefix.
    auto input = join(std::vector<std::uint8_t> { 0x55, 0x55, 0x55, 0x27 }, packet);
    T42Reader reader({ .variant = T42Variant::RunIn });
    EXPECT_EQ(read_all(reader, input),
              (std::vector { notice_shown(NoticeCode::SkippedBytes, 1, 0), packet_shown(packet) }));
}

TEST(T42Reader, InitialSkipIsDroppedSilentlyButCountsInOffsets)
{
    auto packet = packet_bytes(0x20);
    auto input = join(std::vector<std::uint8_t>(5, 0xEE), packet, std::vector<std::uint8_t>(10, 0x11));
    // Chunks of 3 end the skip inside the second one. The rest starts at 5 + 42 = 47, so the five
    // bytes count in the offset though no notice names them.
    T42Reader reader({ .variant = T42Variant::Bare, .skip_bytes = 5 });
    EXPECT_EQ(read_all(reader, input, { 3 }),
              (std::vector { packet_shown(packet), notice_shown(NoticeCode::TrailingBytes, 10, 47) }));
}

TEST(T42Reader, EmptyInputAndEmptyChunksGiveNothing)
{
    for (auto variant : { T42Variant::Bare, T42Variant::BitReversed, T42Variant::Framed, T42Variant::RunIn }) {
        T42Reader reader({ .variant = variant });
        int items = 0;
        auto count = [&](const Item&) { ++items; };
        // An empty feed must not be taken for the end or for a partial record, and finish has
        // nothing to report.
        reader.feed({}, count);
        reader.feed({}, count);
        reader.finish(count);
        EXPECT_EQ(items, 0);
    }
}

// Records mixed with damage (stray bytes, cut records, false prefixes) read
// the same whatever the chunk sizes.
TEST(T42Reader, ChunkSizesDoNotChangeTheItems)
{
    for (auto variant : { T42Variant::Bare, T42Variant::BitReversed, T42Variant::Framed, T42Variant::RunIn }) {
        // Taking the prefix from the reader's own table lets one loop build records for all four
        // variants.
        const auto& framing = brimtal_formats::t42::framing_of(variant);
        // The seed differs by variant and is printed on failure, so a failing input can be made
        // again.
        std::uint32_t seed = 1234 + static_cast<std::uint32_t>(variant);
        std::mt19937 random(seed);
        std::vector<std::uint8_t> input;
        for (int record = 0; record < 200; ++record) {
            std::vector<std::uint8_t> bytes(framing.prefix.begin(), framing.prefix.begin() + framing.prefix_bytes);
            for (int i = 0; i < 42; ++i)
                bytes.push_back(static_cast<std::uint8_t>(random()));
            // Three of the six outcomes leave the record whole, so about half stay undamaged. Case
            // 0 puts a stray byte in front, case 1 cuts the record, perhaps to nothing, and case 2
            // puts a false prefix in front.
            switch (random() % 6) {
            case 0: bytes.insert(bytes.begin(), static_cast<std::uint8_t>(random())); break;
            case 1: bytes.resize(random() % bytes.size()); break;
            case 2: bytes.insert(bytes.begin(), { 0x55, 0x27 }); break;
            default: break;
            }
            input.insert(input.end(), bytes.begin(), bytes.end());
        }
        T42Reader whole_reader({ .variant = variant, .skip_bytes = 3, .source_tag = 9 });
        auto whole = read_all(whole_reader, input);
        // Makes sure that the damage left enough items to compare.
        ASSERT_GT(whole.size(), 100u);
        // 41, 44 and 46 lie close to the record lengths of 42, 43 and 45 bytes. Each size
        // alternates with one three larger, so the chunk ends move through the records.
        for (std::size_t chunk : { 1u, 2u, 7u, 13u, 41u, 44u, 46u, 500u }) {
            T42Reader chunked({ .variant = variant, .skip_bytes = 3, .source_tag = 9 });
            ASSERT_EQ(read_all(chunked, input, { chunk, chunk + 3 }), whole)
                << "variant " << int(variant) << " chunk " << chunk << " seed " << seed;
        }
    }
}

// Hamming 8/4 code words of the nibbles 0 to 15.
constexpr std::array<std::uint8_t, 16> CODE_WORDS { 0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                                    0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA };

bool is_hamming84_code_word(std::uint8_t byte) { return std::ranges::find(CODE_WORDS, byte) != CODE_WORDS.end(); }

// The index is the value. A byte that is no code word would give 16, so check it first, as
// header_pages does.
int nibble(std::uint8_t code_word)
{
    return static_cast<int>(std::ranges::find(CODE_WORDS, code_word) - CODE_WORDS.begin());
}

// Magazine and page number (0x100 to 0x8FF) of every page header among
// packets with clean address and page bytes.
std::set<int> header_pages(const std::vector<Packet>& packets)
{
    std::set<int> pages;
    for (const Packet& p : packets) {
        const auto& b = p.bytes;
        // All four bytes must be clean before any is decoded, since nibble has no way to refuse
        // one.
        if (!std::ranges::all_of(std::span(b).first(4), is_hamming84_code_word))
            continue;
        // For bytes 49 15 15 8C the nibbles are 2, 0, 0 and 0xA: magazine 2, packet number 0, page
        // 0x2A0. A magazine of 0 stands for 8.
        int magazine = nibble(b[0]) & 0x7;
        int packet_number = (nibble(b[0]) >> 3) | (nibble(b[1]) << 1);
        if (packet_number == 0)
            pages.insert(((magazine == 0 ? 8 : magazine) << 8) | (nibble(b[3]) << 4) | nibble(b[2]));
    }
    return pages;
}

// Two random bytes pass by chance about once in 256 times, so the test tells something when
// thousands of packets are checked together.
bool address_is_clean(const Packet& packet)
{
    return is_hamming84_code_word(packet.bytes[0]) && is_hamming84_code_word(packet.bytes[1]);
}

// The framed and run-in recordings hold the same 8,100 packets; the run-in
// one ends with a partial record.
TEST(T42ReaderRecordings, FramedAndRunInRecordingsYieldTheSamePackets)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-framed43.bin", "t42/vbit2-qtm-examples-10s-runin45.bin");
    auto framed = read_file(testdata("t42/vbit2-qtm-examples-10s-framed43.bin"));
    auto run_in = read_file(testdata("t42/vbit2-qtm-examples-10s-runin45.bin"));
    // 8,100 records of 43 bytes. The other file has 8,100 of 45 bytes and 44 more, one byte short
    // of a further record.
    ASSERT_EQ(framed.size(), 348'300u);
    ASSERT_EQ(run_in.size(), 364'544u);

    T42Reader framed_reader({ .variant = T42Variant::Framed });
    T42Reader run_in_reader({ .variant = T42Variant::RunIn });
    auto from_framed = read_all(framed_reader, framed);
    auto from_run_in = read_all(run_in_reader, run_in);

    ASSERT_EQ(from_framed.size(), 8'100u); // no notice at all
    ASSERT_EQ(from_run_in.size(), 8'101u);
    EXPECT_EQ(from_run_in.back(), notice_shown(NoticeCode::TrailingBytes, 44, 364'500));
    // Without the closing notice both lists hold packets alone and can be compared item by item.
    from_run_in.pop_back();
    EXPECT_EQ(from_framed, from_run_in);

    T42Reader packet_reader({ .variant = T42Variant::Framed });
    auto packets = packets_of(packet_reader, framed);
    EXPECT_TRUE(std::ranges::all_of(packets, address_is_clean));
}

// The bit-reversed recording is of the same service, inserted with more
// pages, so its packets are not the same sequence; what must hold is that
// the reversal gives clean addresses and that its end is reported.
TEST(T42ReaderRecordings, BitReversedRecordingYieldsCleanPacketsAndTrailingBytes)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-bitreversed.t42", "t42/vbit2-qtm-examples-10s-framed43.bin");
    auto reversed = read_file(testdata("t42/vbit2-qtm-examples-10s-bitreversed.t42"));
    // 8,094 records of 42 bytes and a rest of 20, which makes 8,095 items with the notice.
    ASSERT_EQ(reversed.size(), 339'968u);

    T42Reader reader({ .variant = T42Variant::BitReversed });
    auto items = read_all(reader, reversed);
    ASSERT_EQ(items.size(), 8'095u);
    EXPECT_EQ(items.back(), notice_shown(NoticeCode::TrailingBytes, 20, 339'948));

    T42Reader packet_reader({ .variant = T42Variant::BitReversed });
    auto packets = packets_of(packet_reader, reversed);
    EXPECT_TRUE(std::ranges::all_of(packets, address_is_clean));

    // Every page of the framed recording is on air in this one too.
    T42Reader framed_reader({ .variant = T42Variant::Framed });
    auto framed_pages = header_pages(packets_of(framed_reader, read_file(testdata("t42/vbit2-qtm-examples-10s-framed43.bin"))));
    auto reversed_pages = header_pages(packets);
    // An empty set would be included in any other, so the count is checked first.
    EXPECT_EQ(framed_pages.size(), 21u);
    EXPECT_TRUE(std::ranges::includes(reversed_pages, framed_pages));
    EXPECT_TRUE(reversed_pages.contains(0x2A0));
    // The counter-check: read without reversal, not one packet has a clean address, so the clean
    // ones above are due to the reversal.
    T42Reader as_stored({ .variant = T42Variant::Bare });
    EXPECT_TRUE(std::ranges::none_of(packets_of(as_stored, reversed), address_is_clean));
}

TEST(T42ReaderRecordings, EveryRecordingReadsTheSameInOddChunks)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-framed43.bin", "t42/vbit2-qtm-examples-10s-runin45.bin", "t42/vbit2-qtm-examples-10s-bitreversed.t42", "t42/vhs-teletext-template.t42");
    struct Case {
        const char* file;
        T42Variant variant;
    };
    for (auto [file, variant] : { Case { "t42/vbit2-qtm-examples-10s-bitreversed.t42", T42Variant::BitReversed },
                                  Case { "t42/vbit2-qtm-examples-10s-framed43.bin", T42Variant::Framed },
                                  Case { "t42/vbit2-qtm-examples-10s-runin45.bin", T42Variant::RunIn },
                                  Case { "t42/vhs-teletext-template.t42", T42Variant::Bare } }) {
        auto bytes = read_file(testdata(file));
        T42Reader whole_reader({ .variant = variant });
        T42Reader chunked_reader({ .variant = variant });
        auto whole = read_all(whole_reader, bytes);
        // The small chunks split records and prefixes, while 4093 bytes bring many records in one
        // feed.
        EXPECT_EQ(read_all(chunked_reader, bytes, { 1, 7, 13, 44, 4093 }), whole) << file;
    }
}

TEST(T42ReaderRecordings, TemplatePageIsTwentySixCleanPackets)
{
    SKIP_WITHOUT_TESTDATA("t42/vhs-teletext-template.t42");
    auto bytes = read_file(testdata("t42/vhs-teletext-template.t42"));
    T42Reader reader({});
    auto items = read_all(reader, bytes);
    // The count covers notices too, so a partial record after the 26 packets would make it 27.
    ASSERT_EQ(items.size(), 26u);
    T42Reader packet_reader({});
    EXPECT_TRUE(std::ranges::all_of(packets_of(packet_reader, bytes), address_is_clean));
}

} // namespace

} // namespace t42_test
