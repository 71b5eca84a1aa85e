// Composition allocates nothing.

#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/compose/level1_page.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>


namespace compose_level1_allocation_test {

namespace {

TEST(Level1Allocation, ComposingAPageAllocatesNothing)
{
    auto stored = std::make_unique<brimtal_core::acq::store::StoredPage>();
    for (std::size_t r = 0; r < 25; ++r) {
        // The codes count up through the 1000 cells and wrap at 128, so all 7-bit codes occur,
        // control codes included.
        for (std::size_t c = 0; c < 40; ++c)
            stored->rows[r][c] = static_cast<std::uint8_t>((r * 40 + c) & 0x7F);
        stored->ever_correct_masks[r] = (1ULL << 40) - 1;
        stored->rows_present |= 1U << r;
    }
    auto page = std::make_unique<brimtal_core::compose::ComposedPage>();
    // Packets, magazine data and a clock are supplied so that more of the composition runs than
    // with the defaults.
    brimtal_core::level1::PagePackets packets { .link_control = true };
    brimtal_core::level1::MagazineData magazine { .designations_29_0 = brimtal_core::level1::DesignationCodes { 0x20, 0x00 } };
    brimtal_core::render::PageOverlay overlay;
    overlay.clock_shown = true;

    ASSERT_GT(brimtal_base::testing::allocation_count(), 0U) << "the counting operator new is not in use";
    // The inputs and the page exist by now, so the difference between the counts belongs to the
    // two calls below.
    std::size_t before = brimtal_base::testing::allocation_count();
    brimtal_core::compose::level1_page(*page, stored.get(), packets, magazine, {}, overlay);
    // A null stored page takes a different path through level1_page, which must not allocate
    // either.
    brimtal_core::compose::level1_page(*page, nullptr, {}, {}, {}, overlay);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

} // namespace

} // namespace compose_level1_allocation_test
