/*
 * Checks the transport stream reader and its CRC-32 against streams built in memory. Helpers turn
 * program tables and PES packets into 188-byte transport packets, which tests join, damage,
 * duplicate or drop before a fresh reader takes the bytes. The reader's output is one ordered list
 * of items: descriptor entries, the chosen service, its subtitle page, teletext packets and
 * notices, and tests compare either the whole list or the items of one type. Tables go into a
 * stream ahead of the teletext data, because without a PID option the reader learns from them
 * which PID to follow.
 */
#include "brimtal_formats/transport/crc32.hpp"
#include "brimtal_formats/transport/reader.hpp"

#include "mpeg.hpp"
#include "reading.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace transport_test {

namespace {

using brimtal_formats::detect::TsVariant;
using brimtal_formats::item::Item;
using brimtal_formats::item::Limit;
using brimtal_formats::item::Notice;
using brimtal_formats::item::NoticeCode;
using brimtal_formats::transport::reader::TsOptions;
using brimtal_formats::transport::reader::TsReader;
using namespace brimtal_formats::testing;
using namespace brimtal_formats::testing::mpeg;
namespace crc32 = brimtal_formats::transport::crc32;

constexpr std::uint16_t PMT_PID = 0x100;
constexpr std::uint16_t TELETEXT_PID = 0x42C;

// An empty pid and service leave the choice of stream to the reader; source_tag comes back in the
// meta of the packets it gives.
TsOptions options(TsVariant variant, std::optional<std::uint16_t> pid = std::nullopt,
                  std::optional<std::uint16_t> service = std::nullopt, std::uint16_t source_tag = 0)
{
    TsOptions o;
    o.variant = variant;
    o.pid = pid;
    o.service = service;
    o.source_tag = source_tag;
    return o;
}

// Makes a new reader on each call, so runs within one test share no state and their results can be
// compared. The chunk sizes set how the input is cut when fed; the default of SIZE_MAX is larger
// than any input here.
std::vector<Item> items_of(TsOptions options, const Bytes& input, std::vector<std::size_t> chunks = { SIZE_MAX })
{
    TsReader reader(options);
    return collect(reader, input, std::move(chunks));
}


// Keeps the codes in the order of the items and drops line, data, count and offset, for tests that
// care just about which notices came.
std::vector<NoticeCode> codes_of(const std::vector<Item>& items)
{
    std::vector<NoticeCode> codes;
    for (const Notice& n : all_of<Notice>(items))
        codes.push_back(n.code);
    return codes;
}

// The notice expected for a fault in one packet's header: the PID goes in data[0], and offset is
// where that packet begins in the input.
Notice pid_notice(NoticeCode code, std::uint16_t pid, std::uint64_t offset)
{
    return Notice { .line = std::nullopt, .code = code, .data = { pid, 0, 0 }, .count = 0, .offset = offset };
}

EsEntry teletext_stream(std::uint16_t pid, std::vector<TeletextEntrySpec> entries = { { "fra", 1, 1, 0x00 } })
{
    return { 0x06, pid, teletext_descriptor(entries) };
}

// PAT, PMT and then PES packets with the given units on the teletext PID.
struct Stream {
    // One packetizer per PID, kept as long as the stream, because continuity counters run
    // separately on each PID and have to carry on from one call to the next.
    Packetizer pat_out { 0 };
    Packetizer pmt_out { PMT_PID };
    Packetizer teletext_out { TELETEXT_PID };
    std::vector<Bytes> packets;

