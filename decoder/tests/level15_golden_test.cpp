// The level 1.5 demonstration pages, from their page files through
// acquisition and the composition driver to the raster. Each raster was
// written as a PNG and looked at; its hash is kept here. When one differs the
// test writes the page's PNG beside the test program for a person to look at.
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/tti/reader.hpp"
#include "decoder/engine.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/draw.hpp"
#include "engine_fixture.hpp"
#include "png_writer.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string>
#include <vector>

namespace level15_golden_test {

namespace {

using namespace decoder::engine::render;
using brimtal_core::compose::ColourEntries;
using brimtal_core::compose::DEFAULT_COLOUR_MAP;
namespace level = brimtal_core::render::level;

const std::string TTI_DIR = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/qteletextmaker-examples/";

// FNV-1a over the raster and the colour map.
std::uint64_t fingerprint(std::span<const std::uint8_t> raster, const ColourEntries& colours)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    // The byte is XORed in before the multiplication, which is what makes this FNV-1a rather than
    // FNV-1. The unsigned product wraps modulo 2^64, as the hash intends.
    const auto mix = [&](std::uint8_t byte) { hash = (hash ^ byte) * 0x100000001B3ULL; };
    for (const std::uint8_t b : raster)
        mix(b);
    // Each colour goes in low byte first by shifting, so the hash is the same on machines of
    // either byte order.
    for (const std::uint16_t c : colours) {
        mix(static_cast<std::uint8_t>(c));
        mix(static_cast<std::uint8_t>(c >> 8));
    }
    return hash;
}

// Widens colours of four bits a channel, red highest, to eight bits. Multiplying by 17 maps 0 to 0
// and 15 to 255 in even steps, so 0x0F8 becomes (0, 255, 136).
std::vector<decoder::links::Rgb> palette_of(const ColourEntries& colours)
{
    std::vector<decoder::links::Rgb> palette;
    for (const std::uint16_t c : colours)
        palette.push_back({static_cast<std::uint8_t>((c >> 8 & 0xF) * 17), static_cast<std::uint8_t>((c >> 4 & 0xF) * 17),
                           static_cast<std::uint8_t>((c & 0xF) * 17)});
    return palette;
}

// An engine that has taken in a whole page file.
decoder::engine::Engine engine_with(const std::string& file, brimtal_core::PresentationLevel composition_level)
{
    auto engine = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    engine.composition.level = composition_level;
    decoder::testing::acquire_page_file(engine.acquisition, TTI_DIR + file,
        [&](std::uint16_t page) { engine.whole_file_pages.insert(page); });
    return engine;
}

// One parameter of the suite: the page file, the page in it to render and the hash its picture
// must have.
struct Golden {
    std::string file;
    std::uint16_t page;
    std::uint64_t level15;  // fingerprint at level 1.5
};

// gtest finds this function by argument-dependent lookup, so it has to stay in the namespace of
// Golden. It makes a failing parameter readable.
void PrintTo(const Golden& golden, std::ostream* out)
{
    *out << golden.file << " page " << fmt::format("{:X}", golden.page);
}

class Level15Golden : public ::testing::TestWithParam<Golden> {};

TEST_P(Level15Golden, PageRendersWithItsEnhancementCharacters)
{
    SKIP_WITHOUT_TESTDATA("tti/qteletextmaker-examples");
    const Golden& golden = GetParam();
    std::uint64_t at_level1 = 0;
    // Level 1 must come first, because its fingerprint is kept for the comparison made in the
    // level 1.5 round.
    for (const auto composition_level : {level::LEVEL_1, level::LEVEL_1_5}) {
        // Engine, render cache and raster are made anew for each level, so the two pictures differ
        // through the level alone.
        const auto engine = engine_with(golden.file, composition_level);
        const auto* stored = stored_page(engine, golden.page, std::nullopt);
        ASSERT_NE(stored, nullptr);
        const ComposedPage page = compose_page(engine, golden.page, *stored, false, brimtal_core::render::ViewMode::NORMAL);
        RenderCache cache;
        std::vector<std::uint8_t> raster;
        ASSERT_TRUE(draw_over(cache, page, {}, std::nullopt, raster).has_value());
        // The colour map is hashed along with the raster, so a changed colour shows even where the
        // dots keep their colour numbers.
        const std::uint64_t print = fingerprint(raster, page.colour_map);
        if (composition_level == level::LEVEL_1) {
            at_level1 = print;
            continue;
        }
        // The enhancement characters change the picture.
        EXPECT_NE(print, at_level1);
        // A matching page writes no PNG.
        if (print == golden.level15) continue;
        const std::string path = std::string(BRIMTAL_TEST_BINARY_DIR) + "/" + golden.file + ".png";
        // An empty string from write_png means success. EXPECT rather than ASSERT lets the test go
        // on to report the fingerprint even if the picture could not be written.
        EXPECT_EQ(decoder::testing::write_png(path, raster, RASTER_WIDTH, RASTER_LINES, palette_of(page.colour_map)), "");
        // The new fingerprint is printed in hexadecimal, the form in which the expected values are
        // written below.
        ADD_FAILURE() << golden.file << ": fingerprint 0x" << std::hex << print << ", look at " << path;
    }
}

INSTANTIATE_TEST_SUITE_P(DemonstrationPages, Level15Golden,
                         ::testing::Values(Golden {"Level1p5-Defcon.tti", 0x116, 0x1ee9039dc18eb61cULL},
                                           Golden {"Level1p5-KLF.tti", 0x115, 0x3cae06f0b510349dULL},
                                           Golden {"Level1p5-PleaseHammer.tti", 0x199, 0xbf93121d3c97c74fULL}),
                         [](const ::testing::TestParamInfo<Golden>& info) {
                             // "Level1p5-KLF.tti" page 0x115 is named KLF_P115.
                             std::string name = info.param.file.substr(info.param.file.find('-') + 1);
                             // Cutting at the dot also keeps it out of the test name, where gtest
                             // accepts letters, digits and underscores. The page number added next
                             // keeps names apart if one file supplies several pages.
                             name = name.substr(0, name.find('.'));
                             return name + "_P" + fmt::format("{:X}", info.param.page);
                         });

} // namespace

} // namespace level15_golden_test
