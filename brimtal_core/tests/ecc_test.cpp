/*
 * Checks the Hamming 8/4 table, the Hamming 24/18 coder and the page checksum against results
 * worked out separately in the tests. The Hamming tests encode a value, flip chosen bits and
 * compare both the decoded data and the status, since a result of 0 alone does not tell a real
 * zero from a failure. The 24/18 code is covered from both sides: every value with its one-bit and
 * two-bit errors, and every possible word. The checksum is compared with a plain shift register
 * that takes one bit at a time. The tests share no state and can run in any order.
 */
#include "brimtal_core/ecc.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace ecc_test {

namespace {

using brimtal_core::ecc::HAMMING84_CODE_WORDS;
using brimtal_core::ecc::HAMMING84_TABLE;
using brimtal_core::ecc::hamming2418_decode;
using brimtal_core::ecc::hamming2418_encode;
using brimtal_core::ecc::Hamming2418Result;
using brimtal_core::ecc::PageChecksum;
using brimtal_core::ecc::Status;

TEST(Hamming84, TableHoldsSixteenCodeWordsAndTheirSingleBitErrors)
{
    int ok = 0;
    int corrected = 0;
    int uncorrectable = 0;
    for (const auto& entry : HAMMING84_TABLE) {
        switch (entry.status) {
        case Status::Ok: ++ok; break;
        case Status::Corrected: ++corrected; break;
        case Status::Uncorrectable:
            ++uncorrectable;
            EXPECT_EQ(entry.nibble, 0);
            break;
        }
    }
    // The three counts fill all 256 bytes: 16 code words, 16 * 8 = 128 bytes one bit away from one
    // of them, and 112 others. The single-bit neighbours can only number 128 if no two code words
    // share one.
    EXPECT_EQ(ok, 16);
    EXPECT_EQ(corrected, 128);
    EXPECT_EQ(uncorrectable, 112);

    // Written out as literals so that a mistake common to the library's two tables cannot hide.
    // The nibble's bits sit at bits 1, 3, 5 and 7: nibble 5 is 0x73, with bits 1 and 5 set and 3
    // and 7 clear.
    constexpr std::array<std::uint8_t, 16> code_words {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                                       0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};
    for (std::uint8_t nibble = 0; nibble < 16; ++nibble) {
        SCOPED_TRACE(nibble);
        EXPECT_EQ(HAMMING84_CODE_WORDS[nibble], code_words[nibble]);
        EXPECT_EQ(HAMMING84_TABLE[code_words[nibble]].nibble, nibble);
        EXPECT_EQ(HAMMING84_TABLE[code_words[nibble]].status, Status::Ok);
        for (int bit = 0; bit < 8; ++bit) {
            const auto damaged = HAMMING84_TABLE[code_words[nibble] ^ (1u << bit)];
            EXPECT_EQ(damaged.nibble, nibble);
            EXPECT_EQ(damaged.status, Status::Corrected);
        }
        // Any two flipped bits are detected, never miscorrected.
        for (int a = 0; a < 8; ++a)
            for (int b = a + 1; b < 8; ++b)
                EXPECT_EQ(HAMMING84_TABLE[code_words[nibble] ^ (1u << a) ^ (1u << b)].status, Status::Uncorrectable);
    }
    // 0x14 is 0x15, the code word of 0, with bit 0 flipped. Its nibble equals that of an
    // uncorrectable entry, so only the status tells them apart.
    EXPECT_EQ(HAMMING84_TABLE[0x14].nibble, 0);
    EXPECT_EQ(HAMMING84_TABLE[0x14].status, Status::Corrected);
}

// Every 18-bit value round-trips; every single-bit error of its code word
// is corrected and every double-bit error is reported.
TEST(Hamming2418, EveryValueRoundTripsAndOneBitErrorsAreCorrectedTwoReported)
{
    for (std::uint32_t v = 0; v < (1u << 18); ++v) {
        const std::uint32_t word = hamming2418_encode(v);
        ASSERT_EQ(word & ~0xFFFFFFu, 0u);
        ASSERT_EQ(hamming2418_decode(word), (Hamming2418Result {v, Status::Ok})) << "value " << v;
        for (int a = 0; a < 24; ++a) {
            const std::uint32_t once = word ^ (1u << a);
            ASSERT_EQ(hamming2418_decode(once), (Hamming2418Result {v, Status::Corrected}))
                << "value " << v << " bit " << a;
            // Starting b above a takes each pair once, 276 pairs for each value. An uncorrectable
            // word must give 0, not its damaged data.
            for (int b = a + 1; b < 24; ++b)
                ASSERT_EQ(hamming2418_decode(once ^ (1u << b)), (Hamming2418Result {0, Status::Uncorrectable}))
                    << "value " << v << " bits " << a << ", " << b;
        }
    }
}

// Every 24-bit word decodes as the parity checks, taken one by one, say.
TEST(Hamming2418, EveryWordDecodesAsItsChecksSay)
{
    const auto even = [](std::uint32_t bits) { return (std::popcount(bits) & 1) == 0; };
    for (std::uint32_t word = 0; word < (1u << 24); ++word) {
        // Parity is odd, so an even count means a failed check and sets its bit in k. Each mask
        // covers the positions, counted from 1, whose number contains that bit, so k names a
        // single wrong position. With bit 2 flipped, position 3, the first two checks fail and k =
        // 3.
        const std::uint32_t k = (even(word & 0x555555) ? 1u : 0u) | (even(word & 0x666666) ? 2u : 0u)
                              | (even(word & 0x787878) ? 4u : 0u) | (even(word & 0x007F80) ? 8u : 0u)
                              | (even(word & 0x7F8000) ? 16u : 0u);
        const bool f_passes = !even(word);
        // Gathers the 18 data bits from bits 2, 4 to 6, 8 to 14 and 16 to 22, closing the gaps
        // left by the check bits at 0, 1, 3, 7, 15 and 23.
        const auto data = [](std::uint32_t w) {
            return ((w >> 2) & 0x1) | ((w >> 3) & 0xE) | ((w >> 4) & 0x7F0) | ((w >> 5) & 0x3F800);
        };
        // This default stands for k above 24 and for a nonzero k with the overall parity intact,
        // which is what two errors produce. When k is 0 and only the overall parity fails, the
        // data need no repair.
        Hamming2418Result expected {0, Status::Uncorrectable};
        if (k == 0)
            expected = {data(word), f_passes ? Status::Ok : Status::Corrected};
        else if (k <= 24 && !f_passes)
            expected = {data(word ^ (1u << (k - 1))), Status::Corrected};
        ASSERT_EQ(hamming2418_decode(word), expected) << "word " << word;
    }
}

TEST(Hamming2418, EdgeCases)
{
    EXPECT_EQ(hamming2418_decode(hamming2418_encode(0x3FFFF)), (Hamming2418Result {0x3FFFF, Status::Ok}));
    // Bits above 17 of a value and above 23 of a word are ignored.
    EXPECT_EQ(hamming2418_encode(0x7FFFF), hamming2418_encode(0x3FFFF));
    EXPECT_EQ(hamming2418_encode(0xFFFC0000), hamming2418_encode(0));
    EXPECT_EQ(hamming2418_decode(hamming2418_encode(0x12345) | 0xFF000000u),
              (Hamming2418Result {0x12345, Status::Ok}));
    // Only P6 (B24) wrong: the data are intact.
    EXPECT_EQ(hamming2418_decode(hamming2418_encode(0x2A5A5) ^ (1u << 23)),
              (Hamming2418Result {0x2A5A5, Status::Corrected}));
    // Checks D and E fail together with A and B: position 27 does not exist,
    // even though the overall parity fails as for a single error.
    const std::uint32_t beyond = hamming2418_encode(0) ^ (1u << 0) ^ (1u << 1) ^ (1u << 7) ^ (1u << 15) ^ (1u << 23);
    // The flips at positions 1, 2, 8 and 16 add up to k = 27. Flipping bit 23 as well makes five
    // flips, an odd number, so the overall parity fails too.
    EXPECT_EQ(hamming2418_decode(beyond), (Hamming2418Result {0, Status::Uncorrectable}));
}

std::uint16_t bit_serial_checksum(std::uint16_t reg, const std::vector<std::uint8_t>& bytes)
{
    for (std::uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned in = (byte >> bit) & 1u;
            // The taps are read before the shift. From 0x0040 with input 0, bit 6 feeds back a 1
            // and the register becomes 0x0081.
            const unsigned feedback = in ^ ((reg >> 6) & 1u) ^ ((reg >> 8) & 1u) ^ ((reg >> 11) & 1u) ^ ((reg >> 15) & 1u);
            reg = static_cast<std::uint16_t>((reg << 1) | feedback);
        }
    return reg;
}

TEST(PageChecksum, PiecesEqualTheWholeAndTheBitSerialRegister)
{
    // The data differ on each run, so the seed goes into the trace of a failure to let it be
    // repeated.
    const unsigned seed = std::random_device {}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(1024);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());

