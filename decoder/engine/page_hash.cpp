/*
 * Reduces a page's stored rows to one 64-bit value, so that two receptions of a page can be
 * compared without keeping the earlier text. of_rows packs the rows into one flat message;
 * siphash13 takes it in as 8-byte words through State::compress, then mixes further and folds the
 * four state words into the result.
 */
#include "decoder/engine/page_hash.hpp"

#include <array>
#include <bit>

namespace decoder::engine::page_hash {

namespace {

using brimtal_core::acq::store::ROW_BYTES;
using brimtal_core::acq::store::STORED_ROWS;

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round()
    {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t m)
    {
        v3 ^= m;
        round(); // one compression round
        v0 ^= m;
    }
};

// n may be 0 to 8: with 0 nothing is read and the result is 0, above 8 the shift would exceed the
// width of the value.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return value;
}

void put_le(std::uint8_t* p, std::uint64_t value)
{
    for (std::size_t i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// 8 bytes of row count, then per row 8 bytes of length and its 40 bytes.
constexpr std::size_t HASHED_BYTES = 8 + STORED_ROWS * (8 + ROW_BYTES);

} // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes)
{
    State s { k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
        k1 ^ 0x7465646279746573ULL };
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(bytes.data() + i, 8));
    // The low 8 bits of the length fill the top byte, the 0 to 7 left-over bytes lie below it. A
    // page's message of 8 + 26 * 48 = 1256 bytes is 157 whole words with nothing left over, so
    // here this word is 0xE8 << 56.
    const std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56
        | load_le(bytes.data() + whole, bytes.size() - whole);
    s.compress(last);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 3; ++i) s.round(); // three finalisation rounds
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t of_rows(const std::array<brimtal_core::acq::store::StoredRow, STORED_ROWS>& rows)
{
    std::array<std::uint8_t, HASHED_BYTES> message {};
    std::uint8_t* at = message.data();
    put_le(at, STORED_ROWS);
    at += 8;
    for (const auto& row : rows) {
        put_le(at, ROW_BYTES);
        at += 8;
        for (const std::uint8_t b : row) *at++ = b;
    }
    return siphash13(0, 0, message);
}

} // namespace decoder::engine::page_hash
