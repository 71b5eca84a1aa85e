// The harness's own checks: the comparison of a window's picture with the
// page the decoder's engine draws, and the reading of the programs' shared
// standard error line by line.
#include "core/testing/browser_run.hpp"
#include "core/testing/page_match.hpp"
#include "core/tests/browser_run_fixture.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace browser_run_test {

namespace {

using namespace std::chrono_literals;

// The check the walks over a recording rely on, on a page scaled by nearest
// neighbour into a window picture at an uneven offset and scale.
TEST(PageMatch, FindsTheFirstPixelThatDiffersFromTheScaledPage)
{
    run::PagePicture page;
    page.page = 0x100;
    page.pixels.resize(std::size_t { run::PAGE_WIDTH } * run::PAGE_HEIGHT);
    page.varies.assign(page.pixels.size(), 0);
    for (std::size_t i = 0; i < page.pixels.size(); ++i)
        page.pixels[i] = static_cast<std::uint32_t>((i * 2654435761U) & 0xFFFFFF);
    const interface_core::geometry::Rect picture { 30.37, 20.5, 30.37 + 480 * 1.2990, 20.5 + 500 * 1.2990 };
    run::Shot shot { 700, 700, std::vector<std::uint32_t>(700 * 700, 0x123456) };
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const int u = static_cast<int>(std::floor((x + 0.5 - picture.x0) / 1.2990));
            const int v = static_cast<int>(std::floor((y + 0.5 - picture.y0) / 1.2990));
            if (u >= 0 && u < run::PAGE_WIDTH && v >= 0 && v < run::PAGE_HEIGHT)
                shot.pixels[static_cast<std::size_t>(y) * shot.width + x]
                    = page.pixels[std::size_t(v) * 480 + u];
        }
    EXPECT_FALSE(run::compare_page(shot, picture, page).has_value());

    // Row 0 (the clock) is not compared; a pixel below it is.
    auto changed = shot;
    changed.pixels[std::size_t(30) * 700 + 100] ^= 0xFFFFFF;
    EXPECT_FALSE(run::compare_page(changed, picture, page).has_value());
    changed.pixels[std::size_t(400) * 700 + 300] ^= 0xFFFFFF;
    changed.pixels[std::size_t(500) * 700 + 200] ^= 0xFFFFFF;
    run::Shot diff;
    const auto difference = run::compare_page(changed, picture, page, &diff);
    ASSERT_TRUE(difference.has_value());
    EXPECT_EQ(difference->x, 300);
    EXPECT_EQ(difference->y, 400);
    EXPECT_EQ(difference->count, 2U);
    EXPECT_EQ(difference->page_x, static_cast<int>((300 + 0.5 - picture.x0) / 1.2990));
    EXPECT_EQ(diff.pixels[std::size_t(400) * 700 + 300], 0xFF0000U);
    EXPECT_EQ(diff.pixels[std::size_t(500) * 700 + 200], 0xFF0000U);

    // A flashing pixel is not compared.
    page.varies[std::size_t(difference->page_y) * 480 + difference->page_x] = 1;
    EXPECT_EQ(run::compare_page(changed, picture, page)->y, 500);
}

// A library that writes its line in pieces (ALSA in the sound helper does)
// can have another program's whole line land between them on the shared
// standard error: the programs' line is still a line of its own.
TEST(BrowserRunLines, AProgramsLineBetweenTheWritesOfAnotherIsALineOfItsOwn)
{
    const fs::path log = fs::path(testing::TempDir()) / ("browser-run-lines-" + std::to_string(::getpid()));
    run::Browser shell("/bin/sh",
        { "-c",
            "exec 1>&2; printf 'ALSA lib conf.c: no such file'; printf 'brimtal-interface: confined: x\\n'; "
            "printf '\\n';"
            " printf 'brimtal: the decoder said brimtal-decoder: y\\n'" },
        {}, log);
    // Its end is awaited with all it wrote.
    ASSERT_EQ(shell.wait_exit(std::chrono::seconds(10)), 0);
    const auto lines = shell.lines();
    std::vector<std::string> texts;
    for (const run::Line& line : lines)
        texts.push_back(line.text);
    EXPECT_EQ(texts,
        (std::vector<std::string> { "ALSA lib conf.c: no such file", "brimtal-interface: confined: x", "",
            "brimtal: the decoder said brimtal-decoder: y" }));
    fs::remove(log);
}

} // namespace

} // namespace browser_run_test
