#include "brimtal_base/testing/allocation_counter.hpp"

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

namespace brimtal_base::testing {

std::size_t allocation_count() { return allocations.load(std::memory_order_relaxed); }

} // namespace brimtal_base::testing

void* operator new(std::size_t size) { return counted_allocate(size); }
void* operator new[](std::size_t size) { return counted_allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too (std::stable_sort's temporary buffer uses them), so
// that every allocation of the program comes from malloc and is counted.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps what it loaded until the process ends, so the leak check
// of a test program that draws text would report the library's memory; so
// do SDL's audio layer and the sound server's client library, which the
// launcher's player opens in the tests that run it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libSDL2\nleak:libpulse\nleak:libasound\n";
}
#endif