    // Announces a single program, number 1, whose map is on PMT_PID. Small tables take one
    // transport packet each, so teletext then starts at byte 376.
    void tables(const std::vector<EsEntry>& streams)
    {
        append_packets(pat_out.packets(pat({ { 1, PMT_PID } }), true));
        append_packets(pmt_out.packets(pmt(1, streams), true));
    }
    // The flag is false here and true for the tables, since PES packets and sections are laid into
    // transport packets differently. Without a pts the PES packet carries no time.
    void pes(const Bytes& units, std::optional<std::uint64_t> pts = std::nullopt)
    {
        append_packets(teletext_out.packets(pes_packet(units, pts), false));
    }
    void append_packets(const std::vector<Bytes>& more) { packets.insert(packets.end(), more.begin(), more.end()); }
    [[nodiscard]] Bytes bytes() const { return join_packets(packets); }
};

TEST(Crc32Mpeg2, CheckValueAndSectionRoundTrip)
{
    constexpr std::string_view CHECK = "123456789";
    // 0x0376E6E7 is the published check value of CRC-32/MPEG-2 for these nine digits.
    EXPECT_EQ(crc32::of(std::span(reinterpret_cast<const std::uint8_t*>(CHECK.data()), CHECK.size())),
              0x0376E6E7u);
    Bytes s = pat({ { 1, 0x100 } });
    EXPECT_TRUE(crc32::section_sound(s));
    // Flips one bit at a time over the whole section, its stored CRC included; bit 13, for
    // example, is mask 0x20 in byte 1. A CRC detects any single flipped bit, so no position may
    // pass.
    for (std::size_t bit = 0; bit < s.size() * 8; ++bit) {
        Bytes damaged = s;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
        EXPECT_FALSE(crc32::section_sound(damaged)) << "bit " << bit;
    }
}

TEST(TsReader, FollowsTablesToTheTeletextServiceInOrder)
{
    Stream s;
    // The first stream has no descriptors and must yield no item, which leaves three entries, the
    // service, the subtitle page and one packet: six items.
    s.tables({ { 0x02, 0x101, {} },
               teletext_stream(TELETEXT_PID, { { "fra", 1, 1, 0x00 }, { "fra", 2, 0, 0x88 }, { "deu", 5, 3, 0x01 } }) });
    s.pes(data_unit(sample_packet(5)), 90'000);
    const auto items = items_of(options(TsVariant::Search, std::nullopt, std::nullopt, 4), s.bytes());

    ASSERT_EQ(items.size(), 6u);
    auto first = std::get<Item::TeletextEntry>(items[0].value);
    EXPECT_EQ(first, (Item::TeletextEntry { .type_class = 0, .teletext_type = 1, .language = { 'f', 'r', 'a' },
                                            .magazine = 1, .page = 0x00, .descriptor_tag = 0x56,
                                            .program_number = 1, .pid = TELETEXT_PID }));
    EXPECT_EQ(std::get<Item::TeletextEntry>(items[1].value).magazine, 8); // magazine 0 means 8
    // type_class is the descriptor's teletext type less one: types 1, 2 and 5 of the three entries
    // come out as 0, 1 and 4.
    EXPECT_EQ(std::get<Item::TeletextEntry>(items[1].value).type_class, 1);
    EXPECT_EQ(std::get<Item::TeletextEntry>(items[2].value).type_class, 4);
    EXPECT_EQ(std::get<Item::Service>(items[3].value), (Item::Service { .program_number = 1, .pid = TELETEXT_PID }));
    // The first subtitle entry of the chosen stream.
    EXPECT_EQ(std::get<Item::SubtitlePage>(items[4].value), (Item::SubtitlePage { .magazine = 8, .page = 0x88 }));
    auto packet = std::get<Item::Packet>(items[5].value);
    EXPECT_EQ(packet.packet.bytes, sample_packet(5));
    // PTS counts a 90 kHz clock, so 90'000 ticks are one second, or 1'000'000 microseconds.
    EXPECT_EQ(packet.meta.time_us, 1'000'000u);
    EXPECT_EQ(packet.meta.source_tag, 4);
}

// The same stream in 188, 192 and 204-byte packets, found or told, gives the
// same items; the prefix of the first 192-byte packet is dropped silently.
TEST(TsReader, PacketSizesAndPrefixes)
{
    Stream s;
    s.tables({ teletext_stream(TELETEXT_PID) });
    // 3600 ticks of the 90 kHz clock put the PES packets 40 ms apart, so a wrong time would show
    // in the compared descriptions as well as a wrong payload.
    for (std::uint8_t i = 0; i < 6; ++i)
        s.pes(data_unit(sample_packet(i)), 3600u * i);
    const auto expected = describe(items_of({}, s.bytes()));
    // Guards the comparisons below: if the plain stream gave no packets, or gave notices, equal
    // results would prove little.
    ASSERT_EQ(std::ranges::count_if(expected, [](const std::string& e) { return e.starts_with("packet"); }), 6);
    ASSERT_TRUE(std::ranges::none_of(expected, [](const std::string& e) { return e.starts_with("notice"); }));

    Bytes with_prefix;
    Bytes with_parity;
    // Builds both longer forms from the same packets: 4 bytes before each make 192, and 16 bytes
    // after each make 204.
    for (const Bytes& p : s.packets) {
        append(with_prefix, { 0x12, 0x34, 0x56, 0x78 });
        append(with_prefix, p);
        append(with_parity, p);
        with_parity.resize(with_parity.size() + 16, 0xA5);
    }
    // Sizes that cut the input inside headers and payloads, so the reader has to carry partial
    // packets and its search for the packet size from one feed to the next.
    const std::vector<std::size_t> odd { 1, 187, 13, 401 };
    EXPECT_EQ(describe(items_of(options(TsVariant::Packets192), with_prefix)), expected);
    EXPECT_EQ(describe(items_of(options(TsVariant::Search), with_prefix, odd)), expected);
    EXPECT_EQ(describe(items_of(options(TsVariant::Packets204), with_parity)), expected);
    EXPECT_EQ(describe(items_of(options(TsVariant::Search), with_parity, odd)), expected);
    EXPECT_EQ(describe(items_of(options(TsVariant::Packets188), s.bytes(), odd)), expected);

    // Four bytes of garbage after the third packet are reported, then reading goes on.
    Bytes damaged(with_prefix.begin(), with_prefix.begin() + 3 * 192);
    append(damaged, { 0x00, 0x11, 0x22, 0x33 });
    damaged.insert(damaged.end(), with_prefix.begin() + 3 * 192, with_prefix.end());
    // With the garbage at 576 to 579, the sync byte is looked for at 580, where the displaced
    // prefix begins. The real one is at 584, so 4 bytes are skipped from offset 580 and no
    // teletext packet is lost.
    const auto items = items_of(options(TsVariant::Packets192), damaged);
    EXPECT_EQ(all_of<Item::Packet>(items).size(), 6u);
    // The garbage took the place of the next prefix; the prefix itself is skipped.
    EXPECT_EQ(all_of<Notice>(items),
              (std::vector { brimtal_formats::item::byte_notice(NoticeCode::SkippedBytes, 4, 3 * 192 + 4) }));
}

// Two PES packets of three transport packets each on the teletext PID.
struct TwoPesPackets {
    Stream s;
    // Index in s.packets of the first teletext packet, taken after the tables are added and before
    // any PES packet. The tests add 1 to it to reach the middle packet of the first PES packet.
    std::size_t first_teletext = 0;

    TwoPesPackets()
    {
        s.tables({ teletext_stream(TELETEXT_PID) });
        first_teletext = s.packets.size();
        for (std::uint8_t pes = 0; pes < 2; ++pes) {
            Bytes units;
            // Eight units of 46 bytes and 13 header bytes make 381, more than two payloads of 184,
            // hence three transport packets. The numbers run 0 to 7 and then 10 to 17, so a unit
            // shows which PES packet it came from.
            for (std::uint8_t i = 0; i < 8; ++i)
                append(units, data_unit(sample_packet(static_cast<std::uint8_t>(10 * pes + i))));
            s.pes(units);
        }
    }
};

TEST(TsReader, RepeatedCounterDropsTheDuplicate)
{
    TwoPesPackets t;
    // The index arithmetic below holds only with three transport packets per PES packet.
    ASSERT_EQ(t.s.packets.size(), t.first_teletext + 6);
    const auto clean = describe(items_of({}, t.s.bytes()));
    ASSERT_EQ(std::ranges::count_if(clean, [](const std::string& e) { return e.starts_with("packet"); }), 16);

    auto doubled = t.s.packets;
    // Puts a copy of the middle packet right beside it, same counter and same bytes. Comparing
    // whole descriptions also shows that dropping the repeat raises no notice.
    doubled.insert(doubled.begin() + static_cast<std::ptrdiff_t>(t.first_teletext + 1), doubled[t.first_teletext + 1]);
    EXPECT_EQ(describe(items_of({}, join_packets(doubled))), clean);
}

TEST(TsReader, CounterJumpAbandonsThePesPacket)
{
    TwoPesPackets t;
    auto lost = t.s.packets;
    // The middle of the first PES packet is lost: nothing may be built from
    // the bytes on both sides of the gap, nor from those after it.
    lost.erase(lost.begin() + static_cast<std::ptrdiff_t>(t.first_teletext + 1));
    const auto items = items_of({}, join_packets(lost));
    const auto notices = all_of<Notice>(items);
    ASSERT_EQ(notices.size(), 1u);
    // data holds the counter expected, the counter found and the PID: after packet 0 comes packet
    // 2. The offset is that of the packet after the gap, which has moved into the lost one's
    // place.
    EXPECT_EQ(notices[0], (Notice { .line = std::nullopt, .code = NoticeCode::ContinuityJump,
                                    .data = { 1, 2, TELETEXT_PID }, .count = 0,
                                    .offset = 188 * (t.first_teletext + 1) }));
    const auto packets = all_of<Item::Packet>(items);
    // Three whole units lay in the first transport packet (13 header bytes
    // and 3 × 46); the second PES packet is whole.
    ASSERT_EQ(packets.size(), 3u + 8u);
    // Follows straight after units 0 to 2, so the fourth unit, begun in the first transport packet
    // and cut by the gap, was not given.
    EXPECT_EQ(packets[3].packet.bytes, sample_packet(10));
}

TEST(TsReader, AssociationTableFollowsSixteenPrograms)
{
    std::vector<Program> programs;
    // Program n has its map on PID 0x100 + n and its teletext on 0x200 + n, so the two ranges do
    // not overlap. The seventeenth is one past the limit.
    for (std::uint16_t n = 1; n <= 17; ++n)
        programs.push_back({ n, static_cast<std::uint16_t>(0x100 + n) });
    std::vector<Bytes> packets;
    Packetizer pat_out { 0 };
    for (const Bytes& p : pat_out.packets(pat(programs), true))
        packets.push_back(p);
    // The association table again: still one notice.
    for (const Bytes& p : pat_out.packets(pat(programs), true))
        packets.push_back(p);
    for (std::uint16_t n = 1; n <= 17; ++n) {
        Packetizer out { static_cast<std::uint16_t>(0x100 + n) };
        for (const Bytes& p : out.packets(pmt(n, { teletext_stream(static_cast<std::uint16_t>(0x200 + n)) }), true))
            packets.push_back(p);
    }
    const Bytes input = join_packets(packets);

    // Runs the same input for one requested program and returns the services found. The notice
    // about the limit has to come first, ahead of one about missing teletext, because front() is
    // taken as that notice.
    auto chosen = [&](std::uint16_t service) {
        auto items = items_of(options(TsVariant::Search, std::nullopt, service), input);
        EXPECT_EQ(std::ranges::count(codes_of(items), NoticeCode::TooMany), 1) << service;
        auto too_many = all_of<Notice>(items).front();
        EXPECT_EQ(too_many.data[0], static_cast<std::uint16_t>(Limit::Programs));
        return all_of<Item::Service>(items);
    };
    EXPECT_EQ(chosen(16), (std::vector { Item::Service { .program_number = 16, .pid = 0x210 } }));
    // Program 17 has a sound map in the input, but its entry was past the limit, so the map is not
    // followed and asking for it finds nothing.
    EXPECT_TRUE(chosen(17).empty());
}

TEST(TsReader, SectionChecks)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage; // applied to the program map section
        std::vector<NoticeCode> notices;
    };
    // Where the map is refused or not yet current, the teletext PID stays unknown and
    // NoTeletextService comes at the end. In the length case the low 12 bits of 0xB3 0xFE are
    // 0x3FE, which is 1022.
    const std::vector<Case> cases {
        { "sound", [](Bytes&) {}, {} },
        { "corrupted CRC", [](Bytes& s) { s[s.size() - 1] ^= 0x01; },
          { NoticeCode::SectionChecksum, NoticeCode::NoTeletextService } },
        { "corrupted body", [](Bytes& s) { s[14] ^= 0x40; },
          { NoticeCode::SectionChecksum, NoticeCode::NoTeletextService } },
        { "section_length 1022", [](Bytes& s) { s[1] = 0xB3; s[2] = 0xFE; },
          { NoticeCode::SectionMalformed, NoticeCode::NoTeletextService } },
        { "ES_info past the CRC", [](Bytes& s) {
              // The entry starts at byte 12: one byte of type, two of PID, then two of length,
              // whose low byte is at 4. Three more bytes make the descriptors run into the CRC.
              s[12 + 4] = static_cast<std::uint8_t>(s[12 + 4] + 3); // ES_info_length of the entry
              s.resize(s.size() - 4);
              // The CRC is made anew over the changed bytes and appended highest byte first.
              // Otherwise the checksum would fail and the length check would not be reached.
              const std::uint32_t crc = crc32::of(s);
              for (int shift = 24; shift >= 0; shift -= 8)
                  s.push_back(static_cast<std::uint8_t>(crc >> shift));
          },
          { NoticeCode::SectionMalformed, NoticeCode::NoTeletextService } },
        { "next, not current", [](Bytes& s) {
              // Bit 0 of byte 5 is current_next_indicator. A table marked as next is well formed,
              // so it is passed over without a notice of its own; the CRC is renewed to keep it
              // sound.
              s[5] &= 0xFE;
              s.resize(s.size() - 4);
              const std::uint32_t crc = crc32::of(s);
              for (int shift = 24; shift >= 0; shift -= 8)
                  s.push_back(static_cast<std::uint8_t>(crc >> shift));
          },
          { NoticeCode::NoTeletextService } },
    };
    for (const Case& c : cases) {
        Packetizer pat_out { 0 };
        Packetizer pmt_out { PMT_PID };
        Bytes section = pmt(1, { teletext_stream(TELETEXT_PID) });
        c.damage(section);
        Bytes input = join_packets(pat_out.packets(pat({ { 1, PMT_PID } }), true));
        append(input, join_packets(pmt_out.packets(section, true)));
        // The sound case needs this data: a service announced but without packets would also end
        // in NoTeletextService.
        append(input, join_packets(Packetizer { TELETEXT_PID }.packets(pes_packet(data_unit(sample_packet(1))), false)));
        EXPECT_EQ(codes_of(items_of({}, input)), c.notices) << c.what;
    }
}

