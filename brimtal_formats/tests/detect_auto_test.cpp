#include "brimtal_core/acq/packet_clock.hpp"
#include "brimtal_formats/detect/automatic.hpp"

#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "acquiring.hpp"
#include "encoded_stream.hpp"
#include "reading.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

namespace detect_auto_test {

namespace {

using brimtal_formats::detect::Format;
using brimtal_formats::detect::automatic::AutoReader;
using brimtal_formats::detect::automatic::Options;
using brimtal_formats::detect::automatic::State;
using brimtal_formats::item::Item;
using brimtal_formats::item::NoticeCode;
using brimtal_formats::testing::read_file;
using brimtal_formats::testing::testdata;
namespace any = brimtal_formats::detect::any;
namespace scoring = brimtal_formats::detect::scoring;
using brimtal_formats::testing::join;
using brimtal_formats::testing::text;
using Bytes = std::vector<std::uint8_t>;

// Every item as text, with everything it carries that tests compare.
struct Describe {
    std::string operator()(const Item::Packet& p) const
    {
        std::string hex;
        for (std::uint8_t b : p.packet.bytes)
            hex += fmt::format("{:02x}", b);
        return fmt::format("packet {} time={} line={} field={} tag={}", hex,
                           p.meta.time_us ? std::int64_t(*p.meta.time_us) : -1, p.meta.line ? int(*p.meta.line) : -1,
                           int(p.meta.field), p.meta.source_tag);
    }
    std::string operator()(const Item::Page& p) const
    {
        const auto& page = *p.page;
        std::string rows;
        for (const auto& row : page.rows)
            rows.append(row.begin(), row.end());
        return fmt::format("page {:x}{:02x}/{} sub-code {:04x} description '{}' rows {:x} {}", page.number.magazine,
                           page.number.page, page.sub_page, page.sub_code, page.description.view(), page.rows_given,
                           std::hash<std::string> {}(rows));
    }
    std::string operator()(const Item::Format& f) const
    {
        return fmt::format("format {} variant {}", int(f.format), f.variant);
    }
    std::string operator()(const Item::TeletextEntry& e) const
    {
        return fmt::format("entry {} {} {}{}{} {} {:02x} {} {} {}", e.type_class, e.teletext_type, e.language[0],
                           e.language[1], e.language[2], e.magazine, e.page, e.descriptor_tag, e.program_number,
                           e.pid);
    }
    std::string operator()(const Item::Service& s) const
    {
        return fmt::format("service {} {}", s.program_number, s.pid);
    }
    std::string operator()(const Item::SubtitlePage& s) const
    {
        return fmt::format("subtitle page {} {:02x}", s.magazine, s.page);
    }
    std::string operator()(const brimtal_formats::item::Notice& n) const
    {
        return fmt::format("notice {} line={} data={},{},{} count={} offset={}",
                           brimtal_formats::item::notice_name(n.code), n.line ? std::int64_t(*n.line) : -1, n.data[0],
                           n.data[1], n.data[2], n.count, n.offset);
    }
    std::string operator()(const Item::Log& l) const { return fmt::format("log {} {}", l.line, l.text); }
};

std::string describe(const Item& item) { return std::visit(Describe {}, item.value); }

struct Collected {
    std::vector<std::string> items;
    std::vector<Item::Packet> packets;

