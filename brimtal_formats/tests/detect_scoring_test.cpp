#include "brimtal_formats/detect/scoring.hpp"

#include "brimtal_core/bit_order.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "encoded_stream.hpp"
#include "reading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string_view>

namespace brimtal_formats::detect::scoring {

// Printed by GoogleTest through the Found alternative's operator<<.
std::ostream& operator<<(std::ostream& out, const Found& found)
{
    return out << "Found(format " << int(found.format) << ", variant " << int(found.variant) << ", skip "
               << found.skip << ")";
}
std::ostream& operator<<(std::ostream& out, const NeedMore&) { return out << "NeedMore"; }
std::ostream& operator<<(std::ostream& out, const Unknown&) { return out << "Unknown"; }

} // namespace brimtal_formats::detect::scoring

namespace detect_scoring_test {

namespace {

using brimtal_formats::detect::Format;
using namespace brimtal_formats::detect::scoring;
using brimtal_formats::testing::read_file;
using brimtal_formats::testing::testdata;
using brimtal_formats::testing::join;
using brimtal_formats::testing::text;
using Bytes = std::vector<std::uint8_t>;

Bytes first_bytes(const Bytes& bytes, std::size_t count) { return { bytes.begin(), bytes.begin() + long(std::min(count, bytes.size())) }; }

Detection found(Format format, std::uint8_t variant, std::size_t skip)
{
    return Found { .format = format, .variant = variant, .skip = skip };
}

const Bytes BOM { 0xEF, 0xBB, 0xBF };

// Bare packets of a stream of pages, enough for every case below.
std::vector<Bytes> stream_packets() { return brimtal_formats::testing::encoded_packets(400); }

Bytes bare_stream(std::size_t bytes)
{
    Bytes all;
    for (const Bytes& packet : stream_packets()) {
        all.insert(all.end(), packet.begin(), packet.end());
        if (all.size() >= bytes)
            break;
    }
    all.resize(bytes);
    return all;
}

void put_u32(Bytes& out, std::uint32_t value, bool big_endian)
{
    for (int i = 0; i < 4; ++i) {
        int shift = big_endian ? 24 - 8 * i : 8 * i;
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

Bytes sliced_record(std::uint32_t service, std::span<const std::uint8_t> packet, bool big_endian)
{
    Bytes record;
    put_u32(record, service, big_endian);
    put_u32(record, 0, big_endian);  // field
    put_u32(record, 21, big_endian); // line
    put_u32(record, 0, big_endian);
    record.insert(record.end(), packet.begin(), packet.end());
    record.resize(64);
    return record;
}

Bytes sliced_stream(std::size_t records, bool big_endian)
{
    Bytes all;
    auto packets = stream_packets();
    for (std::size_t i = 0; i < records; ++i) {
        Bytes record = sliced_record(1, packets[i], big_endian);
        all.insert(all.end(), record.begin(), record.end());
    }
    return all;
}

Bytes ts_stream(std::size_t packets, std::size_t size)
{
    Bytes all;
    for (std::size_t i = 0; i < packets; ++i) {
        Bytes packet(size, 0xFF);
        packet[size == 192 ? 4 : 0] = 0x47;
        all.insert(all.end(), packet.begin(), packet.end());
    }
    return all;
}

struct Case {
    const char* name;
    Bytes bytes;
    EndOfInput end;
    Detection expected;
};

TEST(Detect, SmallInputs)
{
    std::vector<Case> cases {
        { "empty at end", {}, EndOfInput::Yes, Unknown {} },
        { "empty", {}, EndOfInput::No, NeedMore {} },
        { "PN line without line feed", text("PN,10000"), EndOfInput::No, NeedMore {} },
        { "PN line without line feed at end", text("PN,10000"), EndOfInput::Yes, found(Format::Tti, 0, 0) },
        { "PN line with line feed", text("PN,10000\n"), EndOfInput::No, found(Format::Tti, 0, 0) },
        { "byte-order mark and DE line", join(BOM, text("DE,News\r\n")), EndOfInput::No, found(Format::Tti, 0, 3) },
        { "byte-order mark, DE line at end", join(BOM, text("DE,News")), EndOfInput::Yes, found(Format::Tti, 0, 3) },
        { "blank lines before PN", text("\r\n\n \t\n\fPN,100\n"), EndOfInput::No, found(Format::Tti, 0, 0) },
        { "lower-case command", text("pn,100\n"), EndOfInput::Yes, Unknown {} },
        { "lower-case command, more to come", text("pn,100\n"), EndOfInput::No, NeedMore {} },
        { "one letter and comma", text("P,100\n"), EndOfInput::Yes, Unknown {} },
        { "two bytes then line feed", text("\nPN"), EndOfInput::No, NeedMore {} },
        { "PES start code", { 0x00, 0x00, 0x01, 0xBD }, EndOfInput::No, found(Format::Pes, 0, 0) },
        { "PES start code, other stream", { 0x00, 0x00, 0x01, 0xBE }, EndOfInput::No, NeedMore {} },
        { "PES start code after a mark", join(BOM, Bytes { 0x00, 0x00, 0x01, 0xBD }), EndOfInput::No, NeedMore {} },
        { "three bytes", { 0x00, 0x00, 0x01 }, EndOfInput::No, NeedMore {} },
        { "T42 below 13,500 bytes", bare_stream(DETECTION_BYTES - 1), EndOfInput::No, NeedMore {} },
        { "T42 of 13,500 bytes", bare_stream(DETECTION_BYTES), EndOfInput::No, found(Format::T42, 0, 0) },
        { "sliced below 13,500 bytes", sliced_stream(210, false), EndOfInput::No, NeedMore {} },
        { "sliced of 13,504 bytes", sliced_stream(211, false), EndOfInput::No, found(Format::Sliced, 0, 0) },
        { "sliced big-endian at end", sliced_stream(20, true), EndOfInput::Yes, found(Format::Sliced, 1, 0) },
        { "transport stream below 13,500 bytes", ts_stream(71, 188), EndOfInput::No, NeedMore {} },
        { "transport stream of 13,536 bytes", ts_stream(72, 188), EndOfInput::No, found(Format::Ts, 0, 0) },
        { "192-byte packets", ts_stream(8, 192), EndOfInput::Yes, found(Format::Ts, 1, 0) },
        { "204-byte packets", ts_stream(8, 204), EndOfInput::Yes, found(Format::Ts, 2, 0) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(detect(c.bytes, c.end), c.expected) << c.name;
}

// At end of input a short input is a transport stream only when a whole
// packet is followed by a second sync byte, or when it is exactly one packet.
TEST(Detect, ShortTransportStreamsNeedAWholePacket)
{
    Bytes note = text("Dear Grace,\nthe meeting is moved to Thursday.\n");
    EXPECT_EQ(detect(note, EndOfInput::Yes), Detection { Unknown {} });

    // Shorter than a packet after its G, in bytes that score nothing as T42.
    Bytes letter = join(text("a Great"), Bytes(140, 'a'), text("\n"));
    EXPECT_EQ(detect(letter, EndOfInput::Yes), Detection { Unknown {} });
    // Longer, with no sync byte 188 bytes after the G.
    Bytes longer = join(text("a Great"), Bytes(300, 'a'), text("\n"));
    EXPECT_EQ(detect(longer, EndOfInput::Yes), Detection { Unknown {} });

    Bytes one_packet = ts_stream(1, 188);
    EXPECT_EQ(detect(one_packet, EndOfInput::Yes), found(Format::Ts, 0, 0));
    Bytes one_192 = ts_stream(1, 192);
    EXPECT_EQ(detect(one_192, EndOfInput::Yes), found(Format::Ts, 1, 0));

    // One packet and the sync byte of the next one.
    Bytes packet_and_a_half = ts_stream(2, 188);
    packet_and_a_half.resize(188 + 90);
    EXPECT_EQ(detect(packet_and_a_half, EndOfInput::Yes), found(Format::Ts, 0, 0));
    // Cut just before that sync byte: not a stream.
    Bytes cut = first_bytes(packet_and_a_half, 188);
    cut.push_back(0x00);
    EXPECT_EQ(detect(cut, EndOfInput::Yes), Detection { Unknown {} });

    // A sync byte where a later one is due contradicts the candidate.
    Bytes contradicted = ts_stream(3, 188);
    contradicted[2 * 188] = 0x00;
    EXPECT_EQ(detect(contradicted, EndOfInput::Yes), Detection { Unknown {} });
}

// Short texts hold decodable address bytes by chance ("De" of "Dear" is
// one); a short T42 input needs clean addresses in two records of three and
// at least two records, or to be exactly one record.
TEST(Detect, ShortTextsAreNotT42)
{
    for (std::string_view note : {
             "Dear Grace,\nthe meeting is moved to Thursday at ten.\nRegards\n",
             "Groceries: eggs, milk, bread, cheese, tomatoes, apples, tea\n",
             "# config\nlog-level = debug\ncache-dir = /tmp/cache\nretries = 3\n",
             "Good morning. Goodbye. Good evening. Good grief. God save the queen.\n",
         }) {
        EXPECT_EQ(detect(text(note), EndOfInput::Yes), Detection { Unknown {} }) << note;
    }

    Bytes stream = bare_stream(42 * 3);
    EXPECT_EQ(detect(first_bytes(stream, 42), EndOfInput::Yes), found(Format::T42, 0, 0));
    EXPECT_EQ(detect(first_bytes(stream, 84), EndOfInput::Yes), found(Format::T42, 0, 0));
    EXPECT_EQ(detect(join(Bytes(5, 0xA5), stream), EndOfInput::Yes), found(Format::T42, 0, 5));
    // One record and a partial one: too little to tell from text.
    EXPECT_EQ(detect(first_bytes(stream, 60), EndOfInput::Yes), Detection { Unknown {} });

    // Records whose addresses are only correctable: a stream at 13,500
    // bytes, not in a short input.
    Bytes corrected;
    for (std::size_t i = 0; i < DETECTION_BYTES / 42; ++i) {
        Bytes packet(42, 0x20);
        packet[0] = 0x14; // 0x15 with one bit wrong
        packet[1] = 0x02;
        corrected.insert(corrected.end(), packet.begin(), packet.end());
    }
    corrected.resize(DETECTION_BYTES, 0x20);
    EXPECT_EQ(detect(corrected, EndOfInput::No), found(Format::T42, 0, 0));
    EXPECT_EQ(detect(first_bytes(corrected, 42 * 10), EndOfInput::Yes), Detection { Unknown {} });
}

// The first packet of a transport stream on PID 0x42C begins "GD,", which
// reads like a command line; no page-file command begins with G.
TEST(Detect, TransportStreamIsNotTakenForPageText)
{
    Bytes stream = ts_stream(72, 188);
    for (std::size_t at = 0; at < stream.size(); at += 188) {
        stream[at + 1] = 0x44; // payload start, PID 0x42C
        stream[at + 2] = 0x2C;
        stream[at + 3] = 0x0A; // a line feed early on
    }
    EXPECT_EQ(detect(first_bytes(stream, 100), EndOfInput::No), Detection { NeedMore {} });
    EXPECT_EQ(detect(stream, EndOfInput::No), found(Format::Ts, 0, 0));
    EXPECT_EQ(detect(text("GD,x\n"), EndOfInput::Yes), Detection { Unknown {} });
}

TEST(Detect, ZeroBytesAreNoStream)
{
    for (std::size_t size : { std::size_t { 1 }, std::size_t { 100 }, std::size_t { 4'200 }, DETECTION_BYTES }) {
        Bytes zeros(size, 0x00);
        EXPECT_EQ(detect(zeros, EndOfInput::Yes), Detection { Unknown {} }) << size;
    }
    EXPECT_EQ(detect(Bytes(DETECTION_BYTES, 0x00), EndOfInput::No), Detection { Unknown {} });
    EXPECT_EQ(detect(Bytes(DETECTION_BYTES + 500, 0x00), EndOfInput::No), Detection { Unknown {} });
}

TEST(Detect, T42StartOffsetIsTheSkip)
{
    Bytes stream = bare_stream(DETECTION_BYTES);
    for (std::size_t lead : { std::size_t { 5 }, std::size_t { 41 } }) {
        Bytes shifted = join(Bytes(lead, 0xA5), stream);
        EXPECT_EQ(detect(shifted, EndOfInput::No), found(Format::T42, 0, lead)) << lead;
    }
    // 5 bytes into a record: the first 5 bytes are the end of a cut record.
    Bytes cut(stream.begin() + 37, stream.end());
    EXPECT_EQ(detect(cut, EndOfInput::Yes), found(Format::T42, 0, 5));
}

TEST(Detect, EveryFramingOfOneStream)
{
    auto packets = stream_packets();
    Bytes reversed, framed, run_in;
    for (const Bytes& packet : packets) {
        for (std::uint8_t byte : packet)
            reversed.push_back(brimtal_core::bit_order::reverse(byte));
        framed.push_back(0x27);
        framed.insert(framed.end(), packet.begin(), packet.end());
        run_in.insert(run_in.end(), { 0x55, 0x55, 0x27 });
        run_in.insert(run_in.end(), packet.begin(), packet.end());
    }
    EXPECT_EQ(detect(reversed, EndOfInput::No), found(Format::T42, 1, 0));
    EXPECT_EQ(detect(framed, EndOfInput::No), found(Format::T42, 2, 0));
    EXPECT_EQ(detect(run_in, EndOfInput::No), found(Format::T42, 3, 0));
    Bytes late_run_in(run_in.begin() + 45 - 7, run_in.end());
    EXPECT_EQ(detect(late_run_in, EndOfInput::No), found(Format::T42, 3, 7));
}

// Sliced records whose identifiers say nothing still count when the first
// one is teletext; equal scores keep the T42 candidate.
TEST(Detect, SlicedScoringRules)
{
    // Teletext records with error-free addresses between empty slots.
    auto packets = stream_packets();
    Bytes mixed;
    for (std::size_t i = 0; i < 100; ++i) {
        Bytes record = sliced_record(i % 2 == 0 ? 1 : 0, packets[i], false);
        mixed.insert(mixed.end(), record.begin(), record.end());
    }
    EXPECT_EQ(detect(mixed, EndOfInput::Yes), found(Format::Sliced, 0, 0));

    // No clean record: counts only when the first identifier is teletext.
    Bytes corrected_packet(42, 0x00); // 0x00 is a correctable address byte
    Bytes teletext_first, empty_first;
    for (std::size_t i = 0; i < 10; ++i) {
        Bytes record = sliced_record(i == 0 ? 1 : 0, corrected_packet, false);
        teletext_first.insert(teletext_first.end(), record.begin(), record.end());
        record = sliced_record(i == 1 ? 1 : 0, corrected_packet, false);
        empty_first.insert(empty_first.end(), record.begin(), record.end());
    }
    EXPECT_EQ(detect(teletext_first, EndOfInput::Yes), found(Format::Sliced, 0, 0));
    EXPECT_NE(detect(empty_first, EndOfInput::Yes), found(Format::Sliced, 0, 0));
}

TEST(Detect, LongerInputsAreJudgedByTheirFirstBytes)
{
    Bytes stream = join(bare_stream(DETECTION_BYTES), Bytes(50'000, 0xFF));
    EXPECT_EQ(detect(stream, EndOfInput::No), found(Format::T42, 0, 0));
}

TEST(Detect, RandomBytesAreUnknown)
{
    std::mt19937 random(12);
    Bytes noise(DETECTION_BYTES);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random() % 0x47); // no sync byte, no letters
    EXPECT_EQ(detect(noise, EndOfInput::No), Detection { Unknown {} });
}

// Every recording and page file of the test data, by its first 13,500 bytes
// as the launcher passes them.
TEST(Detect, EveryTestDataFile)
{
    SKIP_WITHOUT_TESTDATA("t42", "ts", "pes", "tti");
    namespace fs = std::filesystem;
    struct Expected {
        std::string_view suffix;
        Detection detection;
    };
    const std::vector<Expected> table {
        { "bitreversed.t42", found(Format::T42, 1, 0) },
        { "framed43.bin", found(Format::T42, 2, 0) },
        { "runin45.bin", found(Format::T42, 3, 0) },
        { "template.t42", found(Format::T42, 0, 0) },
        { ".ts", found(Format::Ts, 0, 0) },
        { ".pes", found(Format::Pes, 0, 0) },
        { ".tti", found(Format::Tti, 0, 0) },
    };
    std::size_t files = 0;
    for (const char* folder : { "t42", "ts", "pes", "tti" }) {
        for (const auto& entry : fs::recursive_directory_iterator(testdata(folder))) {
            std::string path = entry.path().string();
            auto row = std::ranges::find_if(table, [&](const Expected& e) { return path.ends_with(e.suffix); });
            if (!entry.is_regular_file() || row == table.end())
                continue;
            Bytes bytes = read_file(path);
            EndOfInput end = bytes.size() <= DETECTION_BYTES ? EndOfInput::Yes : EndOfInput::No;
            EXPECT_EQ(detect(first_bytes(bytes, DETECTION_BYTES), end), row->detection) << path;
            ++files;
        }
    }
    EXPECT_GE(files, 300u);
}

} // namespace

} // namespace detect_scoring_test