TEST(TsReader, SectionsAcrossPacketsAndSeveralInOnePacket)
{
    // A program map of three transport packets' worth of descriptors.
    std::vector<TeletextEntrySpec> many;
    // Fifty entries of five bytes make 250, close to the 255 that a descriptor's one-byte length
    // can hold.
    for (std::uint8_t i = 0; i < 50; ++i)
        many.push_back({ "ita", 2, 1, i });
    std::vector<EsEntry> streams;
    for (std::uint16_t pid = 0x300; pid < 0x303; ++pid)
        streams.push_back(teletext_stream(pid, many));
    const Bytes big = pmt(1, streams);
    // Makes sure the section really runs over at least three transport packets, as one packet
    // carries at most 184 bytes of it.
    ASSERT_GT(big.size(), 2 * 184u);

    // The association table and a second copy of it after it, in one packet
    // (the copy must not disturb anything); then the big map.
    Bytes two = pat({ { 1, PMT_PID } });
    append(two, pat({ { 1, PMT_PID } }));
    Bytes input = join_packets(Packetizer { 0 }.packets(two, true));
    // Shared by both copies of the map, so that the counter on this PID runs on between them.
    Packetizer pmt_out { PMT_PID };
    append(input, join_packets(pmt_out.packets(big, true)));
    // The same version again: not read a second time.
    append(input, join_packets(pmt_out.packets(big, true)));

    for (std::vector<std::size_t> chunks : { std::vector<std::size_t> { SIZE_MAX }, { 7, 100, 333 } }) {
        auto items = items_of({}, input, chunks);
        // Three streams of 50 entries; reading the repeated map again would give 300.
        EXPECT_EQ(all_of<Item::TeletextEntry>(items).size(), 150u);
        EXPECT_EQ(all_of<Item::Service>(items), (std::vector { Item::Service { .program_number = 1, .pid = 0x300 } }));
        EXPECT_EQ(all_of<Item::SubtitlePage>(items), (std::vector { Item::SubtitlePage { .magazine = 1, .page = 0 } }));
        // Nothing came on the PID of the service.
        EXPECT_EQ(codes_of(items), (std::vector { NoticeCode::NoTeletextService }));
    }
}

