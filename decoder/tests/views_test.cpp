// Views of a page: their entries, pinned copies of held pages, and the
// contents lists of pages with several sub-pages.

#include "decoder/engine.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "stream_pages.hpp"

#include <gtest/gtest.h>

namespace views_test {

namespace {

using decoder::engine::ContentsEntry;
using decoder::engine::Engine;
using decoder::engine::PageContents;
using decoder::testing::t42_bytes;
using decoder::testing::TestPage;
namespace to = protocol::decoder::to;

// Encodes the pages as T42 packets and gives them to the engine in one call. The result is
// dropped; the tests check the engine's state afterwards.
void feed(Engine& engine, const std::vector<TestPage>& pages)
{
    (void)engine.feed_whole(decoder::engine::WholeFormat::Packets, decoder::engine::WholeRole::Data, t42_bytes(pages));
}

// Every view here is of page 0x150 with mix off, so a test varies only the sub-code, hold and
// reveal.
to::View view(std::optional<std::uint16_t> subcode, bool hold, bool reveal = false)
{
    return { .page = 0x150, .reveal = reveal, .hold = hold, .mix = false, .subcode = subcode };
}

// The first letter of row 1 of the page's pinned copy.
char pinned_letter(const Engine& engine)
{
    // '-' stands for no pinned copy. The mask drops the top bit, where teletext characters carry
    // their parity, so the result compares with plain letters.
    const auto found = engine.pinned_pages.find(0x150);
    if (found == engine.pinned_pages.end()) return '-';
    return static_cast<char>(found->second.rows[1][0] & 0x7F);
}

TEST(Views, AnEntryLivesWhileTheViewAsksForSomething)
{
    Engine engine = Engine::with_store(256);
    engine.set_view(view(std::nullopt, false, true));
    ASSERT_TRUE(engine.views.contains(0x150));
    EXPECT_EQ(engine.views.at(0x150).flags, decoder::engine::VIEW_FLAG_REVEAL);
    // With reveal off, no hold and no sub-code, nothing is left to remember, so the entry goes.
    engine.set_view(view(std::nullopt, false));
    EXPECT_FALSE(engine.views.contains(0x150));
}

TEST(Views, HoldingPinsACopyThatOnlyANewSubcodeReplaces)
{
    Engine engine = Engine::with_store(256);
    engine.set_view(view(2, true));
    EXPECT_EQ(pinned_letter(engine), '-') << "a page not stored yet pins nothing";

    feed(engine, { { .page = 0x150, .subcode = 2, .rows = { "B" } }, { .page = 0x150, .subcode = 3, .rows = { "C" } } });
    // The hold set before the feed found no page, so the same view is set again now that sub-page
    // 2 is stored.
    engine.set_view(view(2, true));
    EXPECT_EQ(pinned_letter(engine), 'B');
    engine.set_view(view(3, true));
    EXPECT_EQ(pinned_letter(engine), 'C') << "another sub-code takes a new copy";

    // Replaces the stored sub-page 3 while its older copy is pinned, so the store has D and the
    // pin still has C.
    feed(engine, { { .page = 0x150, .subcode = 3, .rows = { "D" } } });
    engine.set_view(view(3, true));
    EXPECT_EQ(pinned_letter(engine), 'C') << "the same sub-code keeps the copy";
    const auto composed = engine.compose_for_view(0x150);
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->cells[1][0].glyph.code, 'C') << "the held page shows its copy";

    // Dropping the hold removes the pin. With no sub-code asked for, the view then shows sub-page
    // 3, the last one fed.
    engine.set_view(view(std::nullopt, false));
    EXPECT_EQ(pinned_letter(engine), '-');
    EXPECT_EQ(engine.compose_for_view(0x150)->cells[1][0].glyph.code, 'D') << "released: the newest sub-page";
}

TEST(Contents, AListForTwoOrMoreSubpagesSentWhenItChanges)
{
    // Room for two sub-pages only, so that the third one fed later pushes one out.
    Engine engine = Engine::with_store(2);
    const std::vector<std::uint16_t> page { 0x150 };
    feed(engine, { { .page = 0x150, .subcode = 1, .rows = { "ONE" } } });
    EXPECT_TRUE(engine.build_contents(page).empty()) << "one sub-page has no list";

    feed(engine, { { .page = 0x150, .subcode = 2, .rows = { "TWO" } } });
    EXPECT_EQ(engine.build_contents(page),
        (std::vector<PageContents> { { 0x150, { ContentsEntry { 1, "ONE" }, ContentsEntry { 2, "TWO" } } } }));
    // Only row 2 is new. The title comes from row 1, so the list equals the one already returned.
    feed(engine, { { .page = 0x150, .subcode = 2, .rows = { "TWO", "MORE" } } });
    EXPECT_TRUE(engine.build_contents(page).empty()) << "the same titles: nothing";

    // Another page takes a slot of the two: page 150 is left with one.
    feed(engine, { { .page = 0x160, .rows = { "OTHER" } } });
    std::array<std::uint16_t, 64> subcodes {};
    // Page 0x150 is asked for as magazine 1 and page 0x50.
    ASSERT_EQ(engine.acquisition.pages.subcodes(1, 0x50, subcodes), 1u);
    // A list was returned before, so falling to one sub-page gives an empty list to replace it,
    // unlike the first call, where one sub-page gave nothing.
    EXPECT_EQ(engine.build_contents(page), (std::vector<PageContents> { { 0x150, {} } }));
    EXPECT_TRUE(engine.build_contents(page).empty()) << "the empty list goes once";
}

} // namespace

} // namespace views_test
