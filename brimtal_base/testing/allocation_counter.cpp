#include "brimtal_base/testing/allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>  // the replaced declarations

namespace {

std::atomic<std::size_t> allocations {0};
std::atomic<std::size_t> live {0};

// Counts a block the C library gave (none when it gave none).
void* counted(void* p)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (p) live.fetch_add(::malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}

void* counted_allocate(std::size_t size)
{
    if (void* p = counted(std::malloc(size == 0 ? 1 : size)))
        return p;
    std::abort();  // out of memory in a test program
}

void* counted_allocate(std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t>(alignment);
    void* p = nullptr;
    if (::posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0)
        p = nullptr;
    return counted(p);
}

void counted_free(void* p) noexcept
{
    if (!p) return;
    live.fetch_sub(::malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

namespace brimtal_base::testing {

std::size_t allocation_count() { return allocations.load(std::memory_order_relaxed); }

std::size_t live_bytes() { return live.load(std::memory_order_relaxed); }

} // namespace brimtal_base::testing

void* operator new(std::size_t size) { return counted_allocate(size); }
void* operator new[](std::size_t size) { return counted_allocate(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
// The nothrow forms too (std::stable_sort's temporary buffer uses them), so
// that every allocation of the program comes from malloc and is counted.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
// And the forms for types aligned beyond what malloc gives.
void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* p = counted_allocate(size, alignment))
        return p;
    std::abort();  // out of memory in a test program
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return counted_allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return counted_allocate(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { counted_free(p); }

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
