// Rendering pages of the engine: the choice of page, incremental drawing over
// the previous raster, flashing, reveal, pointer areas, and what the page
// offers besides its picture.

#include "decoder/engine.hpp"

#include "brimtal_core/packet/editorial_links.hpp"
#include "brimtal_core/packet/triplets.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/draw.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"
#include "engine_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace render_over_test {

namespace {

using brimtal_core::packet::PageLink;
using brimtal_core::packet::triplets::Triplet;
using decoder::engine::Engine;
using decoder::engine::PageSubcode;
using decoder::engine::ViewRecord;
using decoder::testing::Feeder;
using decoder::testing::header;
using decoder::testing::row;
namespace render = decoder::engine::render;

// No palette index reaches 0xEE, so a byte with this value was copied from the previous raster and
// not drawn.
constexpr std::uint8_t POISON = 0xEE;
constexpr std::uint16_t C5_NEWSFLASH = 1U << 5;
constexpr std::uint64_t SLOW_FLASH_ON_US = 0;        // phase 0x0D
constexpr std::uint64_t SLOW_FLASH_OFF_US = 800'000; // phase 0x0A
constexpr std::uint64_t SLOW_FLASH_OFF_LATER_US = 900'000;  // phase 0x06: the slow flash still off

// Gives one bit for each row with at least one byte that is not poison. The result tells drawn
// rows only if the rendering was given the poisoned raster as its previous one; row 5 alone, bytes
// 48000 to 57599, gives 0x20.
std::uint32_t rows_drawn(const std::vector<std::uint8_t>& raster)
{
    std::uint32_t rows = 0;
    for (std::size_t r = 0; r < render::PAGE_ROWS; ++r) {
        const auto first = raster.begin() + static_cast<std::ptrdiff_t>(r * 20 * render::RASTER_WIDTH);
        if (!std::all_of(first, first + 20 * render::RASTER_WIDTH, [](std::uint8_t b) { return b == POISON; }))
            rows |= 1U << r;
    }
    return rows;
}

std::uint8_t pixel(const render::Rendered& rendered, std::size_t line, std::size_t x)
{
    return rendered.raster.at(line * render::RASTER_WIDTH + x);
}

// Takes at most 13 marks, the size of the array. Just the magazine digit of the page goes into the
// packet, so it has to follow the header of the page it is meant for.
brimtal_core::packet::Packet packet26(std::uint16_t page, std::initializer_list<Triplet> marks)
{
    std::array<Triplet, 13> triplets {};
    triplets.fill(Triplet {.address = 63, .mode = 0x1F, .data = 0});  // termination marker
    std::copy(marks.begin(), marks.end(), triplets.begin());
    return brimtal_core::packet::triplets::encode::triplet_packet(static_cast<std::uint8_t>(page >> 8), 26, 0, triplets);
}

// Builds a small engine with two sub-pages of 0x100, a page whose number is not decimal, and a
// boxed page. Rows 1, 2, 5, 6 and 24 of page 0x100 each have a feature that tests can change or
// look for separately.
class RenderOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        Feeder feeder {engine};
        feeder.push(header(0x100, 0x0001, "BRIMTAL   100  Mon 14 Dec 10:00"));
        feeder.push(row(0x100, 1, "\x01Red title"));
        feeder.push(row(0x100, 2, "Area"));
        // The string is split because F is a hexadecimal digit: "\x08Flashing" would begin with
        // the character 0x8F instead of the flash code.
        feeder.push(row(0x100, 5, "\x08" "Flashing"));
        feeder.push(row(0x100, 6, "\x18Secret"));
        feeder.push(row(0x100, 24, "\x01Index"));
        // An address from 40 up selects a row, here 43 - 40 = 3, and the lower addresses after it
        // are columns in that row. The row triplet therefore has to come first. The data of the
        // other two is a width, 6 and 3 cells.
        feeder.push(packet26(0x100, {
                                        Triplet {.address = 40 + 3, .mode = 0x04, .data = 0},  // row 3
                                        Triplet {.address = 4, .mode = 0x05, .data = 6},       // control
                                        Triplet {.address = 20, .mode = 0x0A, .data = 3},      // pointer area
                                    }));
        const std::array<std::optional<PageLink>, 6> links {
            PageLink {1, 0x01, 0x3F7F}, PageLink {1, 0xA0, 0x3F7F},  // red; green names no page of the index
            PageLink {2, 0x00, 0x3F7F}, PageLink {3, 0x00, 0x0005},  // yellow; cyan with a sub-code
            PageLink {4, 0x00, 0x3F7F}, PageLink {8, 0x99, 0x3F7F},  // link 4 has no key; index
        };
        // The links belong to magazine 1, whose current page is still sub-page 1 of 0x100, so this
        // has to be sent before the next header.
        feeder.push(brimtal_core::packet::editorial_links::encode::links(1, links, true, 0));
        feeder.push(header(0x100, 0x0002, "BRIMTAL   100  Mon 14 Dec 10:01"));
        feeder.push(row(0x100, 1, "Second sub-page"));
        feeder.push(header(0x1A0, 0x0000));
        feeder.push(row(0x1A0, 1, "Not in the index"));
        feeder.push(header(0x200, 0x0000, "", C5_NEWSFLASH));
        feeder.push(row(0x200, 24, "Boxed page"));
        feeder.finish();
        // Sub-page 2 arrived later, so the view asks for sub-page 1, which has the flashing and
        // concealed rows.
        engine.views[0x100] = ViewRecord {.subcode = 0x0001};
    }

    // Rendering also updates what the engine remembers of the page. A later call draws just the
    // differences from the call before it, so the order of calls in a test matters.
    std::optional<render::Rendered> render(std::uint16_t page, std::uint64_t time_us = 0,
                                           std::optional<std::span<const std::uint8_t>> previous = std::nullopt)
    {
        return engine.render_over(page, time_us, previous, {});
    }

    Engine engine = Engine::with_store(16);
    // It has the full raster length, so the engine accepts it as a previous raster and keeps its
    // bytes in unchanged rows.
    const std::vector<std::uint8_t> poisoned = std::vector<std::uint8_t>(render::RASTER_BYTES, POISON);
};

