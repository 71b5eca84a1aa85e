// Whether what brimtal_base::heap_blocks counts of a decoded value is what
// the value keeps of the heap, as the allocation counter sees it: never
// less (but for a chunk the allocator hands out whole), and more by no more
// than the allocator's rounding of each block.
#pragma once

#include "brimtal_base/heap_blocks.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"

#include <cstdint>
#include <gtest/gtest.h>

namespace brimtal_base::testing {

// What counting a block may add to the bytes the C library says it holds:
// its rounding to 16 and its header, less the 8 bytes of the allocator's own
// header that the usable size leaves out (a sanitizer's allocator gives the
// bytes asked for as usable: up to 31 more). A block of whole pages may take
// a page more than its usable size says.
inline constexpr std::uint64_t ROUNDING_BYTES = 32;
// What a block may hold beyond its count: the allocator hands out a free
// chunk whole when what would be left of it is too small to keep apart
// (under its 32-byte least), so a block asked for 32 bytes may come in a
// chunk of 64. Which chunk comes depends on what was freed before, by this
// test or another thread: a count that ignored it failed now and then.
inline constexpr std::uint64_t UNSPLIT_BYTES = 16;

// `decode()` makes the value (decoded once before, so that what the first
// use of a reader keeps for good is not counted), `count(value)` counts it.
template <typename Decode, typename Count>
::testing::AssertionResult counts_what_it_keeps(Decode decode, Count count)
{
    (void)decode();
    const std::size_t live_before = live_bytes();
    const std::size_t allocations_before = allocation_count();
    const auto value = decode();
    const std::uint64_t kept = live_bytes() - live_before;
    const std::uint64_t blocks = allocation_count() - allocations_before;
    const std::size_t counting = allocation_count();
    const std::uint64_t counted = count(value);
    if (allocation_count() != counting) return ::testing::AssertionFailure() << "counting allocated";
    if (counted + blocks * UNSPLIT_BYTES < kept)
        return ::testing::AssertionFailure() << "counted " << counted << " bytes of " << kept << " kept";
    const std::uint64_t pages = counted >= heap_blocks::MAPPED_FROM_BYTES ? heap_blocks::PAGE_BYTES : 0;
    if (counted > kept + blocks * ROUNDING_BYTES + pages)
        return ::testing::AssertionFailure()
            << "counted " << counted << " bytes of " << kept << " kept in at most " << blocks << " blocks";
    return ::testing::AssertionSuccess() << counted << " bytes counted, " << kept << " kept";
}

} // namespace brimtal_base::testing
