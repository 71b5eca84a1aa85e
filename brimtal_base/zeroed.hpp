// An array of zero bytes from the system. A large block comes as fresh pages
// that are neither written nor resident until first used, so a store sized
// for its worst case costs little while it stays empty. Only for types that
// zero bytes make valid and that need no destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace brimtal_base {

// How a Zeroed array's bytes come from the system.
enum class ZeroedPages : std::uint8_t {
    Small,  // from calloc
    // A mapping of its own, aligned to and asking for the system's large
    // (2 MiB) pages where it has them: an array written from its start costs
    // one page fault for every 2 MiB used instead of one for every 4 KiB,
    // and its resident memory grows in steps of 2 MiB. Never reused memory,
    // so nothing is cleared.
    Large,
};

// The system's large page, where it has them.
inline constexpr std::size_t LARGE_PAGE_BYTES = std::size_t { 2 } << 20;

// The bytes of a mapping from `map_zeroed`.
struct ZeroedMapping {
    void* start = nullptr;
    std::size_t bytes = 0;
};

// Why the system gave no mapping: mmap's error number.
struct MapError {
    int error_number = 0;

    [[nodiscard]] std::string display() const;
};

// A fresh private mapping of at least `bytes` zero bytes, as ZeroedPages::Large
// describes, or why there is none (a size beyond the address space among
// them). Never a mapping without a start.
[[nodiscard]] std::expected<ZeroedMapping, MapError> try_map_zeroed(std::size_t bytes);
// The same where out of memory ends the process.
[[nodiscard]] ZeroedMapping map_zeroed(std::size_t bytes);
void unmap_zeroed(ZeroedMapping mapping);
// The bytes a mapping of at least `bytes` holds: whole large pages.
[[nodiscard]] constexpr std::size_t mapped_bytes(std::size_t bytes)
{
    const std::size_t wanted = bytes == 0 ? 1 : bytes;
    return (wanted + LARGE_PAGE_BYTES - 1) / LARGE_PAGE_BYTES * LARGE_PAGE_BYTES;
}

// For a standard container whose storage may be large, such as a window's
// pixels: a block of a large page or more is a mapping of its own, as
// ZeroedPages::Large describes (written whole, it costs one page fault for
// every 2 MiB instead of one for every 4 KiB), a smaller one comes from
// operator new. Out of memory ends the process, as a failed new does.
template <typename T>
struct LargePageAllocator {
    using value_type = T;

    LargePageAllocator() = default;
    template <typename U>
    explicit(false) LargePageAllocator(const LargePageAllocator<U>&) noexcept
    {
    }

    [[nodiscard]] T* allocate(std::size_t count)
    {
        if (!is_large(count)) return std::allocator<T>().allocate(count);
        return static_cast<T*>(map_zeroed(count * sizeof(T)).start);
    }
    void deallocate(T* items, std::size_t count) noexcept
    {
        if (!is_large(count)) {
            std::allocator<T>().deallocate(items, count);
            return;
        }
        unmap_zeroed({ items, mapped_bytes(count * sizeof(T)) });
    }

    friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) = default;

private:
    static constexpr bool is_large(std::size_t count) { return count >= LARGE_PAGE_BYTES / sizeof(T); }
};

template <typename T>
class Zeroed {
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(std::is_aggregate_v<T> || std::is_scalar_v<T>);  // objects that calloc's bytes start

public:
    Zeroed() = default;
    explicit Zeroed(std::size_t count, ZeroedPages pages = ZeroedPages::Small)
        : m_count(count)
    {
        const std::size_t items = count == 0 ? 1 : count;
        if (pages == ZeroedPages::Large) {
            const ZeroedMapping mapping = map_zeroed(items * sizeof(T));
            m_items.reset(static_cast<T*>(mapping.start));
            m_items.get_deleter().mapped_bytes = mapping.bytes;
            return;
        }
        m_items.reset(static_cast<T*>(std::calloc(items, sizeof(T))));
        if (!m_items) std::abort(); // out of memory ends the process, as a failed new does
    }
    Zeroed(Zeroed&& other) noexcept
        : m_items(std::move(other.m_items))
        , m_count(std::exchange(other.m_count, 0))
    {
    }
    Zeroed& operator=(Zeroed&& other) noexcept
    {
        m_items = std::move(other.m_items);
        m_count = std::exchange(other.m_count, 0);
        return *this;
    }

    [[nodiscard]] std::span<T> span() { return { m_items.get(), m_count }; }
    [[nodiscard]] std::span<const T> span() const { return { m_items.get(), m_count }; }
    [[nodiscard]] std::size_t size() const { return m_count; }

private:
    struct Free {
        std::size_t mapped_bytes = 0;  // 0: from calloc
        void operator()(T* items) const
        {
            if (mapped_bytes == 0)
                std::free(items);
            else
                unmap_zeroed({ items, mapped_bytes });
        }
    };
    std::unique_ptr<T[], Free> m_items;
    std::size_t m_count = 0;
};

} // namespace brimtal_base
