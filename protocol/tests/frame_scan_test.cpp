/*
 * Checks word-at-a-time scans of a frame against answers worked out one dot or byte at a time. A
 * Bitmap holds one bit for each dot, and the random test reads it back through a small helper
 * instead of the searches, so an error in a search cannot hide one in the scans that build the
 * bitmaps. The searches are tested on hand-set bits.
 */
#include "protocol/frame/scan.hpp"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace frame_scan_test {

namespace {

using namespace protocol::frame;
using scan::Bitmap;

// Dot 130 is bit 2 of word 2, counting from the lowest bit. There is no range check, so dot must
// be below DOTS.
bool bit(const Bitmap& bits, std::size_t dot)
{
    return ((bits[dot / 64] >> (dot % 64)) & 1) != 0;
}

TEST(FrameScan, NonzeroBytesMarksEachNonzeroByte)
{
    // Every byte value in every position, and every mix of zero and 0xFF /
    // 0x80 / 0x01 bytes (the values that trip carries).
    for (std::size_t position = 0; position < 8; ++position) {
        for (std::uint64_t value = 0; value < 256; ++value) {
            std::uint8_t expected = value != 0 ? static_cast<std::uint8_t>(1u << position) : 0;
            EXPECT_EQ(scan::nonzero_bytes(value << (8 * position)), expected) << position << " " << value;
        }
    }
    for (std::uint8_t fill : { 0x01, 0x80, 0xFF }) {
        for (unsigned pattern = 0; pattern < 256; ++pattern) {
            std::uint64_t word = 0;
            for (unsigned k = 0; k < 8; ++k) {
                // Pattern 0b101 with fill 0x80 builds 0x800080, whose mask must be 5 again.
                if ((pattern >> k) & 1) word |= std::uint64_t { fill } << (8 * k);
            }
            EXPECT_EQ(scan::nonzero_bytes(word), pattern) << int(fill) << " " << pattern;
        }
    }
}

TEST(FrameScan, BitmapsAgreeWithTheDots)
{
    // The seed differs from run to run and is printed on failure; put that number here to replay
    // the same dots.
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    // Sparse changes, long runs and a few values, so both bit states occur
    // in long stretches and singly.
    std::vector<std::uint8_t> a(DOTS);
    std::vector<std::uint8_t> b(DOTS);
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < DOTS; ++i) {
        if (random() % 50 == 0) value = static_cast<std::uint8_t>(random() % 3 == 0 ? 255 : random() % 4);
        a[i] = value;
        // Flipping one bit always changes the byte, so about one dot in twenty differs.
        b[i] = random() % 20 == 0 ? static_cast<std::uint8_t>(value ^ (1u << (random() % 8))) : value;
    }
    // The generator yields 0 to 3 or 255, so 7 differs from both neighbours and the last three
    // dots each end a run.
    a[DOTS - 2] = 7; // a run of one just before the end

    Bitmap differ;
    // A span of fixed extent needs a vector of exactly DOTS elements; another size is undefined
    // behaviour.
    scan::differences(std::span<const std::uint8_t, DOTS>(a), std::span<const std::uint8_t, DOTS>(b), differ);
    Bitmap ends;
    scan::run_ends(std::span<const std::uint8_t, DOTS>(a), ends);
    for (std::size_t i = 0; i < DOTS; ++i) {
        ASSERT_EQ(bit(differ, i), a[i] != b[i]) << "seed " << seed << ", dot " << i;
        // The test for the last dot comes first, which keeps a[i + 1] inside the vector.
        ASSERT_EQ(bit(ends, i), i + 1 == DOTS || a[i] != a[i + 1]) << "seed " << seed << ", dot " << i;
    }
}

TEST(FrameScan, NextSetAndClearStopAtTheLimit)
{
    Bitmap bits {};
    // Bits 4, 5 and 7 are set, so a search from 6 finds 7 and the first clear bit from 4 is 6.
    bits[0] = 0b1011'0000;
    bits[100] = std::uint64_t { 1 } << 63;
    bits[scan::WORDS - 1] = ~std::uint64_t { 0 };
    EXPECT_EQ(scan::next_set(bits, 0, DOTS), 4u);
    EXPECT_EQ(scan::next_set(bits, 5, DOTS), 5u);
    EXPECT_EQ(scan::next_set(bits, 6, DOTS), 7u);
    EXPECT_EQ(scan::next_set(bits, 8, DOTS), 100u * 64 + 63);
    EXPECT_EQ(scan::next_set(bits, 8, 100 * 64 + 63), 100u * 64 + 63); // the limit itself
    // Dot 5000 lies before the next set bit at 6463, so the search gives back its limit.
    EXPECT_EQ(scan::next_set(bits, 8, 5000), 5000u);
    EXPECT_EQ(scan::next_set(bits, 100 * 64 + 64, DOTS), DOTS - 64);
    EXPECT_EQ(scan::next_set(bits, DOTS, DOTS), DOTS);
    EXPECT_EQ(scan::next_clear(bits, 4, DOTS), 6u);
    EXPECT_EQ(scan::next_clear(bits, 0, 0), 0u);
    EXPECT_EQ(scan::next_clear(bits, DOTS - 64, DOTS), DOTS);
    EXPECT_EQ(scan::next_clear(bits, DOTS - 100, DOTS), DOTS - 100);
}

} // namespace

} // namespace frame_scan_test
