#include "brimtal_base/zeroed.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace zeroed_test {

namespace {

using brimtal_base::Zeroed;
using brimtal_base::ZeroedPages;

struct Record {
    std::uint32_t number;
    std::array<std::uint8_t, 1000> bytes;
};

TEST(Zeroed, BothKindsGiveZeroBytesThatCanBeWrittenAndMoved)
{
    for (const auto pages : { ZeroedPages::Small, ZeroedPages::Large }) {
        // 5,000 records of 1,004 bytes: more than two large pages.
        Zeroed<Record> records(5000, pages);
        ASSERT_EQ(records.size(), 5000U);
        ASSERT_EQ(records.span().size(), 5000U);
        for (const Record& r : records.span()) {
            ASSERT_EQ(r.number, 0U);
            ASSERT_TRUE(std::ranges::all_of(r.bytes, [](std::uint8_t b) { return b == 0; }));
        }
        records.span().front().number = 1;
        records.span().back().bytes.back() = 2;

        Zeroed<Record> moved(std::move(records));
        EXPECT_EQ(records.size(), 0U);
        EXPECT_EQ(moved.span().front().number, 1U);
        EXPECT_EQ(moved.span().back().bytes.back(), 2U);

        Zeroed<Record> assigned(1, pages);
        assigned = std::move(moved);
        EXPECT_EQ(assigned.size(), 5000U);
        EXPECT_EQ(assigned.span().back().bytes.back(), 2U);
    }
}

TEST(Zeroed, LargePagesStartOnALargePageBoundary)
{
    constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t { 2 } << 20;
    for (const std::size_t count : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 3 << 20 } }) {
        Zeroed<std::uint8_t> bytes(count, ZeroedPages::Large);
        EXPECT_EQ(bytes.size(), count);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.span().data()) % LARGE_PAGE, 0U) << count;
        if (count > 0) {
            bytes.span().back() = 7;
            EXPECT_EQ(bytes.span().back(), 7);
        }
    }
}

// A container's storage of a large page or more is a mapping on a large
// page boundary; smaller storage is the heap's. Either grows, shrinks and
// is given back.
TEST(Zeroed, LargePageAllocatorServesSmallAndLargeStorage)
{
    using Pixels = std::vector<std::uint32_t, brimtal_base::LargePageAllocator<std::uint32_t>>;
    constexpr std::uintptr_t LARGE_PAGE = brimtal_base::LARGE_PAGE_BYTES;
    Pixels pixels(100, 7);
    EXPECT_EQ(pixels.back(), 7U);
    pixels.assign(std::size_t { 1440 } * 900, 0x336699);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels.data()) % LARGE_PAGE, 0U);
    EXPECT_EQ(pixels.back(), 0x336699U);
    pixels.resize(std::size_t { 3 } << 20, 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels.data()) % LARGE_PAGE, 0U);
    EXPECT_EQ(pixels[std::size_t { 1440 } * 900 - 1], 0x336699U);
    EXPECT_EQ(pixels.back(), 1U);
    Pixels copy = pixels;
    EXPECT_EQ(copy, pixels);
    pixels.assign(10, 2);
    pixels.shrink_to_fit();
    EXPECT_EQ(pixels, Pixels(10, 2));
    EXPECT_EQ(brimtal_base::mapped_bytes(0), LARGE_PAGE);
    EXPECT_EQ(brimtal_base::mapped_bytes(LARGE_PAGE + 1), 2 * LARGE_PAGE);
}

// A size past the address space, or one whose rounding up to whole large
// pages would wrap around, gives an error, never a short or empty mapping.
TEST(Zeroed, AMappingTheSystemCannotGiveIsAnError)
{
    for (const std::size_t bytes : { std::size_t { 1 } << 62, std::numeric_limits<std::size_t>::max(),
             std::numeric_limits<std::size_t>::max() - (std::size_t { 3 } << 20) }) {
        const auto mapping = brimtal_base::try_map_zeroed(bytes);
        ASSERT_FALSE(mapping) << bytes;
        EXPECT_EQ(mapping.error().display(), "cannot map memory: Cannot allocate memory");
    }
    const auto small = brimtal_base::try_map_zeroed(10);
    ASSERT_TRUE(small);
    EXPECT_NE(small->start, nullptr);
    EXPECT_EQ(small->bytes, std::size_t { 2 } << 20);
    brimtal_base::unmap_zeroed(*small);
}

} // namespace

} // namespace zeroed_test
