// Golden pictures of real pages: every page of a recorded T42 stream goes
// through the reader and acquisition as the decoder feeds them, is rendered,
// and must give the committed hash of its raster and palette. A page that
// does not is written as a PNG file beside the test program so that a person
// can look at it (set BRIMTAL_GOLDEN_PNG=1 to write every page).

#include "decoder/engine.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/draw.hpp"

#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/t42.hpp"
#include "brimtal_formats/tti/reader.hpp"
#include "brimtal_image/palette.hpp"
#include "engine_fixture.hpp"
#include "interface_types/channel.hpp"
#include "png_writer.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace golden_test {

namespace {

using decoder::engine::Engine;
using decoder::engine::PageSubcode;
using decoder::links::Rgb;
namespace render = decoder::engine::render;

constexpr std::uint64_t RENDER_TIME_US = 0;  // flash phase 0x0D

struct Golden {
    std::uint16_t page;
    std::uint16_t subcode;
    std::uint64_t hash;  // FNV-1a of the raster, then the palette's bytes
};

// Rendered at level 3.5 (the decoder's level), with the sub-page chosen, at
// time 0. Looked at: the objects of P120 match their "should be" lines, the
// shades of P128, P129 and P145 step evenly through their colour tables, the
// modified designations of P199/0001 show their sets, and the side-panel pages
// P121 and P132 show their 40 main columns.
constexpr Golden FRAMED43_PAGES[] = {
    {0x115, 0x0000, 0x4DE5F71C27134A96},
    {0x116, 0x0000, 0x8F89906F1F0FD603},
    {0x120, 0x0001, 0x87671F7F57BE99E8},
    {0x121, 0x0000, 0xFEC05E5F9EBF12A8},
    {0x128, 0x0001, 0x0F110213CD3DFE08},
    {0x129, 0x0001, 0x31E6CCB38B7DA455},
    {0x132, 0x0000, 0x78ADD4D715CAFE61},
    {0x145, 0x0001, 0xAD652C3E1E17CBA3},
    {0x145, 0x0002, 0x1A8B8772F92834CA},
    {0x150, 0x0000, 0x989E49465236C154},
    {0x151, 0x0000, 0xA5DA15DA573AAA94},
    {0x152, 0x0000, 0x301980F0FE339237},
    {0x153, 0x0000, 0x9F02CCB9BCFF3120},
    {0x154, 0x0000, 0x456484841022771E},
    {0x199, 0x0000, 0x8D65029A9557A1E7},
    {0x199, 0x0001, 0xA665BE86700A0EF1},
    {0x199, 0x0002, 0x9C2CCD165C3D92F9},
    {0x210, 0x0000, 0x1182369E5871AB30},
    {0x211, 0x0000, 0x9F7BAB6DBE4D0FE2},
    {0x212, 0x0000, 0xF21188ADD9EF85B0},
    {0x213, 0x0000, 0xE354EB3881F4AFBA},
    {0x220, 0x0001, 0xB116C5B54DC081C2},
};

std::vector<std::uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Engine engine_from_recording(const std::string& path, brimtal_formats::detect::T42Variant variant)
{
    Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    decoder::testing::Feeder feeder {engine};
    brimtal_formats::t42::T42Reader reader({.variant = variant});
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        if (const auto* packet = std::get_if<brimtal_formats::item::Item::Packet>(&item.value))
            feeder.push(packet->packet, packet->meta);
    };
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    EXPECT_FALSE(bytes.empty()) << path;
    reader.feed(bytes, sink);
    reader.finish(sink);
    feeder.finish();
    return engine;
}

std::vector<PageSubcode> stored_sub_pages(const Engine& engine)
{
    std::set<PageSubcode> held;
    for (const auto& slot : engine.acquisition.pages.slots()) {
        if (slot.state == brimtal_core::acq::store::PageState::Empty)
            continue;
        held.insert({static_cast<std::uint16_t>(slot.magazine << 8 | slot.page_byte), slot.subcode});
    }
    return {held.begin(), held.end()};
}

