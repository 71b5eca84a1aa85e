/*
 * Checks the boxes that record damaged device pixels: how a logical rectangle becomes a DeviceBox,
 * how two boxes intersect, and how Damage::add merges boxes. The Damage tests rest on the rules
 * that held boxes are not empty, do not overlap and number at most 16. The fixed cases compare
 * exact results, while the last test checks just the rules after each of many random additions.
 */
#include "draw_cpu/damage.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace damage_test {

namespace {

using draw_cpu::damage::Damage;
using draw_cpu::damage::DeviceBox;
using interface_core::geometry::Rect;

// Looks for an exact match at any index, so the tests do not depend on the order that merging
// leaves.
bool holds(const Damage& damage, DeviceBox box)
{
    for (const DeviceBox& held : damage.boxes())
        if (held == box) return true;
    return false;
}

// The expected edges are scaled, rounded outwards, widened by one pixel and cut to the surface: at
// scale 2, 10 to 20 becomes 20 to 40 and then 19 to 41. The 1e300 case checks that a coordinate
// beyond any integer type still ends at the surface's edge.
TEST(DeviceBox, CoveringGrowsOnePixelAndStaysOnTheSurface)
{
    const DeviceBox surface { 0, 0, 100, 80 };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Rect rect;
        double scale;
        DeviceBox expected;
    };
    const Case cases[] = {
        { { 10, 10, 20, 20 }, 1.0, { 9, 9, 21, 21 } },
        { { 10, 10, 20, 20 }, 2.0, { 19, 19, 41, 41 } },
        { { 10.5, 10.2, 19.5, 19.7 }, 1.0, { 9, 9, 21, 21 } },
        { { 20, 20, 10, 10 }, 1.0, { 9, 9, 21, 21 } },     // corners in either order
        { { -50, 0, -10, 10 }, 1.0, { 0, 0, 0, 0 } },      // wholly left of the surface
        { { 90, 70, 150, 95 }, 1.0, { 89, 69, 100, 80 } }, // cut at the surface's edges
        { { 0, 0, 100, 80 }, 1.0, { 0, 0, 100, 80 } },
        { { nan, 0, 10, 10 }, 1.0, { 0, 0, 0, 0 } }, // no extent: covers nothing
        { { 0, 0, 1e300, 10 }, 1.0, { 0, 0, 100, 11 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceBox::covering(c.rect, surface, c.scale), c.expected)
            << c.rect.x0 << "," << c.rect.y0 << "," << c.rect.x1 << "," << c.rect.y1 << " @" << c.scale;
}

// Boxes that share only an edge or lie apart must give exactly DeviceBox {}, not just some box
// without area.
TEST(DeviceBox, IntersectGivesTheCommonPartOrTheEmptyBox)
{
    EXPECT_EQ(DeviceBox::intersect({ 0, 0, 10, 10 }, { 5, 5, 20, 20 }), (DeviceBox { 5, 5, 10, 10 }));
    EXPECT_EQ(DeviceBox::intersect({ 0, 0, 10, 10 }, { 10, 0, 20, 10 }), (DeviceBox {}));
    EXPECT_EQ(DeviceBox::intersect({ 0, 0, 10, 10 }, { 30, 30, 40, 40 }), (DeviceBox {}));
}

TEST(Damage, TouchingBoxesStayApartOverlappingOnesMerge)
{
    Damage apart;
    apart.add({ 0, 0, 10, 10 });
    apart.add({ 10, 0, 20, 10 });
    EXPECT_EQ(apart.count, 2U);

    Damage merged;
    merged.add({ 0, 0, 10, 10 });
    // End coordinates are left out of a box, so the boxes meeting at x 10 above share nothing,
    // while these two share the one pixel at 9, 9.
    merged.add({ 9, 9, 12, 12 });
    ASSERT_EQ(merged.count, 1U);
    EXPECT_EQ(merged.held[0], (DeviceBox { 0, 0, 12, 12 }));

    merged.add({ 5, 5, 5, 9 }); // empty
    EXPECT_EQ(merged.count, 1U);
}

TEST(Damage, ABoxOverTwoHeldBoxesMergesAllThree)
{
    Damage damage;
    damage.add({ 0, 0, 10, 10 });
    damage.add({ 20, 0, 30, 10 });
    damage.add({ 100, 100, 110, 110 });
    // Reaches from x 5 to 25 and so overlaps the first two boxes; one union replaces them, and the
    // far box stays.
    damage.add({ 5, 2, 25, 4 });
    ASSERT_EQ(damage.count, 2U);
    EXPECT_TRUE(holds(damage, { 0, 0, 30, 10 }));
    EXPECT_TRUE(holds(damage, { 100, 100, 110, 110 }));

    // A merge that grows into a further box takes that one in as well.
    Damage chain;
    chain.add({ 0, 0, 10, 10 });
    chain.add({ 12, 12, 20, 20 });
    chain.add({ 8, 8, 13, 13 }); // overlaps the first; the union then reaches the second
    ASSERT_EQ(chain.count, 1U);
    EXPECT_EQ(chain.held[0], (DeviceBox { 0, 0, 20, 20 }));
}

TEST(Damage, ASeventeenthBoxMergesWhereItGrowsLeast)
{
    Damage damage;
    for (std::uint16_t i = 0; i < 16; ++i)
        damage.add({ static_cast<std::uint16_t>(i * 20), 0, static_cast<std::uint16_t>(i * 20 + 10), 10 });
    ASSERT_EQ(damage.count, 16U);
    // Far below box 5 (x 100 to 110): joining it grows the least.
    damage.add({ 100, 500, 110, 510 });
    ASSERT_EQ(damage.count, 16U);
    // Joined to box 5 the union is 10 wide; with box 4 or 6 it would be 30 wide at the same
    // height.
    EXPECT_TRUE(holds(damage, { 100, 0, 110, 510 }));

    // Equally far from the boxes at x 0 and x 20 (growth equal): the earliest is taken.
    Damage tie;
    tie.add({ 0, 0, 10, 10 });
    tie.add({ 20, 0, 30, 10 });
    for (std::uint16_t i = 2; i < 16; ++i)
        tie.add(
            { static_cast<std::uint16_t>(i * 20 + 1000), 0, static_cast<std::uint16_t>(i * 20 + 1010), 10 });
    // Either union would be 20 wide and 110 high. The one with the first box ends at x 20, where
    // the second begins, so the two touch without overlapping and stay apart.
    tie.add({ 10, 100, 20, 110 });
    EXPECT_TRUE(holds(tie, { 0, 0, 20, 110 }));
    EXPECT_TRUE(holds(tie, { 20, 0, 30, 10 }));
    // Never overlapping, never more than 16.
    for (std::size_t i = 0; i < tie.count; ++i)
        for (std::size_t j = i + 1; j < tie.count; ++j)
            EXPECT_FALSE(draw_cpu::damage::overlap(tie.held[i], tie.held[j]));
}

TEST(Damage, StaysWithinItsRulesUnderRandomBoxes)
{
    const unsigned seed = 54055;
    std::srand(seed);
    Damage damage;
    for (int n = 0; n < 2000; ++n) {
        const auto x = static_cast<std::uint16_t>(std::rand() % 1400);
        const auto y = static_cast<std::uint16_t>(std::rand() % 880);
        // Widths and heights can come out as 0, so empty boxes are added too and must not be held.
        damage.add({ x, y, static_cast<std::uint16_t>(x + std::rand() % 40),
            static_cast<std::uint16_t>(y + std::rand() % 20) });
        ASSERT_LE(damage.count, 16U) << "seed " << seed;
        for (std::size_t i = 0; i < damage.count; ++i) {
            ASSERT_FALSE(damage.held[i].empty()) << "seed " << seed;
            for (std::size_t j = i + 1; j < damage.count; ++j)
                ASSERT_FALSE(draw_cpu::damage::overlap(damage.held[i], damage.held[j])) << "seed " << seed;
        }
    }
}

} // namespace

} // namespace damage_test
