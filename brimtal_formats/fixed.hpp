// Containers of fixed capacity for records that readers fill while reading:
// they never allocate, so a record can be reset and refilled for every page.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brimtal_formats::fixed {

// Up to N bytes of text, kept in place.
template <std::size_t N>
struct Text {
    static_assert(N <= 0xFFFF);
    static constexpr std::size_t CAPACITY = N;

    std::array<char, N> bytes {};
    std::uint16_t length = 0;

    [[nodiscard]] constexpr std::string_view view() const { return { bytes.data(), length }; }
    [[nodiscard]] constexpr bool empty() const { return length == 0; }

    // Keeps the first N bytes of the text as they are; true when all fitted.
    // Callers that hold UTF-8 cut it on a character boundary first.
    constexpr bool assign(std::string_view text)
    {
        std::size_t kept = std::min(text.size(), N);
        std::copy_n(text.begin(), kept, bytes.begin());
        length = static_cast<std::uint16_t>(kept);
        return kept == text.size();
    }

    constexpr void clear() { length = 0; }

    friend constexpr bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
};

// Up to N values, in the order they were added.
template <typename T, std::size_t N>
struct List {
    static_assert(N <= 0xFF);
    static constexpr std::size_t CAPACITY = N;

    std::array<T, N> items {};
    std::uint8_t count = 0;

    [[nodiscard]] constexpr std::size_t size() const { return count; }
    [[nodiscard]] constexpr bool empty() const { return count == 0; }
    [[nodiscard]] constexpr bool full() const { return count == N; }
    [[nodiscard]] constexpr std::span<const T> view() const { return { items.data(), count }; }
    [[nodiscard]] constexpr std::span<T> view() { return { items.data(), count }; }
    constexpr const T* begin() const { return items.data(); }
    constexpr const T* end() const { return items.data() + count; }
    constexpr T* begin() { return items.data(); }
    constexpr T* end() { return items.data() + count; }
    constexpr const T& operator[](std::size_t i) const { return items[i]; }
    constexpr T& operator[](std::size_t i) { return items[i]; }

    // Appends the value; false (and nothing changed) when the list is full.
    constexpr bool push(const T& value)
    {
        if (full())
            return false;
        items[count++] = value;
        return true;
    }

    constexpr void clear()
    {
        items = {};
        count = 0;
    }

    friend constexpr bool operator==(const List& a, const List& b)
    {
        return std::ranges::equal(a.view(), b.view());
    }
};

} // namespace brimtal_formats::fixed