struct Picture {
    std::vector<std::uint8_t> raster;
    std::array<Rgb, render::PALETTE_ENTRIES> palette {};
};

std::array<Rgb, render::PALETTE_ENTRIES> palette_of(const render::ComposedPage& page)
{
    const auto words = brimtal_image::palette::colour_map_palette(page.colour_map, brimtal_image::palette::OPAQUE);
    std::array<Rgb, render::PALETTE_ENTRIES> palette {};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {static_cast<std::uint8_t>(words[i]), static_cast<std::uint8_t>(words[i] >> 8),
                      static_cast<std::uint8_t>(words[i] >> 16)};
    return palette;
}

// The sub-page as the engine renders it; page numbers outside the page index
// (which rendering refuses) are composed and drawn the same way directly.
std::optional<Picture> picture_of(Engine& engine, PageSubcode sub_page)
{
    engine.views[sub_page.page] = {.subcode = sub_page.subcode};
    if (interface_types::channel::page_index(sub_page.page)) {
        auto rendered = engine.render_over(sub_page.page, RENDER_TIME_US, std::nullopt, {});
        if (!rendered)
            return std::nullopt;
        return Picture {std::move(rendered->raster), rendered->palette};
    }
    const auto* stored = render::stored_page(engine, sub_page.page, sub_page.subcode);
    if (stored == nullptr)
        return std::nullopt;
    const auto composed = render::compose_page(engine, sub_page.page, *stored, true, brimtal_core::render::ViewMode::NORMAL);
    render::RenderCache cache;
    Picture picture;
    const render::RenderOptions options {.flash_phase = brimtal_core::render::flash::FlashPhase::at(RENDER_TIME_US)};
    if (!render::draw_over(cache, composed, options, std::nullopt, picture.raster))
        return std::nullopt;
    picture.palette = palette_of(composed);
    return picture;
}

std::uint64_t hash_of(const Picture& picture)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    const auto mix = [&](std::uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001B3ULL;
    };
    std::ranges::for_each(picture.raster, mix);
    for (const Rgb& rgb : picture.palette) {
        mix(rgb.red);
        mix(rgb.green);
        mix(rgb.blue);
    }
    return hash;
}

std::string png_path(std::string_view name, PageSubcode sub_page)
{
    return fmt::format("{}/golden-{}-P{:03X}-{:04X}.png", BRIMTAL_TEST_BINARY_DIR, name, sub_page.page,
                       sub_page.subcode);
}

void check_pages(std::string_view name, Engine& engine, std::span<const Golden> golden)
{
    const std::vector<PageSubcode> held = stored_sub_pages(engine);
    const bool write_every_page = std::getenv("BRIMTAL_GOLDEN_PNG") != nullptr;

    std::vector<PageSubcode> expected_pages;
    for (const Golden& g : golden)
        expected_pages.push_back({g.page, g.subcode});
    EXPECT_EQ(held, expected_pages) << name << ": the sub-pages acquired";

    std::string table;
    for (const PageSubcode& sub_page : held) {
        const auto picture = picture_of(engine, sub_page);
        ASSERT_TRUE(picture.has_value()) << fmt::format("{} P{:03X}/{:04X} gives no picture", name, sub_page.page,
                                                        sub_page.subcode);
        ASSERT_EQ(picture->raster.size(), render::RASTER_BYTES);
        const std::uint64_t hash = hash_of(*picture);
        table += fmt::format("    {{0x{:03X}, 0x{:04X}, 0x{:016X}}},\n", sub_page.page, sub_page.subcode, hash);

        const auto expected = std::ranges::find_if(golden, [&](const Golden& g) {
            return g.page == sub_page.page && g.subcode == sub_page.subcode;
        });
        const bool matches = expected != golden.end() && expected->hash == hash;
        if (matches && !write_every_page)
            continue;
        const std::string path = png_path(name, sub_page);
        const std::string error = decoder::testing::write_png(path, picture->raster, render::RASTER_WIDTH,
                                                              render::RASTER_LINES, picture->palette);
        EXPECT_TRUE(matches) << fmt::format("{} P{:03X}/{:04X} renders differently: see {}{}", name, sub_page.page,
                                            sub_page.subcode, path, error.empty() ? "" : " (not written: " + error + ")");
    }
    if (::testing::Test::HasFailure())
        ADD_FAILURE() << name << ": hashes of this rendering:\n" << table;
}

