// Integer steps that clamp to their type's range instead of wrapping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace brimtal_audio_mix::saturate {

// Only operands of the same sign can overflow, so the sign of b alone tells which end was passed.
template <typename T> constexpr T add(T a, T b)
{
    T sum {};
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

template <typename T> constexpr T sub(T a, T b)
{
    T difference {};
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    // With unsigned T an overflow means b is above 0, so 3 - 5 gives 0.
    return b > 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

template <typename T> constexpr T mul(T a, T b)
{
    T product {};
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    // Unlike signs mean a negative true product; a zero operand cannot get here.
    return (a < 0) != (b < 0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

// A wider value clamped into T.
template <typename T, typename Wide> constexpr T narrow(Wide value)
{
    // Both limits are converted to Wide, so Wide must be able to hold them.
    return static_cast<T>(
        std::clamp<Wide>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

} // namespace brimtal_audio_mix::saturate
