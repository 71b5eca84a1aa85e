// Counters that stop at their largest value instead of wrapping: readers
// count bytes of inputs of any length and must never report a small number
// for a huge run.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>

namespace brimtal_core::saturating {

template <std::unsigned_integral T>
[[nodiscard]] constexpr T add(T a, T b)
{
    T sum = static_cast<T>(a + b);
    return sum < a ? std::numeric_limits<T>::max() : sum;
}

// Adds a count of another unsigned type, clamping it first.
template <std::unsigned_integral T, std::unsigned_integral U>
    requires(!std::same_as<T, U>)
[[nodiscard]] constexpr T add(T a, U b)
{
    if (b > std::numeric_limits<T>::max())
        return std::numeric_limits<T>::max();
    return add(a, static_cast<T>(b));
}

// Adds one to a counter that stops at its largest value.
template <std::unsigned_integral T> constexpr void count_up(T& counter)
{
    counter = add(counter, T { 1 });
}

static_assert(add<std::uint32_t>(0xFFFF'FFFEu, 5u) == 0xFFFF'FFFFu);
static_assert(add<std::uint32_t>(1u, std::uint64_t { 1 } << 40) == 0xFFFF'FFFFu);
static_assert(add<std::uint64_t>(40u, 2u) == 42u);

} // namespace brimtal_core::saturating
