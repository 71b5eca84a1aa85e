// A real page file whose page status comes before its first page number:
// the decoder acquires the sub-pages the file names and no others, by
// either road a file takes (sent whole, or read as a live stream), while the
// reader on its own delivers the row-less page that the early status line
// opens (page 100, sub-code 0000) for a caller to leave out.
#include "brimtal_base/testing/testdata.hpp"
#include "brimtal_formats/item.hpp"
#include "brimtal_formats/tti/reader.hpp"
#include "decoder/engine.hpp"
#include "engine_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace page_file_subpages_test {

namespace {

using decoder::engine::Engine;
namespace store = brimtal_core::acq::store;

std::vector<std::uint8_t> file_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

std::vector<std::uint16_t> subcodes_of_100(const brimtal_core::acq::Decoder& acquisition)
{
    std::array<std::uint16_t, 64> subcodes {};
    const std::size_t held = acquisition.pages.subcodes(1, 0x00, subcodes);
    return { subcodes.begin(), subcodes.begin() + static_cast<std::ptrdiff_t>(held) };
}

// Every sub-page complete, with display rows and the file's Fastext links
// (red key to 199); the newest is the last the file names.
void expect_eight_full_subpages(const brimtal_core::acq::Decoder& acquisition)
{
    EXPECT_EQ(subcodes_of_100(acquisition), (std::vector<std::uint16_t> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    for (std::uint16_t subcode = 1; subcode <= 8; ++subcode) {
        SCOPED_TRACE(subcode);
        const store::StoredPage* page = acquisition.pages.get(1, 0x00, subcode);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->state, store::PageState::Complete);
        EXPECT_NE(page->rows_present & ~1u, 0u) << "no display row";
        ASSERT_TRUE(page->editorial_links.has_value());
        ASSERT_TRUE(page->editorial_links->links[0].has_value());
        EXPECT_EQ(page->editorial_links->links[0]->magazine, 1);
        EXPECT_EQ(page->editorial_links->links[0]->page, 0x99);
    }
    const store::StoredPage* newest = acquisition.pages.newest_complete(1, 0x00);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->subcode, 8);
}

} // namespace

TEST(PageFileSubpages, TheTeefaxIndexIsItsEightSubpagesByEitherRoad)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const auto bytes = file_bytes(brimtal_base::testing::testdata_path("tti/teefax-mirror/P100-Index.tti"));
    ASSERT_FALSE(bytes.empty());

    // The file opens with "PS,8010" before "PN,10001": the reader delivers a
    // page 100 with sub-code 0000 and no row before the eight it names.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> delivered;
    bool early_command = false;
    brimtal_formats::tti::TtiReader reader;
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        if (const auto* notice = std::get_if<brimtal_formats::item::Notice>(&item.value))
            early_command = early_command || notice->code == brimtal_formats::item::NoticeCode::CommandBeforePage;
        if (const auto* page = std::get_if<brimtal_formats::item::Item::Page>(&item.value))
            delivered.emplace_back(page->page->sub_code, page->page->rows_given);
    };
    reader.feed(bytes, sink);
    reader.finish(sink);
    EXPECT_TRUE(early_command);
    ASSERT_EQ(delivered.size(), 9u);
    EXPECT_EQ(delivered[0], (std::pair<std::uint16_t, std::uint32_t> { 0, 0 }));

    {
        SCOPED_TRACE("sent whole");
        Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
        (void)engine.feed_whole(decoder::engine::WholeFormat::Tti, decoder::engine::WholeRole::PageSource, bytes);
        expect_eight_full_subpages(engine.acquisition);
    }
    {
        SCOPED_TRACE("read as a live stream, in pieces");
        Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
        for (std::size_t at = 0; at < bytes.size(); at += 2688)
            (void)engine.feed(std::span(bytes).subspan(at, std::min<std::size_t>(2688, bytes.size() - at)));
        (void)engine.finish();
        expect_eight_full_subpages(engine.acquisition);
    }
}

} // namespace page_file_subpages_test
