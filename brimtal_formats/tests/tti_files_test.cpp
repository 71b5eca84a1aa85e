// Every page file of the test data: read with page-file notices only,
// encoded, and taken back by packet decoding and by acquisition to the rows
// the file gave; the editor's examples also against an independent
// inserter's recording of the same pages.
#include "brimtal_core/acq/packet_clock.hpp"
#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_core/packet/decode.hpp"
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/encode/rows.hpp"
#include "brimtal_formats/t42.hpp"
#include "brimtal_formats/tti/reader.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"
#include "acquiring.hpp"
#include "reading.hpp"
#include "tti_reading.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace tti_files_test {

namespace {

namespace core = brimtal_core::packet;
using brimtal_formats::item::NoticeCode;
using brimtal_formats::page::Page;
using namespace brimtal_formats::testing;
using brimtal_base::testing::allocation_count;
namespace encode = brimtal_formats::encode;

std::vector<std::filesystem::path> tti_files()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testdata("tti")))
        if (entry.is_regular_file() && entry.path().extension() == ".tti")
            files.push_back(entry.path());
    std::ranges::sort(files);
    return files;
}

TtiRead read_file_tti(const std::filesystem::path& path)
{
    auto bytes = read_file(path.string());
    return read_tti(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Notices a page file can raise.
bool is_page_file_notice(NoticeCode code)
{
    switch (code) {
    case NoticeCode::LineTooLong:
    case NoticeCode::UnknownCommand:
    case NoticeCode::BadValue:
    case NoticeCode::RowTextTooLong:
    case NoticeCode::DanglingEscape:
    case NoticeCode::TooMany:
    case NoticeCode::CommandBeforePage:
    case NoticeCode::PageIssue:
        return true;
    default:
        return false;
    }
}

// What a receiver makes of one page's packets: the header and the rows.
struct Received {
    std::optional<core::Header> header;
    std::map<int, std::array<std::uint8_t, 40>> rows;
    int headers = 0;
    int packets_26 = 0;
    int undecodable = 0;
};

Received receive(const Page& page)
{
    Received got;
    encode::page::encode_page(page, [&](const core::Packet& packet) {
        auto decoded = core::decode(packet);
        if (!decoded) {
            ++got.undecodable;
            return;
        }
        if (auto* h = std::get_if<core::Header>(&*decoded)) {
            got.header = *h;
            ++got.headers;
        } else if (auto* r = std::get_if<core::Row>(&*decoded)) {
            EXPECT_FALSE(got.rows.contains(r->row)) << "row " << int(r->row) << " sent twice";
            got.rows[r->row] = r->bytes;
        } else if (std::holds_alternative<core::Enhancement26>(*decoded)) {
            ++got.packets_26;
        }
    });
    return got;
}

// Every page of every file: the reader raises only its own notices, and the
// packets it encodes to decode back to the page number, sub-code, header
// text and rows of the file, sub-page by sub-page.
TEST(TtiFiles, EveryPageEncodesToItsOwnRows)
{
    SKIP_WITHOUT_TESTDATA("tti");
    auto files = tti_files();
    ASSERT_GE(files.size(), 300u);
    std::size_t pages = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        TtiRead read = read_file_tti(path);
        ASSERT_FALSE(read.pages.empty());
        for (const auto& notice : read.notices) {
            EXPECT_TRUE(is_page_file_notice(notice.code)) << brimtal_formats::item::notice_name(notice.code);
            EXPECT_TRUE(notice.line.has_value());
        }
        for (const Page& page : read.pages) {
            ++pages;
            SCOPED_TRACE(fmt::format("page {:X}{:02X} sub-code {:04X} line {}", page.number.magazine, page.number.page,
                                     page.sub_code, page.start_line));
            Received got = receive(page);
            EXPECT_EQ(got.undecodable, 0);
            ASSERT_EQ(got.headers, 1);
            EXPECT_EQ(got.header->magazine, page.number.magazine);
            EXPECT_EQ(got.header->page, page.number.page);
            EXPECT_EQ(got.header->subcode, page.sub_code);
            for (std::size_t column = 8; column < 40; ++column)
                EXPECT_EQ(got.header->text[column - 8], encode::rows::with_odd_parity(page.rows[0][column]));

            auto coding = encode::page::row_coding(page);
            bool link_row = !page.labelled_links.empty() && !encode::page::is_data_page(page);
            for (int row = 1; row <= 25; ++row) {
                bool given = (page.rows_given >> row) & 1;
                if (row == 24 && link_row)
                    continue;
                ASSERT_EQ(got.rows.contains(row), given) << "row " << row;
                if (!given)
                    continue;
                std::array<std::uint8_t, 40> expected {};
                if (coding == encode::rows::RowCoding::Text)
                    std::ranges::transform(page.rows[row], expected.begin(), encode::rows::with_odd_parity);
                else
                    expected = encode::rows::row_bytes(coding, page.rows[row]);
                EXPECT_EQ(got.rows[row], expected) << "row " << row;
            }
        }
    }
    EXPECT_GE(pages, 2000u);
}


// Pages of a recording, by magazine, page and sub-code: the rows of the last
// transmission of each.
struct RecordedPage {
    std::map<int, std::array<std::uint8_t, 40>> rows;
};
using Recording = std::map<std::tuple<int, int, int>, RecordedPage>;

Recording record_t42(const std::string& path)
{
    brimtal_formats::t42::T42Reader reader({ .variant = brimtal_formats::detect::T42Variant::BitReversed });
    auto bytes = read_file(path);
    auto packets = packets_of(reader, bytes);
    Recording recording;
    std::array<RecordedPage*, 8> current {};
    for (const auto& packet : packets) {
        auto decoded = core::decode(packet);
        if (!decoded)
            continue;
        if (auto* h = std::get_if<core::Header>(&*decoded)) {
            int m = h->magazine & 7;
            current[m] = nullptr;
            if (!h->page || !h->subcode || *h->page == 0xFF)
                continue;
            auto& page = recording[{ h->magazine, *h->page, *h->subcode }];
            page.rows.clear();
            current[m] = &page;
        } else if (auto* r = std::get_if<core::Row>(&*decoded)) {
            if (auto* page = current[r->magazine & 7])
                page->rows[r->row] = r->bytes;
        }
    }
    return recording;
}


// A decoder with the engine's store sizes and settings, over its own arrays.
struct Acquisition : DecoderOverArrays {
    Acquisition()
        : DecoderOverArrays(4096)
    {
    }

    // Sends one page's packets, then lets the magazine time out so that the
    // page is complete, as the engine does after a whole file.
    void send(const Page& page)
    {
        auto ignore = [](const brimtal_core::acq::Event&) {};
        encode::page::encode_page(page, [&](const core::Packet& packet) {
            brimtal_core::acq::packet_clock::push(decoder, clock, packet, {}, ignore);
        });
        brimtal_core::acq::packet_clock::finish(decoder, clock, ignore);
    }

    // Row r (1 to 25) as stored, from the page store or, for enhancement
    // data pages, from the enhancement store; none when the page is in
    // neither.
    std::optional<std::array<std::array<std::uint8_t, 40>, 26>> stored_rows(const Page& page) const
    {
        std::array<std::array<std::uint8_t, 40>, 26> rows {};
        if (const auto* stored = decoder.pages.get(page.number.magazine, page.number.page, page.sub_code)) {
            std::ranges::copy(stored->rows, rows.begin());
            return rows;
        }
        auto key = brimtal_core::acq::enhancement::entry_key(page.number.magazine, page.number.page,
                                                             static_cast<std::uint8_t>(page.sub_code & 0xF));
        auto entry = decoder.enhancements.get(key);
        if (!entry)
            return std::nullopt;
        for (auto& row : rows)
            row.fill(0x20);
        for (std::size_t row = 1; row <= 25; ++row)
            if (auto bytes = entry->packet(row - 1))
                std::ranges::copy(*bytes, rows[row].begin());
        return rows;
    }
};

// The round trip of every page file: the packets a page encodes to, taken in
// by acquisition, leave the page's rows in the store (odd parity added),
// sub-page by sub-page. Page FF is the time-filling page, which nothing
// stores.
TEST(TtiFiles, AcquisitionStoresEveryPagesRows)
{
    SKIP_WITHOUT_TESTDATA("tti");
    std::size_t pages_checked = 0;
    std::size_t rows_checked = 0;
    auto acquisition = std::make_unique<Acquisition>();
    for (const auto& path : tti_files()) {
        SCOPED_TRACE(path.filename().string());
        TtiRead read = read_file_tti(path);
        acquisition->restart();
        std::set<std::tuple<int, int, int>> seen;
        for (const Page& page : read.pages) {
            if (page.number.page == 0xFF)
                continue;
            SCOPED_TRACE(fmt::format("page {:X}{:02X} sub-code {:04X} line {}", page.number.magazine, page.number.page,
                                     page.sub_code, page.start_line));
            acquisition->send(page);
            auto stored = acquisition->stored_rows(page);
            ASSERT_TRUE(stored.has_value()) << "page not stored";
            bool first_time = seen.insert({ page.number.magazine, page.number.page, page.sub_code }).second;
            ++pages_checked;

            auto coding = encode::page::row_coding(page);
            bool link_row = !page.labelled_links.empty() && !encode::page::is_data_page(page);
            for (std::size_t row = 1; row <= 25; ++row) {
                if (row == 24 && link_row)
                    continue;
                std::array<std::uint8_t, 40> expected {};
                if (!((page.rows_given >> row) & 1)) {
                    if (!first_time)
                        continue; // an earlier transmission's row stays
                    expected.fill(0x20);
                } else if (coding == encode::rows::RowCoding::Text) {
                    std::ranges::transform(page.rows[row], expected.begin(), encode::rows::with_odd_parity);
                } else {
                    expected = encode::rows::row_bytes(coding, page.rows[row]);
                }
                ++rows_checked;
                EXPECT_EQ((*stored)[row], expected) << "row " << row;
            }
        }
    }
    EXPECT_GE(pages_checked, 2000u);
    EXPECT_GE(rows_checked, 50000u);
}

// The independent inserter's recording of the editor's example pages: every
// display row it carries for a page and sub-code equals the row that page
// encodes to (a row not sent counts as spaces). The ten-second recording
// holds one sub-page of most pages and ends inside one page.
TEST(TtiFiles, RowsMatchTheIndependentInsertersRecording)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-bitreversed.t42", "tti/qteletextmaker-examples");
    Recording recording = record_t42(testdata("t42/vbit2-qtm-examples-10s-bitreversed.t42"));
    std::array<std::uint8_t, 40> spaces {};
    spaces.fill(0x20);
    int pages_compared = 0;
    int rows_compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testdata("tti/qteletextmaker-examples"))) {
        if (entry.path().extension() != ".tti")
            continue;
        TtiRead read = read_file_tti(entry.path());
        for (const Page& page : read.pages) {
            auto recorded = recording.find({ page.number.magazine, page.number.page, page.sub_code });
            if (recorded == recording.end())
                continue;
            SCOPED_TRACE(fmt::format("{} page {:X}{:02X} sub-code {:04X}", entry.path().filename().string(),
                                     page.number.magazine, page.number.page, page.sub_code));
            ++pages_compared;
            Received got = receive(page);
            for (const auto& [row, theirs] : recorded->second.rows) {
                if (row < 1 || row > 24)
                    continue;
                ++rows_compared;
                EXPECT_EQ(got.rows.contains(row) ? got.rows[row] : spaces, theirs) << "row " << row;
            }
        }
    }
    EXPECT_GE(pages_compared, 20);
    EXPECT_GE(rows_compared, 400);
}


// Reading a page file and encoding its pages happen in the decoder's main
// loop: neither may allocate.
TEST(TtiFiles, ReadingAndEncodingAllocateNothing)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    auto bytes = read_file(testdata("tti/teefax-mirror/P100-Index.tti"));
    ASSERT_FALSE(bytes.empty());
    std::size_t pages = 0;
    std::size_t packets = 0;
    auto sink = [&](const brimtal_formats::item::Item& item) {
        const auto* page = std::get_if<brimtal_formats::item::Item::Page>(&item.value);
        if (!page)
            return;
        ++pages;
        encode::page::encode_page(*page->page, [&](const core::Packet&) { ++packets; });
    };
    std::size_t before = allocation_count();
    brimtal_formats::tti::TtiReader reader;
    reader.feed(bytes, sink);
    reader.finish(sink);
    EXPECT_EQ(allocation_count(), before);
    EXPECT_GE(pages, 1u);
    EXPECT_GT(packets, 20u);
}

} // namespace

} // namespace tti_files_test
