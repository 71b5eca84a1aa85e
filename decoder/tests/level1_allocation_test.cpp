// Composition allocates nothing: this program's operator new counts the
// allocations made while a page is composed.

#include "decoder/engine/render/level1_page.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {
// Atomic because operator new may be called from more than one thread at once.
std::atomic<std::size_t> allocations { 0 };
} // namespace

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like running out of memory, so a size of zero
    // asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Level1Allocation, ComposingAPageAllocatesNothing)
{
    // Both large objects are made before the count is read, so their own allocations stay out of
    // the comparison.
    auto stored = std::make_unique<brimtal_core::acq::store::StoredPage>();
    for (std::size_t r = 0; r < 25; ++r) {
        // Keeps seven bits: row 3, column 10 gives 130, stored as 2.
        for (std::size_t c = 0; c < 40; ++c)
            stored->rows[r][c] = static_cast<std::uint8_t>((r * 40 + c) & 0x7F);
        // Sets the low 40 bits, one for each column of the row.
        stored->ever_correct_masks[r] = (1ULL << 40) - 1;
        stored->rows_present |= 1U << r;
    }
    auto page = std::make_unique<decoder::engine::render::ComposedPage>();
    brimtal_core::level1::PagePackets packets { .link_control = true };
    brimtal_core::level1::MagazineData magazine { .designations_29_0 = brimtal_core::level1::DesignationCodes { 0x20, 0x00 } };
    brimtal_core::render::PageOverlay overlay;
    overlay.clock_shown = true;

    ASSERT_GT(allocations.load(), 0U) << "the counting operator new is not in use";
    std::size_t before = allocations.load();
    decoder::engine::render::level1_page(*page, stored.get(), packets, magazine, {}, overlay);
    // The null page takes the path with nothing stored; it must not allocate either.
    decoder::engine::render::level1_page(*page, nullptr, {}, {}, {}, overlay);
    EXPECT_EQ(allocations.load(), before);
}

} // namespace