    void operator()(const Item& item)
    {
        items.push_back(describe(item));
        if (const auto* p = std::get_if<Item::Packet>(&item.value))
            packets.push_back(*p);
    }
};

// Feeds the bytes in chunks whose sizes cycle through the list, then
// finishes.
Collected read_with(brimtal_formats::item::Reader& reader, std::span<const std::uint8_t> bytes,
                    std::vector<std::size_t> chunk_sizes = { SIZE_MAX })
{
    Collected got;
    brimtal_formats::testing::feed_in_chunks(reader, bytes, chunk_sizes, got);
    return got;
}

std::string format_item(Format format, std::uint8_t variant)
{
    return describe(Item { Item::Format { .format = format, .variant = variant } });
}

std::string notice_item(NoticeCode code, std::array<std::uint16_t, 3> data = {})
{
    return describe(Item { brimtal_formats::item::Notice {
        .line = std::nullopt, .code = code, .data = data, .count = 0, .offset = 0 } });
}

const Bytes BOM { 0xEF, 0xBB, 0xBF };

Bytes recording(std::string_view name) { return read_file(testdata(std::string(name))); }

Bytes bare_packets(std::size_t count)
{
    Bytes bare;
    for (const Bytes& packet : brimtal_formats::testing::encoded_packets(count))
        bare.insert(bare.end(), packet.begin(), packet.end());
    return bare;
}

TEST(AutoReader, EmptyInputGivesNothing)
{
    AutoReader reader({});
    EXPECT_TRUE(read_with(reader, {}).items.empty());

    AutoReader fed_empty_chunks({});
    Collected got;
    auto sink = [&](const Item& item) { got(item); };
    fed_empty_chunks.feed({}, sink);
    fed_empty_chunks.feed({}, sink);
    fed_empty_chunks.finish(sink);
    EXPECT_TRUE(got.items.empty());
}

TEST(AutoReader, PageLineWaitsForItsLineFeedOrTheEnd)
{
    Bytes line = text("PN,12305");
    AutoReader waiting({});
    Collected got;
    auto sink = [&](const Item& item) { got(item); };
    waiting.feed(line, sink);
    EXPECT_TRUE(got.items.empty());
    EXPECT_EQ(waiting.state(), State::Detecting);
    waiting.finish(sink);
    ASSERT_EQ(got.items.size(), 2u);
    EXPECT_EQ(got.items[0], format_item(Format::Tti, 0));
    EXPECT_TRUE(got.items[1].starts_with("page 123/5 ")) << got.items[1];

    AutoReader with_line_feed({});
    Collected early;
    auto early_sink = [&](const Item& item) { early(item); };
    with_line_feed.feed(text("PN,12305\n"), early_sink);
    EXPECT_EQ(early.items, std::vector { format_item(Format::Tti, 0) });
    EXPECT_EQ(with_line_feed.state(), State::Reading);
}

// The page-file reader never sees the mark: it would be an unknown command.
TEST(AutoReader, ByteOrderMarkIsNotPassedToThePageFileReader)
{
    AutoReader reader({});
    Collected got = read_with(reader, join(BOM, text("DE,Weather\nPN,100\nOL,1,Hello\n")), { 2 });
    ASSERT_EQ(got.items.size(), 2u);
    EXPECT_EQ(got.items[0], format_item(Format::Tti, 0));
    EXPECT_TRUE(got.items[1].starts_with("page 100/0 sub-code 0000 description 'Weather' rows 2 "))
        << got.items[1];
}

TEST(AutoReader, PesStartIsEnoughAfterFourBytes)
{
    AutoReader reader({});
    Collected got;
    auto sink = [&](const Item& item) { got(item); };
    reader.feed(Bytes { 0x00, 0x00, 0x01 }, sink);
    EXPECT_TRUE(got.items.empty());
    reader.feed(Bytes { 0xBD }, sink);
    EXPECT_EQ(got.items, std::vector { format_item(Format::Pes, 0) });
    ASSERT_NE(reader.reader(), nullptr);
    EXPECT_TRUE(std::holds_alternative<brimtal_formats::pes::PesReader>(reader.reader()->reader()));
}

// Packet streams are decided at 13,500 bytes (or at the end), not before.
TEST(AutoReader, PacketStreamsWaitForTheWholeDetectionBuffer)
{
    Bytes t42 = bare_packets(400);
    Bytes sliced;
    for (std::size_t i = 0; i < 300; ++i) {
        Bytes record(64, 0);
        record[0] = 1; // teletext, little-endian
        std::copy_n(t42.begin() + long(i * 42), 42, record.begin() + 16);
        sliced.insert(sliced.end(), record.begin(), record.end());
    }
    Bytes ts;
    for (std::size_t i = 0; i < 80; ++i) { // null packets
        Bytes packet(188, 0xFF);
        packet[0] = 0x47;
        ts.insert(ts.end(), packet.begin(), packet.end());
    }
    struct Case {
        const char* name;
        const Bytes& bytes;
        std::string format;
    };
    for (const Case& c : { Case { "T42", t42, format_item(Format::T42, 0) },
                           Case { "sliced", sliced, format_item(Format::Sliced, 0) },
                           Case { "transport stream", ts, format_item(Format::Ts, 0) } }) {
        AutoReader reader({});
        Collected got;
        auto sink = [&](const Item& item) { got(item); };
        auto bytes = std::span(c.bytes);
        reader.feed(bytes.first(scoring::DETECTION_BYTES - 1), sink);
        EXPECT_TRUE(got.items.empty()) << c.name;
        EXPECT_EQ(reader.state(), State::Detecting) << c.name;
        reader.feed(bytes.subspan(scoring::DETECTION_BYTES - 1, 1), sink);
        ASSERT_FALSE(got.items.empty()) << c.name;
        EXPECT_EQ(got.items[0], c.format) << c.name;
        EXPECT_EQ(reader.state(), State::Reading) << c.name;
    }
}

// The T42 reader drops the bytes before the start offset itself.
TEST(AutoReader, T42StartOffsetIsDroppedByTheReader)
{
    Bytes stream = bare_packets(30);
    Bytes late = join(Bytes { 0x91, 0x92, 0x93, 0x94, 0x95 }, stream);
    brimtal_formats::t42::T42Reader own({});
    Collected expected = read_with(own, stream);

    for (auto chunks : { std::vector<std::size_t> { SIZE_MAX }, std::vector<std::size_t> { 3, 41, 1 } }) {
        AutoReader reader({});
        Collected got = read_with(reader, late, chunks);
        ASSERT_FALSE(got.items.empty());
        EXPECT_EQ(got.items[0], format_item(Format::T42, 0));
        EXPECT_EQ(std::vector(got.items.begin() + 1, got.items.end()), expected.items);
        ASSERT_NE(reader.reader(), nullptr);
        EXPECT_TRUE(std::holds_alternative<brimtal_formats::t42::T42Reader>(reader.reader()->reader()));
    }
}

// A reader told what detection found reads from the first byte what the
// detecting one reads once its buffer is full: the T42 start offset is
// dropped by the T42 reader, a byte-order mark before page-file text by
// the automatic reader, whatever the chunks.
TEST(AutoReader, KnownFormatReadsAsDetectionWouldFromTheFirstByte)
{
    Bytes t42 = join(Bytes { 0x91, 0x92, 0x93, 0x94, 0x95 }, bare_packets(400));
    Bytes sliced;
    for (std::size_t i = 0; i < 300; ++i) {
        Bytes record(64, 0);
        record[0] = 1;
        std::copy_n(t42.begin() + long(5 + i * 42), 42, record.begin() + 16);
        sliced.insert(sliced.end(), record.begin(), record.end());
    }
    Bytes tti = join(BOM, text("DE,Weather\nPN,100\nOL,1,Hello\n"));
    struct Case {
        const char* name;
        const Bytes& bytes;
    };
    for (const Case& c : { Case { "T42", t42 }, Case { "sliced", sliced }, Case { "page file", tti } }) {
        const auto end = c.bytes.size() <= scoring::DETECTION_BYTES ? scoring::EndOfInput::Yes : scoring::EndOfInput::No;
        const auto head = std::span(c.bytes).first(std::min(c.bytes.size(), scoring::DETECTION_BYTES));
        const scoring::Detection detection = scoring::detect(head, end);
        const auto* found = std::get_if<scoring::Found>(&detection);
        ASSERT_NE(found, nullptr) << c.name;
        AutoReader detecting({ .encode_pages = true });
        Collected expected = read_with(detecting, c.bytes);
        ASSERT_FALSE(expected.items.empty()) << c.name;
        expected.items.erase(expected.items.begin()); // the Format item
        for (auto chunks : { std::vector<std::size_t> { SIZE_MAX }, std::vector<std::size_t> { 1, 2, 2688 } }) {
            AutoReader known({ .encode_pages = true }, *found);
            EXPECT_EQ(known.state(), State::Reading) << c.name;
            Collected first;
            auto sink = [&](const Item& item) { first(item); };
            known.feed(std::span(c.bytes).first(std::min<std::size_t>(c.bytes.size(), 2688)), sink);
            if (c.bytes.size() > 2688) {
                EXPECT_FALSE(first.packets.empty()) << c.name;
            }
            AutoReader again({ .encode_pages = true }, *found);
            EXPECT_EQ(read_with(again, c.bytes, chunks).items, expected.items) << c.name;
        }
    }
}

TEST(AutoReader, ForcedFormatWithoutReaderSaysSoOnce)
{
    struct Case {
        std::uint8_t format;
        std::uint8_t variant;
    };
    for (Case c : { Case { 5, 0 }, Case { 200, 7 }, Case { 0, 4 }, Case { 1, 3 }, Case { 3, 2 } }) {
        AutoReader reader({ .format = c.format, .variant = c.variant });
        EXPECT_EQ(reader.state(), State::Reading);
        Collected got = read_with(reader, bare_packets(5), { 50 });
        EXPECT_EQ(got.items, std::vector { notice_item(NoticeCode::FormatNotBuilt, { c.format, c.variant, 0 }) })
            << int(c.format) << " " << int(c.variant);
    }
    // Finish alone reports it too.
    AutoReader finished({ .format = 9 });
    EXPECT_EQ(read_with(finished, {}).items, std::vector { notice_item(NoticeCode::FormatNotBuilt, { 9, 0, 0 }) });
}

TEST(AutoReader, ForcedFormatIsReadWithoutDetection)
{
    Bytes framed;
    for (const Bytes& packet : brimtal_formats::testing::encoded_packets(20)) {
        framed.push_back(0x27);
        framed.insert(framed.end(), packet.begin(), packet.end());
    }
    AutoReader reader({ .source_tag = 4, .format = 0, .variant = 2 });
    brimtal_formats::t42::T42Reader own({ .variant = brimtal_formats::detect::T42Variant::Framed, .skip_bytes = 0, .source_tag = 4 });
    EXPECT_EQ(read_with(reader, framed, { 17 }).items, read_with(own, framed).items);
}

// The PID, service and source tag options reach the transport-stream
// reader, detected or forced.
TEST(AutoReader, TransportOptionsReachTheReader)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test108-rai-it.ts");
    Bytes stream = recording("ts/tsduck-test108-rai-it.ts");
    for (auto [pid, service] : { std::pair<std::optional<std::uint16_t>, std::optional<std::uint16_t>> { 0x241, {} },
                                 { {}, std::uint16_t { 3411 } } }) {
        brimtal_formats::transport::reader::TsReader own(
            { .variant = brimtal_formats::detect::TsVariant::Search, .source_tag = 9, .pid = pid, .service = service });
        Collected expected = read_with(own, stream);
        AutoReader detected({ .pid = pid, .service = service, .source_tag = 9 });
        Collected got = read_with(detected, stream, { 1'000 });
        ASSERT_FALSE(got.items.empty());
        EXPECT_EQ(got.items[0], format_item(Format::Ts, 0));
        EXPECT_EQ(std::vector(got.items.begin() + 1, got.items.end()), expected.items);
        AutoReader forced({ .pid = pid, .service = service, .source_tag = 9, .format = 1, .variant = 255 });
        EXPECT_EQ(read_with(forced, stream, { 999 }).items, expected.items);
        EXPECT_FALSE(expected.packets.empty()) << (pid ? "pid" : "service");
    }
}

TEST(AutoReader, UnknownInputGivesOneNoticeAndDropsTheRest)
{
    std::mt19937 random(7);
    Bytes noise(40'000);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random() % 0x40); // no sync byte, no letters
    AutoReader reader({});
    Collected got = read_with(reader, noise, { 5'000 });
    EXPECT_EQ(got.items, std::vector { notice_item(NoticeCode::FormatUnknown) });
    EXPECT_EQ(reader.state(), State::Undetected);

    // Decided at the end: a short text with a G, and zero bytes.
    for (const Bytes& input : { text("Grocery list:\neggs\nmilk\n"), Bytes(13'500, 0x00), Bytes(500, 0x00) }) {
        AutoReader short_reader({});
        EXPECT_EQ(read_with(short_reader, input).items, std::vector { notice_item(NoticeCode::FormatUnknown) });
    }
}

TEST(AutoReader, PagesAreFollowedByTheirPacketsWhenAsked)
{
    Bytes file = text("PN,12300\nOL,1,Hello\nPN,12400\nOL,2,World\n");
    AutoReader plain({});
    Collected without = read_with(plain, file);
    ASSERT_EQ(without.items.size(), 3u);
    EXPECT_TRUE(without.packets.empty());

    AutoReader encoding({ .source_tag = 11, .encode_pages = true });
    Collected with = read_with(encoding, file, { 4 });
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < without.items.size(); ++i) {
        expected.push_back(without.items[i]);
        if (i == 0)
            continue;
        // The page encoder's own packets for this page, as the reader sends them.
        brimtal_formats::tti::TtiReader own;
        std::vector<brimtal_formats::page::Page> pages;
        own.feed(file, [&](const Item& item) {
            if (const auto* p = std::get_if<Item::Page>(&item.value))
                pages.push_back(*p->page);
        });
        own.finish([&](const Item& item) {
            if (const auto* p = std::get_if<Item::Page>(&item.value))
                pages.push_back(*p->page);
        });
        brimtal_formats::encode::page::encode_page(pages[i - 1], [&](const brimtal_core::packet::Packet& packet) {
            expected.push_back(describe(Item { Item::Packet {
                .packet = packet,
                .meta = { .time_us = std::nullopt, .line = std::nullopt, .field = brimtal_core::packet::Field::Unknown, .source_tag = 11 } } }));
        });
    }
    EXPECT_EQ(with.items, expected);
    EXPECT_EQ(with.packets.size(), 4u); // a header and one row a page
}

// Detection, replay and reading use the reader's own buffers only.
TEST(AutoReader, ReadsWithoutAllocating)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-runin45.bin", "ts/tsduck-test012-arte-fr.ts",
                          "tti/teefax-mirror/P100-Index.tti");
    for (const char* name : { "t42/vbit2-qtm-examples-10s-runin45.bin", "ts/tsduck-test012-arte-fr.ts",
                              "tti/teefax-mirror/P100-Index.tti" }) {
        Bytes bytes = recording(name);
        auto reader = std::make_unique<AutoReader>(Options { .encode_pages = true });
        std::size_t items = 0;
        auto sink = [&items](const Item&) { ++items; };
        std::size_t before = brimtal_base::testing::allocation_count();
        for (std::size_t at = 0; at < bytes.size(); at += 1'000)
            reader->feed(std::span(bytes).subspan(at, std::min<std::size_t>(1'000, bytes.size() - at)), sink);
        reader->finish(sink);
        EXPECT_EQ(brimtal_base::testing::allocation_count(), before) << name;
        EXPECT_GT(items, 20u) << name;
    }
}

// ---- The recordings and page files of the test data -----------------------

// A decoder with the engine's store sizes and settings; packets take the
// engine's clock: their own time when it does not go back, else 64
// microseconds on; 200 ms more at the end.
struct Acquisition : brimtal_formats::testing::DecoderOverArrays {
    Acquisition()
        : DecoderOverArrays(256)
    {
    }

    // Acquires the packets as a new decoder over the same arrays.
    Acquisition& acquire(const std::vector<Item::Packet>& packets)
    {
        restart();
        auto ignore = [](const brimtal_core::acq::Event&) {};
        for (const Item::Packet& p : packets)
            brimtal_core::acq::packet_clock::push(decoder, clock, p.packet, p.meta, ignore);
        brimtal_core::acq::packet_clock::finish(decoder, clock, ignore);
        return *this;
    }

    // Every slot in use: identity, state, rows and what else was received.
    std::vector<std::string> stored() const
    {
        std::vector<std::string> shown;
        for (const auto& slot : decoder.pages.slots()) {
            if (slot.state == brimtal_core::acq::store::PageState::Empty)
                continue;
            std::string rows;
            for (const auto& row : slot.rows)
                rows.append(row.begin(), row.end());
            shown.push_back(fmt::format("{}{:02x}/{:04x} {} headers {} control {:x} rows {:x} {} p26 {:x} p27 {:x}",
                                        slot.magazine, slot.page_byte, slot.subcode,
                                        brimtal_core::acq::store::page_state_name(slot.state), slot.header_count,
                                        slot.control_bits, slot.rows_present, std::hash<std::string> {}(rows),
                                        slot.packet26_present, slot.raw27_present));
        }
        for (const auto& entry : decoder.enhancements.entries()) {
            if (!entry.valid)
                continue;
            std::string records;
            for (std::uint16_t record : entry.packet_records)
                records += fmt::format("{:x}.", record);
            shown.push_back(fmt::format("enhancement {}{:02x}/{:x} packets {:x} changes {} function {} {} {}",
                                        entry.magazine, entry.page_byte, entry.subcode_nibble, entry.packets_present,
                                        entry.change_count, entry.page_function, entry.page_coding, records));
        }
        return shown;
    }
};

struct TestFile {
    std::filesystem::path path;
    Format format;
    std::uint8_t variant;
};

std::vector<TestFile> test_files()
{
    std::vector<TestFile> files;
    auto add = [&](const char* name, Format format, std::uint8_t variant) {
        files.push_back({ testdata(name), format, variant });
    };
    add("t42/vbit2-qtm-examples-10s-bitreversed.t42", Format::T42, 1);
    add("t42/vbit2-qtm-examples-10s-framed43.bin", Format::T42, 2);
    add("t42/vbit2-qtm-examples-10s-runin45.bin", Format::T42, 3);
    add("t42/vhs-teletext-template.t42", Format::T42, 0);
    add("pes/tsduck-test012-arte-fr.pes", Format::Pes, 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testdata("ts")))
        if (entry.path().extension() == ".ts")
            files.push_back({ entry.path(), Format::Ts, 0 });
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testdata("tti")))
        if (entry.is_regular_file() && entry.path().extension() == ".tti")
            files.push_back({ entry.path(), Format::Tti, 0 });
    std::ranges::sort(files, {}, &TestFile::path);
    return files;
}

// The file's own reader, as a caller that knows the format would build it;
// page-file pages go through the page encoder after their page item.
Collected read_by_own_reader(const TestFile& file, std::span<const std::uint8_t> bytes)
{
    using namespace brimtal_formats;
    switch (file.format) {
    case Format::T42: {
        t42::T42Reader reader({ .variant = detect::T42Variant(file.variant), .skip_bytes = 0, .source_tag = 3 });
        return read_with(reader, bytes);
    }
    case Format::Ts: {
        transport::reader::TsReader reader({ .variant = detect::TsVariant::Search, .source_tag = 3, .pid = {}, .service = {} });
        return read_with(reader, bytes);
    }
    case Format::Pes: {
        pes::PesReader reader({ .source_tag = 3 });
        return read_with(reader, bytes);
    }
    case Format::Sliced: {
        sliced::reader::SlicedReader reader({ .byte_order = detect::SlicedVariant(file.variant), .source_tag = 3 });
        return read_with(reader, bytes);
    }
    case Format::Tti: {
        tti::TtiReader reader;
        Collected got;
        // A page opened before the first page number sends nothing
        // without a row.
        bool opened_early = false;
        auto sink = [&](const Item& item) {
            got(item);
            if (const auto* n = std::get_if<Item::Notice>(&item.value))
                opened_early = opened_early || n->code == NoticeCode::CommandBeforePage;
            const auto* p = std::get_if<Item::Page>(&item.value);
            if (p != nullptr && std::exchange(opened_early, false) && p->page->rows_given == 0)
                return;
            if (p != nullptr)
                encode::page::encode_page(*p->page, [&](const brimtal_core::packet::Packet& packet) {
                    got(Item { Item::Packet { .packet = packet, .meta = { .time_us = {}, .line = {}, .field = brimtal_core::packet::Field::Unknown, .source_tag = 3 } } });
                });
        };
        reader.feed(bytes, sink);
        reader.finish(sink);
        return got;
    }
    }
    std::unreachable();
}

TEST(AutoReader, EveryTestDataFileReadsAsByItsOwnReader)
{
    SKIP_WITHOUT_TESTDATA("t42", "ts", "pes", "tti");
    const Options options { .pid = {}, .service = {}, .source_tag = 3, .format = 255, .variant = 0, .encode_pages = true };
    const std::vector<std::vector<std::size_t>> chunkings { { SIZE_MAX }, { 1, 7, 188, 4'093, 13'499 }, { 13'501, 3 } };
    std::size_t files = 0;
    std::size_t stored_pages = 0;
    auto acquisition = std::make_unique<Acquisition>();
    for (const TestFile& file : test_files()) {
        SCOPED_TRACE(file.path.string());
        Bytes bytes = read_file(file.path.string());
        Collected own = read_by_own_reader(file, bytes);
        std::vector<std::string> expected { format_item(file.format, file.variant) };
        expected.insert(expected.end(), own.items.begin(), own.items.end());
        // Every page file through every chunking would take long; the big
        // recordings and a few page files are enough for that.
        bool all_chunkings = file.format != Format::Tti || files % 50 == 0;
        for (const auto& chunks : chunkings) {
            AutoReader reader(options);
            Collected got = read_with(reader, bytes, chunks);
            ASSERT_EQ(got.items, expected) << "chunks from " << chunks[0];
            if (chunks.size() == 1) {
                auto stored = acquisition->acquire(got.packets).stored();
                EXPECT_EQ(stored, acquisition->acquire(own.packets).stored());
                stored_pages += stored.size();
            }
            if (!all_chunkings)
                break;
        }
        ++files;
    }
    EXPECT_EQ(files, 4u + 1u + 5u + 356u);
    EXPECT_GT(stored_pages, 500u);
}

// Page commands before a file's first page number open page 100 (sub-code
// 0000). With no row it is no page the file names: it is handed on as the
// page file's reader gives it, but sends no packet, so a recording made from
// the packets holds only the pages the file names. With a row it is a page
// and is sent. The real Teefax index, which opens with its page status, is
// its eight sub-pages and no blank ninth.
TEST(AutoReader, APageOpenedBeforeTheFirstPageNumberSendsPacketsOnlyWithARow)
{
    using Headers = std::vector<std::pair<unsigned, unsigned>>;
    const auto page_headers = [](const Collected& got) {
        Headers headers;
        for (const Item::Packet& p : got.packets)
            if (auto d = brimtal_core::packet::decode(p.packet))
                if (const auto* h = std::get_if<brimtal_core::packet::Header>(&*d))
                    headers.emplace_back(h->magazine << 8 | h->page.value_or(0xFF), h->subcode.value_or(0xFFFF));
        return headers;
    };
    const auto page_count = [](const Collected& got) {
        return std::ranges::count_if(got.items, [](const std::string& d) { return d.starts_with("page "); });
    };
    struct Case {
        std::string file;
        Headers headers;
    };
    const Case cases[] = {
        { "DE,Index\nPS,8010\nPN,12301\nSC,0001\nOL,1,One\nPN,12302\nSC,0002\nOL,1,Two\n", { { 0x123, 1 }, { 0x123, 2 } } },
        { "CT,8,T\r\nPS,8000\r\nFL,199,150,200,500,8ff,100\r\nPN,12300\r\nOL,1,A\r\n", { { 0x123, 0 } } },
        { "OL,1,Before\nPN,12301\nSC,0001\nOL,1,One\n", { { 0x100, 0 }, { 0x123, 1 } } },
        { "PS,8000\n", {} },
        { "OL,1,Only\n", { { 0x100, 0 } } },
        { "PN,12301\nSC,0001\nOL,1,One\nPS,8000\n", { { 0x123, 1 } } },
    };
    for (const Case& c : cases) {
        AutoReader encoding({ .encode_pages = true });
        Collected got = read_with(encoding, text(c.file), { 5 });
        EXPECT_EQ(page_headers(got), c.headers) << c.file;
        AutoReader plain({});
        EXPECT_EQ(page_count(got), page_count(read_with(plain, text(c.file)))) << "every page is handed on: " << c.file;
    }

    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    AutoReader encoding({ .encode_pages = true });
    Collected got = read_with(encoding, read_file(testdata("tti/teefax-mirror/P100-Index.tti")));
    auto acquisition = std::make_unique<Acquisition>();
    acquisition->acquire(got.packets);
    std::array<std::uint16_t, 16> subcodes {};
    const std::size_t held = acquisition->decoder.pages.subcodes(1, 0x00, subcodes);
    EXPECT_EQ(std::vector<std::uint16_t>(subcodes.begin(), subcodes.begin() + static_cast<std::ptrdiff_t>(held)),
              (std::vector<std::uint16_t> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    const auto* newest = acquisition->decoder.pages.newest_complete(1, 0x00);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->subcode, 8);
    EXPECT_NE(newest->rows_present & ~1u, 0u) << "no display row";
    EXPECT_TRUE(newest->editorial_links.has_value()) << "no Fastext links";
}

} // namespace

} // namespace detect_auto_test