// The pages of page files as the decoder takes a whole file that supplies
// pages: each page encoded into packets and acquired, its number noted.
Engine engine_from_page_files(std::span<const std::string> paths)
{
    Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    decoder::testing::Feeder feeder {engine};
    for (const std::string& path : paths) {
        brimtal_formats::tti::TtiReader reader;
        const auto sink = [&](const brimtal_formats::item::Item& item) {
            const auto* page = std::get_if<brimtal_formats::item::Item::Page>(&item.value);
            if (page == nullptr)
                return;
            engine.whole_file_pages.insert(
                static_cast<std::uint16_t>(page->page->number.magazine << 8 | page->page->number.page));
            brimtal_formats::encode::page::encode_page(
                *page->page, [&](const brimtal_core::packet::Packet& packet) { feeder.push(packet); });
        };
        const std::vector<std::uint8_t> bytes = file_bytes(path);
        EXPECT_FALSE(bytes.empty()) << path;
        reader.feed(bytes, sink);
        reader.finish(sink);
    }
    feeder.finish();
    return engine;
}

TEST(GoldenPages, FramedRecordingOfTheEditorExamples)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-framed43.bin");
    Engine engine = engine_from_recording(
        fmt::format("{}/t42/vbit2-qtm-examples-10s-framed43.bin", BRIMTAL_TESTDATA_DIR),
        brimtal_formats::detect::T42Variant::Framed);
    check_pages("framed43", engine, FRAMED43_PAGES);
}

struct PageFileSet {
    std::string_view name;                  // of the picture files
    std::vector<std::string_view> files;    // in qteletextmaker-examples/, read in this order
    std::vector<Golden> golden;
};