TEST(TsReader, ServiceOptionChoosesItsProgramEvenWhenAnotherComesFirst)
{
    Packetizer pat_out { 0 };
    Bytes input = join_packets(pat_out.packets(pat({ { 0x0001, 0x100 }, { 0x1234, 0x200 } }), true));
    append(input, join_packets(Packetizer { 0x100 }.packets(pmt(0x0001, { teletext_stream(0x101) }), true)));
    // This stream is announced by a descriptor of tag 0x45, not the 0x56 seen in the first test,
    // and still has to count as a service.
    append(input, join_packets(
                      Packetizer { 0x200 }.packets(pmt(0x1234, { { 0x06, 0x201, { 0x45, 0x04, 0x02, 0x02, 0x00, 0x00 } } }),
                                                   true)));
    Packetizer other { 0x101 };
    append(input, join_packets(other.packets(pes_packet(data_unit(sample_packet(1))), false)));
    Packetizer wanted { 0x201 };
    append(input, join_packets(wanted.packets(pes_packet(data_unit(sample_packet(2))), false)));

    auto items = items_of(options(TsVariant::Search, std::nullopt, 0x1234), input);
    EXPECT_EQ(all_of<Item::Service>(items), (std::vector { Item::Service { .program_number = 0x1234, .pid = 0x201 } }));
    ASSERT_EQ(all_of<Item::Packet>(items).size(), 1u);
    EXPECT_EQ(all_of<Item::Packet>(items)[0].packet.bytes, sample_packet(2));

    // Without the option the first one wins; with the PID option no table is needed.
    EXPECT_EQ(all_of<Item::Service>(items_of({}, input)).at(0).pid, 0x101);
    // The PID option bypasses the choice by tables: packets come from 0x201 although program 1 is
    // listed first, and no Service item is given.
    auto by_pid = items_of(options(TsVariant::Search, 0x201), input);
    EXPECT_TRUE(all_of<Item::Service>(by_pid).empty());
    EXPECT_EQ(all_of<Item::Packet>(by_pid).size(), 1u);
}