TEST_F(RenderOver, PageNumbersOutsideTheIndexAndMissingPagesGiveNothing)
{
    // Without this check, a refusal of 0x1A0 below could simply mean that the page was not stored.
    ASSERT_NE(render::stored_page(engine, 0x1A0, std::nullopt), nullptr) << "stored, but not a page of the index";
    // These numbers are below 0x100, above 0x8FF, or contain a digit from A to F.
    for (std::uint16_t page : {0x1A0, 0x0FF, 0x900, 0x8FF, 0x10A, 0x000}) {
        EXPECT_FALSE(render(page).has_value()) << std::hex << page;
    }
    EXPECT_FALSE(render(0x101).has_value()) << "not stored";
    EXPECT_TRUE(render(0x100).has_value());
}

TEST_F(RenderOver, UnchangedPageDrawsNoRowAndGivesTheSameBytes)
{
    const auto first = render(0x100);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->raster.size(), render::RASTER_BYTES);

    const auto again = render(0x100, 0, first->raster);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->raster, first->raster);
    EXPECT_EQ(*again, *first);

    // Equal bytes can't tell a copied row from one drawn again. With poison as the previous
    // raster, a drawn row would show.
    EXPECT_EQ(rows_drawn(render(0x100, 0, poisoned)->raster), 0U);
}

TEST_F(RenderOver, WithoutAUsablePreviousRasterThePageIsDrawnWhole)
{
    const auto first = render(0x100);
    ASSERT_TRUE(first.has_value());
    // The page has not changed since the first call, yet with no raster to build on its rows must
    // be drawn again.
    EXPECT_EQ(render(0x100)->raster, first->raster);
    // One byte too many makes the raster unusable, and any poison copied from it would break the
    // comparison.
    const std::vector<std::uint8_t> other_length(render::RASTER_BYTES + 1, POISON);
    EXPECT_EQ(render(0x100, 0, other_length)->raster, first->raster);
}

TEST_F(RenderOver, ReusedBuffersLeaveOnlyTheSmallListsToAllocate)
{
    auto first = render(0x200);
    ASSERT_TRUE(first.has_value());
    // The spare buffer is copied before counting starts and then moved into the call, so it can
    // supply the storage for the new raster.
    std::vector<std::uint8_t> spare = first->raster;

    const std::size_t before = brimtal_base::testing::allocation_count();
    const auto again = engine.render_over(0x200, 0, first->raster, std::move(spare));
    // The count is taken before the assertion, which could allocate memory itself.
    const std::size_t allocations = brimtal_base::testing::allocation_count() - before;
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(allocations, 1U) << "the sub-code list; no raster, no composed page";
}

