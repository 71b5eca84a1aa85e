// The links model over real pages: a hobby teletext service's page files,
// read and rendered by the decoder's engine, reported as a decoder reports
// a page's links, and followed by Fastext key.
#include "brimtal_base/testing/testdata.hpp"
#include "core/tests/links_support.hpp"
#include "decoder/engine.hpp"
#include "decoder/tests/engine_fixture.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace links_real_test {

namespace {

using namespace links_testing;
using brimtal::links::follow::Follow;
using decoder::engine::Engine;

const char* const TEEFAX = "tti/teefax-mirror";

// The links message a decoder sends with a rendered page.
from::Links report_of(std::uint16_t page, const decoder::engine::render::Rendered& rendered)
{
    from::Links report;
    report.page = page;
    report.with_image = true;
    for (const auto& candidate : rendered.links.candidates) {
        const auto flags = static_cast<std::uint8_t>((candidate.double_height ? from::LINK_DOUBLE_HEIGHT : 0)
            | (candidate.light_background ? from::LINK_LIGHT : 0));
        report.links.push_back(
            from::Link { candidate.row, candidate.column, candidate.width, flags, candidate.target });
    }
    for (const auto& entry : rendered.links.entries)
        report.number_links.push_back({ entry.value, entry.target });
    for (const auto& control : rendered.controls)
        report.controls.push_back(Area { control.row, control.column, control.width, control.height });
    for (const auto& area : rendered.pointer_areas)
        report.pointer_areas.push_back(Area { area.row, area.column, area.width, area.height });
    report.row24 = rendered.row24_shown;
    for (std::size_t key = 0; key < rendered.page_links.size(); ++key)
        if (const auto& link = rendered.page_links[key])
            report.fastext[key] = from::FastextKey { link->page, link->subcode, std::nullopt };
    return report;
}

// What a page file says of one page: its number, and per sub-code its
// Fastext line (six page numbers) and whether it has a row 24.
struct FileFacts {
    std::uint16_t page = 0;
    std::map<std::uint16_t, std::array<std::uint16_t, 6>> fastext;
    std::map<std::uint16_t, bool> row24;
};

FileFacts facts_of(const std::filesystem::path& path)
{
    FileFacts facts;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    std::uint16_t subcode = 0;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("PN,")) {
            facts.page = static_cast<std::uint16_t>(std::stoul(line.substr(3, 3), nullptr, 16));
            subcode = 0;
        } else if (line.starts_with("SC,")) {
            subcode = static_cast<std::uint16_t>(std::stoul(line.substr(3), nullptr, 16));
        } else if (line.starts_with("OL,24,")) {
            facts.row24[subcode] = true;
        } else if (line.starts_with("FL,")) {
            std::array<std::uint16_t, 6> fields {};
            std::istringstream values(line.substr(3));
            std::string value;
            for (std::size_t i = 0; i < fields.size() && std::getline(values, value, ','); ++i)
                fields[i] = static_cast<std::uint16_t>(std::stoul(value, nullptr, 16));
            facts.fastext[subcode] = fields;
        }
    }
    return facts;
}

struct Shown {
    Links links;
    decoder::engine::render::Rendered rendered;
};

// The page of the file rendered, reported, given its image and shown in
// the current tab of the channel.
std::optional<Shown> show(const std::filesystem::path& path, std::uint16_t page)
{
    Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    decoder::testing::acquire_page_file(engine.acquisition, path.string());
    auto rendered = engine.render_over(page, 0, std::nullopt, {});
    if (!rendered) return std::nullopt;
    Shown shown { Links {}, std::move(*rendered) };
    shown.links.found(CHANNEL, report_of(page, shown.rendered));
    (void)shown.links.image(CHANNEL, page, 1, address_of("file:///teefax/P100.tti"), 0);
    shown.links.shown = PageKey { CHANNEL, page };
    return shown;
}

TEST(LinksRealPages, TheIndexPageOffersItsFiveFastextKeys)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const auto shown = show(brimtal_base::testing::testdata_path("tti/teefax-mirror/P100-Index.tti"), 0x100);
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->rendered.row24_shown); // the coloured prompts
    Links links = shown->links;
    EXPECT_EQ(links.fastext_keys(CHANNEL, 0x100), (std::array<bool, 5> { true, true, true, true, true }));
    const std::uint16_t expected[] = { 0x199, 0x150, 0x200, 0x500, 0x100 };
    for (std::size_t key = 0; key < 5; ++key) {
        const auto followed = links.fastext(key, CHANNEL, 0);
        ASSERT_TRUE(followed.has_value()) << key;
        EXPECT_EQ(followed->value, (Follow { Follow::Page { expected[key], std::nullopt } }).value) << key;
    }
    // The page has no link lines: no runs, and a click finds nothing.
    EXPECT_TRUE(links.pages.at(PageKey { CHANNEL, 0x100 }).images.front().runs.empty());
    EXPECT_EQ(links.click({ PageKey { CHANNEL, 0x100 }, 1, 36, 9 }, CHANNEL, 1000),
        (brimtal::links::Outcome { std::unexpected(brimtal::links::follow::NotFollowed::NotALink) }));
}

// Every page of the service with a Fastext line: the live keys are the
// line's pages a reader can go to, and each key leads to its page.
TEST(LinksRealPages, EveryFastextLineOfTheServiceLeadsWhereItSays)
{
    SKIP_WITHOUT_TESTDATA(TEEFAX);
    std::size_t pages_checked = 0;
    std::size_t keys_followed = 0;
    for (const auto& file :
        std::filesystem::directory_iterator(brimtal_base::testing::testdata_path(TEEFAX))) {
        if (file.path().extension() != ".tti") continue;
        const FileFacts facts = facts_of(file.path());
        if (facts.fastext.empty() || !brimtal_base::page::page_index(facts.page)) continue;
        auto shown = show(file.path(), facts.page);
        if (!shown) continue;
        const std::uint16_t subcode = shown->rendered.subcode;
        const auto line = facts.fastext.find(subcode);
        if (line == facts.fastext.end()) continue;
        SCOPED_TRACE(file.path().filename().string());
        ++pages_checked;

        // Without a row 24 the keys are not in force.
        if (!facts.row24.contains(subcode)) {
            EXPECT_FALSE(shown->rendered.row24_shown);
        }
        const auto live = shown->links.fastext_keys(CHANNEL, facts.page);
        for (std::size_t key = 0; key < 5; ++key) {
            const std::uint16_t target = line->second[key < 4 ? key : 5]; // the fifth field has no key
            const bool expected = shown->rendered.row24_shown && brimtal_base::page::page_index(target);
            EXPECT_EQ(live[key], expected) << "key " << key << " page " << std::hex << target;
            const auto followed = shown->links.fastext(key, CHANNEL, 0);
            if (!expected) {
                EXPECT_FALSE(followed.has_value());
                continue;
            }
            ASSERT_TRUE(followed.has_value());
            EXPECT_EQ(followed->value, (Follow { Follow::Page { target, std::nullopt } }).value);
            ++keys_followed;
        }
    }
    EXPECT_GT(pages_checked, 200u);
    EXPECT_GT(keys_followed, 300u);
    std::cout << "pages checked: " << pages_checked << ", Fastext keys followed: " << keys_followed << "\n";
}

} // namespace

} // namespace links_real_test