TEST(TsReader, StreamWithoutTeletextGivesOnlyNoTeletextService)
{
    Stream s;
    s.tables({ { 0x06, TELETEXT_PID, { 0x59, 0x08, 'f', 'r', 'a', 0x10, 0x00, 0x01, 0x00, 0x01 } } }); // subtitling only
    // Data does arrive on the PID, but since no table announces it as teletext the reader gives
    // neither packets nor further notices. The one notice has count 0 and the end of the input as
    // its offset.
    s.pes(data_unit(sample_packet(1)));
    const Bytes input = s.bytes();
    EXPECT_EQ(describe(items_of({}, input)),
              (std::vector { describe(Item { brimtal_formats::item::byte_notice(NoticeCode::NoTeletextService, 0,
                                                                                 input.size()) }) }));
}

TEST(TsReader, ServiceWhosePacketsNeverComeCountsAsNone)
{
    Stream s;
    s.tables({ teletext_stream(TELETEXT_PID) });
    const Bytes input = s.bytes();
    auto items = items_of({}, input);
    // The service is reported as soon as the map names it, so this item and the closing notice can
    // both appear in one run.
    EXPECT_EQ(all_of<Item::Service>(items).size(), 1u);
    EXPECT_EQ(all_of<Notice>(items),
              (std::vector { brimtal_formats::item::byte_notice(NoticeCode::NoTeletextService, 0, input.size()) }));
}