TEST_F(RenderOver, FlashPhaseChangesRedrawOnlyTheRowsThatFlash)
{
    const auto on = render(0x100, SLOW_FLASH_ON_US);
    ASSERT_TRUE(on.has_value());
    EXPECT_TRUE(on->has_flashing);
    EXPECT_EQ(on->flash_use_mask, 0x01) << "the slow flash";
    EXPECT_EQ(on->flash_phase.bits, 0x0D);

    const auto off = render(0x100, SLOW_FLASH_OFF_US, on->raster);
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(off->flash_phase.bits, 0x0A);
    EXPECT_NE(off->raster, on->raster);

    // A fast phase changes, the slow flash stays off: nothing to draw.
    EXPECT_EQ(rows_drawn(render(0x100, SLOW_FLASH_OFF_LATER_US, poisoned)->raster), 0U);
    // Back on: only the flashing row is drawn, and the page is as it was.
    const auto back = render(0x100, SLOW_FLASH_ON_US + 1'000'000, off->raster);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->raster, on->raster);
    // The call before this one was in the on phase, so the poison shows exactly which row the
    // change to off draws.
    EXPECT_EQ(rows_drawn(render(0x100, SLOW_FLASH_OFF_US, poisoned)->raster), 1U << 5);

    const auto steady = render(0x200);
    ASSERT_TRUE(steady.has_value());
    EXPECT_FALSE(steady->has_flashing);
    EXPECT_EQ(steady->flash_use_mask, 0);
}

TEST_F(RenderOver, RevealRedrawsOnlyRowsWithConcealedCells)
{
    ASSERT_TRUE(render(0x100).has_value());
    // The first rendering was made without reveal, so the flag is the only change the engine can
    // find.
    engine.views[0x100].flags = decoder::engine::VIEW_FLAG_REVEAL;
    EXPECT_EQ(rows_drawn(render(0x100, 0, poisoned)->raster), 1U << 6);
}

TEST_F(RenderOver, PointerAreaIsMarkedAndPressed)
{
    const auto plain = render(0x100);
    ASSERT_TRUE(plain.has_value());
    // A foreground and a background pixel of the "A" in row 2, column 0.
    constexpr std::size_t line = 2 * 20 + 8;
    // Searching for the first white pixel keeps the test independent of the exact shape of the
    // letter.
    std::size_t glyph_x = 0;
    while (glyph_x < 12 && pixel(*plain, line, glyph_x) != 7)
        ++glyph_x;
    ASSERT_LT(glyph_x, 12U) << "no white pixel on the line";
    constexpr std::size_t background_x = 0;
    ASSERT_EQ(pixel(*plain, line, background_x), 0);

    // The area is row 2, column 0, four cells wide and one high, just the word "Area".
    engine.pointer_areas[0x100] = {.area = {2, 0, 4, 1}, .pressed = false};
    const auto marked = render(0x100, 0, poisoned);
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(rows_drawn(marked->raster), 1U << 2);
    // The second table starts at entry 8, so white 7 becomes 7 + 8 = 15. Black 0 becomes entry 8,
    // which lets the row colour 0 through.
    EXPECT_EQ(pixel(*marked, line, glyph_x), 15) << "white moves to the second colour table";
    EXPECT_EQ(pixel(*marked, line, background_x), 0) << "black becomes transparent: the row colour";

    engine.pointer_areas[0x100].pressed = true;
    const auto pressed = render(0x100, 0, poisoned);
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ(rows_drawn(pressed->raster), 1U << 2);
    EXPECT_EQ(pixel(*pressed, line, glyph_x), 0) << "pressed: the colours swap";
    EXPECT_EQ(pixel(*pressed, line, background_x), 15);
    EXPECT_EQ(pixel(*pressed, line, 4 * 12), 0) << "column 4 is outside the area";
}

TEST_F(RenderOver, ViewModeTwoGivesNothingAndTheNextRenderingDrawsEverything)
{
    ASSERT_TRUE(render(0x100).has_value());
    // Besides giving no picture, this mode makes the engine forget the last one, so going back to
    // normal can't build on old rows.
    engine.views[0x100].mode = decoder::engine::ViewMode::NOT_RENDERED;
    EXPECT_FALSE(render(0x100).has_value());
    engine.views[0x100].mode = decoder::engine::ViewMode::NORMAL;
    EXPECT_EQ(rows_drawn(render(0x100, 0, poisoned)->raster), render::ALL_ROWS);
}

TEST_F(RenderOver, PageThatLeavesTheStoreInvalidatesItsCache)
{
    ASSERT_TRUE(render(0x100).has_value());
    // This has to be a copy made before the resets, because the pointer refers to the page in the
    // store.
    const brimtal_core::acq::store::StoredPage kept = *render::stored_page(engine, 0x100, 0x0001);
    // Both sub-pages have to go, or the page number would still be found in the store.
    for (std::uint16_t subcode : {0x0001, 0x0002}) {
        const auto slot = engine.acquisition.pages.find(1, 0x00, subcode);
        ASSERT_TRUE(slot.has_value());
        engine.acquisition.pages.reset(*slot);
    }
    EXPECT_FALSE(render(0x100).has_value());

    // The page comes back as a pinned copy: every row is drawn.
    engine.pinned_pages.emplace(0x100, kept);
    // The copy has the same contents as the page drawn first. If the old cache were still used, no
    // row would differ and none would be drawn.
    EXPECT_EQ(rows_drawn(render(0x100, 0, poisoned)->raster), render::ALL_ROWS);
}

