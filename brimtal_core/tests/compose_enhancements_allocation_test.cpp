// The level 2.5 pass allocates nothing, even at the limits of object
// invocation.

#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/compose/enhancements.hpp"
#include "brimtal_core/compose/level1_page.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_core/tests/enhance_fixture.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace compose_enhancements_allocation_test {

namespace {

TEST(EnhancementsAllocation, ComposingAPageAtTheObjectLimitsAllocatesNothing)
{
    auto stored = std::make_unique<brimtal_core::acq::store::StoredPage>();
    brimtal_core::testing::Store store;
    brimtal_core::testing::build_object_limits_page(*stored, store.store);
    auto page = std::make_unique<brimtal_core::compose::ComposedPage>();
    const brimtal_core::compose::CompositionOptions options { .level = brimtal_core::PresentationLevel::LEVEL_3_5 };
    // The enhancement pass works on a page that level 1 has already composed. This call stays
    // ahead of the first count, so the test measures the enhancement pass alone.
    brimtal_core::compose::level1_page(*page, stored.get(), {}, {}, options, {});

    // The make_unique calls above must already have been counted. With a count of zero, the
    // comparison below would pass without measuring anything.
    ASSERT_GT(brimtal_base::testing::allocation_count(), 0U) << "the counting operator new is not in use";
    const std::size_t before = brimtal_base::testing::allocation_count();
    // Nothing else may stand between the two counts. The check of the glyph afterwards rules out a
    // pass that allocates nothing because it returned early.
    brimtal_core::compose::apply_enhancements(*page, *stored, {}, {}, store.store, options, {});
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_EQ(page->cells[1][0].glyph.code, 'A');  // the objects were placed
}

} // namespace

} // namespace compose_enhancements_allocation_test
