// Real pages of a hobby teletext service, rendered by the decoder's page
// rendering, held as pictures and drawn as a small wall of thumbnails
// (real_pages.png in the test's build folder).
#include "brimtal_base/testing/testdata.hpp"
#include "decoder/engine.hpp"
#include "decoder/tests/engine_fixture.hpp"
#include "draw_cpu/painter.hpp"
#include "frame_png.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace real_pages_test {

namespace {

using draw_cpu::Painter;
using draw_cpu::damage::Damage;
using draw_cpu::damage::DeviceBox;
using interface_core::canvas::PageKey;
using interface_core::geometry::Rect;
using interface_core::theme::rgb;

const std::string PAGES = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/teefax-mirror/";
constexpr std::uint64_t SLOW_FLASH_ON_US = 0;
constexpr std::uint64_t SLOW_FLASH_OFF_US = 800'000;

struct Picture {
    std::vector<std::uint8_t> palette;
    std::uint8_t screen = 0;
    std::vector<std::uint8_t> raster;
    bool flashing = false;
};

// Renders the page as it looks at time_us and repacks the result into the form that
// Painter::set_page takes. An empty optional means that the engine gave nothing for that number,
// which the tests turn into a failed assertion.
std::optional<Picture> picture(decoder::engine::Engine& engine, std::uint16_t page, std::uint64_t time_us)
{
    auto rendered = engine.render_over(page, time_us, std::nullopt, {});
    if (!rendered) return std::nullopt;
    Picture picture;
    // Flattens the colours to three bytes each in the order red, green, blue, so entry n starts at
    // byte 3 * n.
    for (const auto& rgb : rendered->palette)
        picture.palette.insert(picture.palette.end(), { rgb.red, rgb.green, rgb.blue });
    picture.screen = rendered->screen_colour;
    picture.raster = std::move(rendered->raster);
    picture.flashing = rendered->has_flashing;
    return picture;
}

class RealPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // All files are checked before the first is loaded, so an absent one is met before any
        // acquisition work.
        for (const char* file : FILES) {
            SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/" + std::string(file));
        }
        for (const char* file : FILES)
            decoder::testing::acquire_page_file(engine.acquisition, PAGES + file);
    }

    static constexpr const char* FILES[] = { "P100-Index.tti", "P101-New.tti", "P103.tti", "P166.tti",
        "P170.tti", "P184.tti", "P510-Illarterate.tti", "P621.tti" };
    // Page numbers are written in hexadecimal: page 184 is 0x184. The wall shows these six of the
    // eight loaded pages; 0x510 and 0x621 serve the flash test alone.
    static constexpr std::uint16_t NUMBERS[] = { 0x100, 0x101, 0x103, 0x166, 0x170, 0x184 };
    decoder::engine::Engine engine
        = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
};

TEST_F(RealPages, BecomePicturesOnAWall)
{
    Painter painter;
    std::vector<PageKey> keys;
    for (std::uint16_t number : NUMBERS) {
        const auto shown = picture(engine, number, SLOW_FLASH_ON_US);
        ASSERT_TRUE(shown) << std::hex << number;
        const PageKey key { 1, number };
        ASSERT_TRUE(painter.set_page(key, shown->palette, shown->screen, shown->raster));
        keys.push_back(key);
    }
    painter.begin(1020, 560, 1.0);
    painter.fill({ 0, 0, 1020, 560 }, 0, rgb(0x202124));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Three tiles to a row: i = 4 lands in column 1 of row 1, at x = 350, y = 290. The last
        // tile's border ends at 924, 544, inside the 1020 x 560 window.
        const double x = 20.0 + static_cast<double>(i % 3) * 330.0;
        const double y = 20.0 + static_cast<double>(i / 3) * 270.0;
        // A border of 4 units in the page's own screen colour. The result can be dereferenced
        // because set_page succeeded for each key in the list.
        painter.fill({ x - 4, y - 4, x + 244, y + 254 }, 6, *painter.screen(keys[i]));
        EXPECT_TRUE(painter.page(keys[i], { x, y, x + 240, y + 250 }));
    }
    painter.render();
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "real_pages").empty());
}

TEST_F(RealPages, AFlashPhaseChangeDamagesOnlyTheFlashingRows)
{
    for (std::uint16_t number :
        { std::uint16_t { 0x184 }, std::uint16_t { 0x510 }, std::uint16_t { 0x621 } }) {
        const auto on = picture(engine, number, SLOW_FLASH_ON_US);
        const auto off = picture(engine, number, SLOW_FLASH_OFF_US);
        ASSERT_TRUE(on && off);
        ASSERT_TRUE(on->flashing) << std::hex << number;

        // The pixel rows that differ between the phases.
        std::uint16_t first_row = 500;
        std::uint16_t last_row = 0;
        for (std::size_t i = 0; i < on->raster.size(); ++i)
            if (on->raster[i] != off->raster[i]) {
                // A row holds 480 pixels, so index 48250 lies in row 100.
                first_row = std::min(first_row, static_cast<std::uint16_t>(i / 480));
                last_row = std::max(last_row, static_cast<std::uint16_t>(i / 480));
            }
        // A value still at 500 means that no pixel differed, and the box checks below would have
        // nothing to measure.
        ASSERT_LT(first_row, 500) << std::hex << number;

        Painter painter;
        const PageKey key { 1, number };
        const auto draw = [&] {
            painter.begin(1000, 1040, 1.0);
            painter.fill({ 0, 0, 1000, 1040 }, 0, rgb(0x202124));
            painter.page(key, { 20, 20, 980, 1020 }); // the page at twice its size
            return painter.render();
        };
        ASSERT_TRUE(painter.set_page(key, on->palette, on->screen, on->raster));
        // The first render repaints the whole window and becomes the previous frame, so the second
        // can report the page's change alone.
        draw();
        ASSERT_TRUE(painter.set_page(key, off->palette, off->screen, off->raster));
        // Setting a new picture under a held key leaves the box of changed pixels here, in page
        // pixels and with y1 one past the last row. It is copied before the next draw.
        const DeviceBox pending = painter.page_damage.at(key);
        EXPECT_EQ(pending.y0, first_row);
        EXPECT_EQ(pending.y1, last_row + 1);
        const Damage damage = draw();
        ASSERT_EQ(damage.count, 1U);
        // Window offset 20, two device pixels per page pixel, then one pixel of margin on each
        // side. Were rows 100 to 119 flashing, the box would run from 20 + 200 - 1 = 219 to 20 +
        // 240 + 1 = 261.
        EXPECT_EQ(damage.held[0].y0, 20 + 2 * first_row - 1);
        EXPECT_EQ(damage.held[0].y1, 20 + 2 * (last_row + 1) + 1);
        EXPECT_EQ(damage.held[0].x0, 20 + 2 * pending.x0 - 1);
        EXPECT_EQ(damage.held[0].x1, 20 + 2 * pending.x1 + 1);
    }
}

} // namespace

} // namespace real_pages_test
