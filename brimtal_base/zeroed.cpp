#include "brimtal_base/zeroed.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/mman.h>

namespace brimtal_base {

namespace {

constexpr std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

} // namespace

std::string MapError::display() const
{
    return std::string("cannot map memory: ") + std::strerror(error_number);
}

std::expected<ZeroedMapping, MapError> try_map_zeroed(std::size_t bytes)
{
    // A size whose rounding up would wrap around is more than any address
    // space holds.
    if (bytes > std::numeric_limits<std::size_t>::max() - 2 * LARGE_PAGE_BYTES)
        return std::unexpected(MapError { ENOMEM });
    // Mapped with a large page of room to spare, then cut to a start and end
    // on large-page boundaries, so that every part of it can be a large page.
    const std::size_t wanted = mapped_bytes(bytes);
    const std::size_t mapped = wanted + LARGE_PAGE_BYTES;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return std::unexpected(MapError { errno });
    const auto first = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t start = round_up(first, LARGE_PAGE_BYTES);
    if (start > first) munmap(base, start - first);
    if (const std::size_t tail = first + mapped - (start + wanted); tail > 0)
        munmap(reinterpret_cast<void*>(start + wanted), tail);
    // Only a hint: without large pages the mapping stays in small ones.
    madvise(reinterpret_cast<void*>(start), wanted, MADV_HUGEPAGE);
    return ZeroedMapping { reinterpret_cast<void*>(start), wanted };
}

ZeroedMapping map_zeroed(std::size_t bytes)
{
    const auto mapping = try_map_zeroed(bytes);
    if (!mapping) std::abort(); // out of memory ends the process, as a failed new does
    return *mapping;
}

void unmap_zeroed(ZeroedMapping mapping)
{
    if (mapping.start != nullptr) munmap(mapping.start, mapping.bytes);
}

} // namespace brimtal_base