TEST_F(RenderOver, PinnedCopyIsShownInsteadOfTheStore)
{
    auto pinned = *render::stored_page(engine, 0x100, 0x0002);
    engine.pinned_pages.emplace(0x100, pinned);
    const auto rendered = render(0x100);
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(rendered->subcode, 0x0002) << "the view asks for 0x0001, the pinned copy wins";
}

TEST_F(RenderOver, SideInformationOfThePage)
{
    engine.link_lines[PageSubcode {0x100, 0x0001}] = {
        .spans = {{.row = 1, .column = 0, .length = 12, .target = "title"}},
        .entries = {{.target = "entry", .value = 7}},
    };
    const auto rendered = render(0x100);
    ASSERT_TRUE(rendered.has_value());

    EXPECT_EQ(rendered->palette[8], (decoder::links::Rgb {0, 0, 0}));
    EXPECT_EQ(rendered->palette[1], (decoder::links::Rgb {255, 0, 0}));
    EXPECT_EQ(rendered->palette[15], (decoder::links::Rgb {0x77, 0x77, 0x77}));

    ASSERT_EQ(rendered->links.candidates.size(), 1U);
    // The span covers columns 0 to 11, but the candidate shrinks to the visible text: "Red title"
    // starts after the colour code and is 9 cells wide.
    EXPECT_EQ(rendered->links.candidates[0].column, 1) << "the colour code is a blank cell";
    EXPECT_EQ(rendered->links.candidates[0].width, 9);
    EXPECT_EQ(rendered->links.entries, engine.link_lines.begin()->second.entries);

    // A rectangle is row, column, width and height, so the triplets at columns 4 and 20 of row 3
    // come back here as one-row areas.
    EXPECT_EQ(rendered->controls, (std::vector<render::Rectangle> {{3, 4, 6, 1}}));
    EXPECT_EQ(rendered->pointer_areas, (std::vector<render::Rectangle> {{3, 20, 3, 1}}));

    using render::PageLink;
    // The order is red, green, yellow, cyan, index. Of the six links sent, the fifth is dropped,
    // and green is empty because 0x1A0 is not a page of the index. Sub-code 0x3F7F asks for no
    // particular sub-page and becomes nullopt.
    const std::array<std::optional<PageLink>, 5> links {
        PageLink {0x101, std::nullopt}, std::nullopt, PageLink {0x200, std::nullopt}, PageLink {0x300, 0x0005},
        PageLink {0x899, std::nullopt},
    };
    EXPECT_EQ(rendered->page_links, links);

    EXPECT_TRUE(rendered->row24_shown) << "packet 27/0 sets the link-control flag";
    EXPECT_EQ(rendered->subcodes, (std::vector<std::uint16_t> {0x0001, 0x0002}));
    EXPECT_EQ(rendered->subcode, 0x0001);
    EXPECT_EQ(rendered->screen_colour, 0);

    // This page was sent with a row 24 too, so its absence comes from the display rule and not
    // from missing data.
    const auto boxed = render(0x200);
    ASSERT_TRUE(boxed.has_value());
    EXPECT_FALSE(boxed->row24_shown) << "a boxed page";
    EXPECT_TRUE(boxed->controls.empty());
    EXPECT_TRUE(boxed->links.candidates.empty());
    EXPECT_EQ(boxed->page_links, (std::array<std::optional<PageLink>, 5> {}));
}

TEST_F(RenderOver, WholePageMarkGivesOneAreaOverTheGrid)
{
    Feeder feeder {engine, 10'000'000};
    feeder.push(header(0x300, 0x0000));
    feeder.push(row(0x300, 1, "Press anywhere"));
    // The last mark, at column 0 with data 0, stands for the whole page and replaces the
    // three-cell area at column 20 instead of adding a second one.
    feeder.push(packet26(0x300, {Triplet {.address = 40 + 3, .mode = 0x04, .data = 0},
                                 Triplet {.address = 20, .mode = 0x0A, .data = 3},
                                 Triplet {.address = 0, .mode = 0x0A, .data = 0}}));
    feeder.finish();
    const auto rendered = render(0x300);
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(rendered->pointer_areas, (std::vector<render::Rectangle> {{0, 0, 40, 25}}));
}

} // namespace

} // namespace render_over_test
