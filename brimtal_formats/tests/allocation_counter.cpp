#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>  // the replaced declarations

namespace {

std::atomic<std::size_t> allocations {0};

void* counted_allocate(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    std::abort();  // out of memory in a test program
}

} // namespace

namespace brimtal_formats::testing {

std::size_t allocation_count() { return allocations.load(std::memory_order_relaxed); }

} // namespace brimtal_formats::testing

void* operator new(std::size_t size) { return counted_allocate(size); }
void* operator new[](std::size_t size) { return counted_allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