TEST(TsReader, HeaderNoticesAndTrailingBytes)
{
    Stream s;
    s.tables({ teletext_stream(TELETEXT_PID) });
    // One packet with two faults, both reported at the same offset. The adaptation length of 184
    // plus its own length byte needs 185 bytes, and 184 follow the header.
    Bytes bad_af(188, 0xFF);
    bad_af[0] = 0x47;
    bad_af[1] = 0x80 | (TELETEXT_PID >> 8); // transport_error_indicator
    bad_af[2] = TELETEXT_PID & 0xFF;
    bad_af[3] = 0x30;                       // adaptation field and payload
    bad_af[4] = 184;                        // reaches past the packet
    s.packets.push_back(bad_af);
    // Clears the error bit and both adaptation control bits, leaving a packet that claims neither
    // adaptation field nor payload.
    Bytes no_payload = bad_af;
    no_payload[1] = TELETEXT_PID >> 8;
    no_payload[3] = 0x00;
    s.packets.push_back(no_payload);
    // Byte 3 is still 0x00, yet no NoPayload notice is expected: after the error is reported, the
    // null PID is not looked at further.
    Bytes null_packet = no_payload;
    null_packet[1] = 0x9F; // PID 0x1FFF, with an error: reported, then ignored
    null_packet[2] = 0xFF;
    s.packets.push_back(null_packet);
    s.pes(data_unit(sample_packet(1)));
    Bytes input = s.bytes();
    // Leaves 148 bytes of the only PES packet's transport packet. They are reported as trailing
    // and not read, so the service ends up without data and NoTeletextService follows.
    input.resize(input.size() - 40); // cut in the middle of the last packet

    const std::uint64_t first = 188 * 2;
    EXPECT_EQ(all_of<Notice>(items_of({}, input)),
              (std::vector { pid_notice(NoticeCode::TransportError, TELETEXT_PID, first),
                             pid_notice(NoticeCode::AdaptationTooLong, TELETEXT_PID, first),
                             pid_notice(NoticeCode::NoPayload, TELETEXT_PID, first + 188),
                             pid_notice(NoticeCode::TransportError, 0x1FFF, first + 2 * 188),
                             brimtal_formats::item::byte_notice(NoticeCode::TrailingBytes, 148, first + 3 * 188),
                             brimtal_formats::item::byte_notice(NoticeCode::NoTeletextService, 0, input.size()) }));
}

} // namespace

} // namespace transport_test
