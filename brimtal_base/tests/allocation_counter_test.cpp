/*
 * Checks the allocation counter against the forms of the global new and delete operators. A table
 * pairs each way of making a block with a matching way of freeing it, and one loop takes every
 * pair through the same readings: before the block exists, while it lives and after it is gone.
 * The readings are compared as differences, so nothing else that is counted may allocate or free
 * between the first and the last.
 */
#include "brimtal_base/testing/allocation_counter.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>

namespace allocation_counter_test {
namespace {

using brimtal_base::testing::allocation_count;
using brimtal_base::testing::live_bytes;

// The 100 bytes are padded to a multiple of the alignment, so sizeof is 128. An alignment above
// the default of new makes even a plain new expression call the aligned operator.
struct alignas(64) Aligned {
    std::byte bytes[100];
};

// Every form of the global allocation functions: each block counts once and
// holds at least its bytes while it lives, and its delete takes them back,
// however it is deleted (plain, sized, aligned, without exceptions).
TEST(AllocationCounter, LiveBytesRiseWithEachBlockAndFallWhenItIsDeleted)
{
    struct Case {
        const char* form;
        std::size_t bytes;
        // A block must go back through a delete that fits its new: array with array, aligned with
        // the same alignment, and a sized delete with the size asked for. Any other pairing is
        // undefined.
        std::function<void*()> make;
        std::function<void(void*)> unmake;
    };
    constexpr std::size_t N = 1000;
    constexpr auto A = std::align_val_t { alignof(Aligned) };
    const Case cases[] = {
        { "new, delete", N, [] { return ::operator new(N); }, [](void* p) { ::operator delete(p); } },
        { "new, sized delete", N, [] { return ::operator new(N); }, [](void* p) { ::operator delete(p, N); } },
        { "new[], delete[]", N, [] { return ::operator new[](N); }, [](void* p) { ::operator delete[](p); } },
        { "new[], sized delete[]", N, [] { return ::operator new[](N); }, [](void* p) { ::operator delete[](p, N); } },
        { "nothrow new, nothrow delete", N, [] { return ::operator new(N, std::nothrow); },
            [](void* p) { ::operator delete(p, std::nothrow); } },
        { "nothrow new[], nothrow delete[]", N, [] { return ::operator new[](N, std::nothrow); },
            [](void* p) { ::operator delete[](p, std::nothrow); } },
        { "aligned new, aligned delete", N, [&] { return ::operator new(N, A); },
            [&](void* p) { ::operator delete(p, A); } },
        { "aligned new, sized aligned delete", N, [&] { return ::operator new(N, A); },
            [&](void* p) { ::operator delete(p, N, A); } },
        { "aligned new[], aligned delete[]", N, [&] { return ::operator new[](N, A); },
            [&](void* p) { ::operator delete[](p, A); } },
        { "aligned new[], sized aligned delete[]", N, [&] { return ::operator new[](N, A); },
            [&](void* p) { ::operator delete[](p, N, A); } },
        { "aligned nothrow new, aligned nothrow delete", N, [&] { return ::operator new(N, A, std::nothrow); },
            [&](void* p) { ::operator delete(p, A, std::nothrow); } },
        { "aligned nothrow new[], aligned nothrow delete[]", N,
            [&] { return ::operator new[](N, A, std::nothrow); }, [&](void* p) { ::operator delete[](p, A, std::nothrow); } },
        { "new of an over-aligned type", sizeof(Aligned), [] { return static_cast<void*>(new Aligned); },
            [](void* p) { delete static_cast<Aligned*>(p); } },
    };
    for (const Case& c : cases) {
        // Comes before the readings, since building the trace allocates.
        SCOPED_TRACE(c.form);
        const std::size_t live_before = live_bytes();
        const std::size_t count_before = allocation_count();
        void* p = c.make();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(allocation_count(), count_before + 1);
        EXPECT_GE(live_bytes(), live_before + c.bytes);
        // For 1000 bytes the rise must be 1000 to 1063, which leaves room for rounding but not for
        // a block counted twice.
        EXPECT_LT(live_bytes(), live_before + c.bytes + 64) << "the usable size of one block";
        c.unmake(p);
        EXPECT_EQ(live_bytes(), live_before);
        // The count tells allocations made, not blocks alive, so a delete leaves it as it was.
        EXPECT_EQ(allocation_count(), count_before + 1);
    }
}

} // namespace
} // namespace allocation_counter_test
