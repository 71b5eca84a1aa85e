// What a value holds of the heap beyond itself, counted as the blocks the C
// library's allocator gives it: what a message waiting in a queue costs the
// process while it waits. Texts and lists are counted by their capacity, not
// their length, and none of this allocates.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimtal_base::heap_blocks {

// A block of n bytes takes n rounded up to the allocator's 16-byte steps and
// a header of its own. The header is 8 bytes and a step 16 on a 64-bit
// system, so a header and the rounding of n + 8 never come to more than this.
inline constexpr std::uint64_t STEP_BYTES = 16;
inline constexpr std::uint64_t HEADER_BYTES = 16;
// A block of at least 128 KiB (the allocator's first threshold for mapping
// a block on its own) may take whole 4 KiB pages: counted so.
inline constexpr std::uint64_t MAPPED_FROM_BYTES = 128 * 1024;
inline constexpr std::uint64_t PAGE_BYTES = 4096;
// A text of at most this many bytes is kept inside the string itself.
inline constexpr std::size_t IN_PLACE_TEXT_BYTES = 15;
static_assert(std::string().capacity() == IN_PLACE_TEXT_BYTES, "a text's room inside the string");

[[nodiscard]] constexpr std::uint64_t round_up(std::uint64_t n, std::uint64_t step)
{
    return (n + step - 1) / step * step;
}

// A block asked for with n bytes (none for 0).
[[nodiscard]] constexpr std::uint64_t block_bytes(std::uint64_t n)
{
    if (n == 0) return 0;
    const std::uint64_t small = round_up(n, STEP_BYTES) + HEADER_BYTES;
    return n < MAPPED_FROM_BYTES ? small : round_up(small, PAGE_BYTES);
}

// A text's block: none while it fits inside the string.
[[nodiscard]] inline std::uint64_t text_bytes(const std::string& text)
{
    return text.capacity() > IN_PLACE_TEXT_BYTES ? block_bytes(text.capacity() + 1) : 0;
}

[[nodiscard]] inline std::uint64_t text_bytes(const std::optional<std::string>& text)
{
    return text ? text_bytes(*text) : 0;
}

// A list's block of elements (none while it has no room).
template <typename T> [[nodiscard]] std::uint64_t list_bytes(const std::vector<T>& list)
{
    return block_bytes(list.capacity() * sizeof(T));
}

// A list's block and what each of its elements holds in turn.
template <typename T, std::invocable<const T&> Each>
[[nodiscard]] std::uint64_t list_bytes(const std::vector<T>& list, Each each)
{
    std::uint64_t bytes = list_bytes(list);
    for (const T& element : list) bytes += each(element);
    return bytes;
}

// A visitor's arm for the kinds of a message that hold nothing on the heap.
// Each is named, so that a visitor built with it still takes no kind it was
// not told of (brimtal_base::every_kind).
template <typename... Kinds> struct HoldsNothing {
    template <typename T>
        requires(std::same_as<T, Kinds> || ...)
    constexpr std::uint64_t operator()(const T&) const
    {
        return 0;
    }
};

} // namespace brimtal_base::heap_blocks
