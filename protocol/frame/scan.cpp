/*
 * Turns comparisons of page dots into bitmaps and searches these for the next set or clear bit.
 * Both builders rest on one 64-byte compare, whose SSE2 and portable forms give the same bits;
 * both searches share one loop.
 */
#include "protocol/frame/scan.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace protocol::frame::scan {

namespace {

[[maybe_unused]] std::uint64_t load_le(const std::uint8_t* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // Byte k in memory has to be byte k of the word's value, or the bits would come out in reverse
    // dot order.
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    return word;
}

// Bit j set where a[j] != b[j], for j in 0 to 63.
std::uint64_t differ64(const std::uint8_t* a, const std::uint8_t* b)
{
#if defined(__SSE2__)
    std::uint64_t equal = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
        auto lanes = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        // Widened before the shift, since the last block moves up by 48 bits.
        equal |= std::uint64_t { lanes } << (16 * k);
    }
    return ~equal;
#else
    std::uint64_t differ = 0;
    for (std::size_t k = 0; k < 8; ++k)
        differ |= std::uint64_t { nonzero_bytes(load_le(a + 8 * k) ^ load_le(b + 8 * k)) } << (8 * k);
    return differ;
#endif
}

std::size_t next_in(const Bitmap& bits, std::size_t from, std::size_t to, std::uint64_t flip)
{
    // Also keeps to - 1 from wrapping at 0 and a start at DOTS from reading past the bitmap.
    if (from >= to) return to;
    std::size_t w = from / WORD_DOTS;
    // Drops the dots before `from`: from 70, w is 1 and bits 0 to 5 are cleared.
    std::uint64_t word = (bits[w] ^ flip) & (~std::uint64_t { 0 } << (from % WORD_DOTS));
    const std::size_t last_word = (to - 1) / WORD_DOTS;
    while (word == 0) {
        if (++w > last_word) return to;
        word = bits[w] ^ flip;
    }
    std::size_t found = w * WORD_DOTS + static_cast<std::size_t>(std::countr_zero(word));
    // The last word is not cut at `to`: with `to` 200, bit 10 of word 3 is dot 202, so 200 is
    // returned.
    return found < to ? found : to;
}

} // namespace

void differences(std::span<const std::uint8_t, DOTS> a, std::span<const std::uint8_t, DOTS> b, Bitmap& out)
{
    for (std::size_t w = 0; w < WORDS; ++w)
        out[w] = differ64(a.data() + w * WORD_DOTS, b.data() + w * WORD_DOTS);
}

void run_ends(std::span<const std::uint8_t, DOTS> dots, Bitmap& out)
{
    // Each dot against its right neighbour; the last word would read one
    // dot past the page, so it is done dot by dot.
    for (std::size_t w = 0; w + 1 < WORDS; ++w)
        out[w] = differ64(dots.data() + w * WORD_DOTS, dots.data() + w * WORD_DOTS + 1);
    const std::size_t base = (WORDS - 1) * WORD_DOTS;
    // The last dot has no right neighbour but closes the final run, so its bit is set outright.
    std::uint64_t last = std::uint64_t { 1 } << (WORD_DOTS - 1);
    for (std::size_t j = 0; j + 1 < WORD_DOTS; ++j) {
        if (dots[base + j] != dots[base + j + 1]) last |= std::uint64_t { 1 } << j;
    }
    out[WORDS - 1] = last;
}

std::size_t next_set(const Bitmap& bits, std::size_t from, std::size_t to)
{
    return next_in(bits, from, to, 0);
}

std::size_t next_clear(const Bitmap& bits, std::size_t from, std::size_t to)
{
    // Flipping every bit turns the search for a clear bit into one for a set bit.
    return next_in(bits, from, to, ~std::uint64_t { 0 });
}

} // namespace protocol::frame::scan