// The page files the recording above was made from, rendered likewise.
// Looked at besides: every sub-page of P120 (with origin modifiers on the
// third), the custom tables of P128/3, the colour names of Joseph's coat,
// the PopMaster artwork and the active position marks of the template.
const std::vector<PageFileSet> EDITOR_EXAMPLES {
    {"Level1p5-Defcon", {"Level1p5-Defcon.tti"}, {
    {0x116, 0x0000, 0x8AC0DE1E4F8166A5},
    }},
    {"Level1p5-KLF", {"Level1p5-KLF.tti"}, {
    {0x115, 0x0000, 0xF50965F467952088},
    }},
    {"Level1p5-PleaseHammer", {"Level1p5-PleaseHammer.tti"}, {
    {0x199, 0x0000, 0x92B913A420C86CDE},
    }},
    {"DRCS-CardSuits", {"Level2p5-DRCS/DRCS-CardSuits-Nptus.tti", "Level2p5-DRCS/DRCS-CardSuits-MainPage.tti"}, {
    {0x220, 0x0001, 0x945DB0671E315C1E},
    {0x220, 0x0002, 0x8DCE4E70999AA7EC},
    {0x220, 0x0003, 0xD48B73F1330DD622},
    {0x220, 0x0004, 0xD5A986DB02EB4FD4},
    }},
    {"DRCS-Parrot", {"Level2p5-DRCS/DRCS-Parrot-Nptus.tti", "Level2p5-DRCS/DRCS-Parrot-MainPage.tti"}, {
    {0x210, 0x0000, 0xEAD563CB228E2956},
    }},
    {"Level3p5-CharDesignation", {"Level3p5-CharDesignation.tti"}, {
    {0x199, 0x0001, 0xA0DF6788DC1E7F13},
    {0x199, 0x0002, 0x3CFAA2412676DDF3},
    }},
    {"Level3p5DRCS-ParrotMode1", {"Level3p5-DRCS/Level3p5DRCS-ParrotMode1-Nptus.tti", "Level3p5-DRCS/Level3p5DRCS-ParrotMode1-MainPage.tti"}, {
    {0x211, 0x0000, 0xE8A7A25802F21348},
    }},
    {"Level3p5DRCS-ParrotMode2", {"Level3p5-DRCS/Level3p5DRCS-ParrotMode2-Nptus.tti", "Level3p5-DRCS/Level3p5DRCS-ParrotMode2-MainPage.tti"}, {
    {0x212, 0x0000, 0x903FB0B7700F3464},
    }},
    {"Level3p5DRCS-ParrotMode3", {"Level3p5-DRCS/Level3p5DRCS-ParrotMode3-Nptus.tti", "Level3p5-DRCS/Level3p5DRCS-ParrotMode3-MainPage.tti"}, {
    {0x213, 0x0000, 0x85001D50F07EED50},
    }},
    {"Level3p5-Joseph", {"Level3p5-Joseph.tti"}, {
    {0x199, 0x0000, 0x00A2BDACEB08DDB7},
    }},
    {"Level3p5-Rainbow", {"Level3p5-Rainbow.tti"}, {
    {0x145, 0x0001, 0x3DF79A8DF50DD461},
    {0x145, 0x0002, 0x707464CA5F3C3B74},
    }},
    {"Objects-31Shades", {"Objects-31Shades.tti"}, {
    {0x129, 0x0001, 0xD4AD4F18CE63942D},
    {0x129, 0x0002, 0x82F0FD9F0BF6E8DB},
    }},
    {"Objects-528Shades", {"Objects-528Shades.tti"}, {
    {0x128, 0x0001, 0x9A67D3E849C2E672},
    {0x128, 0x0002, 0x601818612CD26582},
    {0x128, 0x0003, 0xF053BB6AC2CCADAB},
    }},
    {"Objects-FastDogCat", {"Objects-FastDogCat.tti"}, {
    {0x120, 0x0001, 0xEAE9E5D5CB2F6ACE},
    {0x120, 0x0002, 0x1BE660AB96810392},
    {0x120, 0x0003, 0x3742465BEB6AC0DE},
    }},
    {"PopMaster", {"PopMaster.tti"}, {
    {0x153, 0x0000, 0x9985CCFC55769C0E},
    }},
    {"Rio", {"Rio.tti"}, {
    {0x151, 0x0000, 0x110B22B694B4356A},
    }},
    {"SidePanels-NightMail", {"SidePanels-NightMail.tti"}, {
    {0x121, 0x0000, 0x74585A20FEE58466},
    }},
    {"SidePanels-PriceChop", {"SidePanels-PriceChop.tti"}, {
    {0x132, 0x0000, 0xCCD9863E9DF7E6AF},
    }},
    {"SubObjects-TeletextStoreBag", {"SubObjects-TeletextStoreBag.tti"}, {
    {0x154, 0x0000, 0xE584B8113DE6CA50},
    }},
    {"Template-ActivePosition", {"Template-ActivePosition.tti"}, {
    {0x199, 0x0000, 0xFF83A0FE29C14F8A},
    }},
    {"ZZTop", {"ZZTop.tti"}, {
    {0x150, 0x0000, 0x33119CF91CC684E6},
    }},
    {"ZomboText", {"ZomboText.tti"}, {
    {0x152, 0x0000, 0x08C730C2F4415863},
    }},
};

