// A list of at most N values kept in place: the core fills these for every
// page image it forwards, so they never allocate.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <span>

namespace brimtal::links {

template <class T, std::size_t N> struct Bounded {
    std::array<T, N> items {};
    std::size_t count = 0;

    [[nodiscard]] static constexpr std::size_t capacity() { return N; }
    [[nodiscard]] constexpr std::size_t size() const { return count; }
    [[nodiscard]] constexpr bool empty() const { return count == 0; }
    [[nodiscard]] constexpr bool full() const { return count == N; }
    [[nodiscard]] constexpr std::span<const T> view() const { return std::span(items).first(count); }
    [[nodiscard]] constexpr const T& operator[](std::size_t i) const { return items[i]; }
    [[nodiscard]] constexpr auto begin() const { return items.begin(); }
    [[nodiscard]] constexpr auto end() const { return items.begin() + static_cast<std::ptrdiff_t>(count); }

    // Callers check `full()` first.
    constexpr void push_back(const T& value)
    {
        assert(count < N);
        items[count++] = value;
    }
    constexpr void clear() { count = 0; }

    friend constexpr bool operator==(const Bounded& a, const Bounded& b)
    {
        return std::ranges::equal(a.view(), b.view());
    }
};

} // namespace brimtal::links