    PageChecksum whole;
    whole.update_all(bytes);

    PageChecksum pieces;
    pieces.update_all(std::span(bytes).first(24));
    pieces.update_all(std::span(bytes).subspan(24));
    EXPECT_EQ(pieces, whole);

    PageChecksum uneven;
    for (std::size_t at = 0; at < bytes.size();) {
        // A length is 0 to 49, so empty pieces occur and leave `at` where it was. The minimum cuts
        // the last piece to what remains.
        const std::size_t n = std::min<std::size_t>(random() % 50, bytes.size() - at);
        uneven.update_all(std::span(bytes).subspan(at, n));
        at += n;
    }
    EXPECT_EQ(uneven, whole);

    EXPECT_EQ(whole.value, bit_serial_checksum(0, bytes));
    // Starting from a nonzero register shows that update_all continues from `value` instead of
    // resetting it.
    PageChecksum from_state {.value = 0xBEEF};
    from_state.update_all(bytes);
    EXPECT_EQ(from_state.value, bit_serial_checksum(0xBEEF, bytes));

    PageChecksum unchanged {.value = 0x1234};
    unchanged.update_all({});
    EXPECT_EQ(unchanged.value, 0x1234);
}

TEST(PageChecksum, KnownRegisterValues)
{
    // 0x20 from 0: the one bit shifts to bit 5 without reaching a tap. The
    // second 0x20 passes it through the taps at bits 6, 8 and 11 (worked by
    // hand): 0x0040, 0x0081, 0x0103, 0x0207, 0x040E, 0x081C, 0x1039, 0x2072.
    PageChecksum spaces;
    spaces.update_all(std::array<std::uint8_t, 1> {0x20});
    EXPECT_EQ(spaces.value, 0x0020);
    // This call goes on from 0x0020. Its own one bit enters at the third step, turning 0x0081 into
    // 0x0103 although no tap is set there.
    spaces.update_all(std::array<std::uint8_t, 1> {0x20});
    EXPECT_EQ(spaces.value, 0x2072);
}

} // namespace

} // namespace ecc_test