TEST(GoldenPages, PageFilesOfTheEditorExamples)
{
    SKIP_WITHOUT_TESTDATA("tti/qteletextmaker-examples");
    for (const PageFileSet& set : EDITOR_EXAMPLES) {
        std::vector<std::string> paths;
        for (std::string_view file : set.files)
            paths.push_back(fmt::format("{}/tti/qteletextmaker-examples/{}", BRIMTAL_TESTDATA_DIR, file));
        Engine engine = engine_from_page_files(paths);
        check_pages(set.name, engine, set.golden);
    }
}

// Every page of the recording, rendered again over its own raster, draws no
// row and gives the same bytes.
TEST(GoldenPages, RenderingAgainOverTheSameRasterChangesNothing)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-framed43.bin");
    Engine engine = engine_from_recording(
        fmt::format("{}/t42/vbit2-qtm-examples-10s-framed43.bin", BRIMTAL_TESTDATA_DIR),
        brimtal_formats::detect::T42Variant::Framed);
    std::size_t rendered_pages = 0;
    for (const PageSubcode& sub_page : stored_sub_pages(engine)) {
        if (!interface_types::channel::page_index(sub_page.page))
            continue;
        engine.views[sub_page.page] = {.subcode = sub_page.subcode};
        auto first = engine.render_over(sub_page.page, RENDER_TIME_US, std::nullopt, {});
        ASSERT_TRUE(first.has_value());
        // Poisoned bytes in place of the raster show that no row is drawn.
        const std::vector<std::uint8_t> poisoned(render::RASTER_BYTES, 0xEE);
        auto again = engine.render_over(sub_page.page, RENDER_TIME_US, poisoned, std::move(first->raster));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->raster, poisoned) << fmt::format("P{:03X}/{:04X}", sub_page.page, sub_page.subcode);
        ++rendered_pages;
    }
    EXPECT_GT(rendered_pages, 10U);
}

// The editor's page files and the independent inserter's recording of the
// same pages render alike below the header row (which carries the
// inserter's own service name and clock), sub-page by sub-page.
TEST(GoldenPages, PageFilesRenderAsTheRecordingOfThem)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-framed43.bin", "tti/qteletextmaker-examples");
    Engine recorded = engine_from_recording(
        fmt::format("{}/t42/vbit2-qtm-examples-10s-framed43.bin", BRIMTAL_TESTDATA_DIR),
        brimtal_formats::detect::T42Variant::Framed);
    constexpr std::size_t HEADER_BYTES = render::RASTER_BYTES / 25; // one row of 20 lines
    // Three files number their page 199/0000; the recording carries Joseph's.
    constexpr std::array NOT_RECORDED {std::string_view("Level1p5-PleaseHammer"),
                                       std::string_view("Template-ActivePosition")};
    std::size_t compared = 0;
    for (const PageFileSet& set : EDITOR_EXAMPLES) {
        if (std::ranges::find(NOT_RECORDED, set.name) != NOT_RECORDED.end())
            continue;
        std::vector<std::string> paths;
        for (std::string_view file : set.files)
            paths.push_back(fmt::format("{}/tti/qteletextmaker-examples/{}", BRIMTAL_TESTDATA_DIR, file));
        Engine from_files = engine_from_page_files(paths);
        for (const PageSubcode& sub_page : stored_sub_pages(from_files)) {
            const auto held = stored_sub_pages(recorded);
            if (std::ranges::find(held, sub_page) == held.end())
                continue; // not in the recording's ten seconds
            const auto a = picture_of(from_files, sub_page);
            const auto b = picture_of(recorded, sub_page);
            ASSERT_TRUE(a && b);
            const std::string what = fmt::format("{} P{:03X}/{:04X}", set.name, sub_page.page, sub_page.subcode);
            EXPECT_TRUE(std::ranges::equal(std::span(a->raster).subspan(HEADER_BYTES),
                                           std::span(b->raster).subspan(HEADER_BYTES)))
                << what;
            EXPECT_EQ(a->palette, b->palette) << what;
            ++compared;
        }
    }
    EXPECT_GE(compared, 20U);
}

} // namespace

} // namespace golden_test
