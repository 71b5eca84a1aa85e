#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_opus/celt/tables.hpp"
#include "brimtal_opus/range.hpp"
#include "brimtal_opus/tests/range_encoder.hpp"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace range_test {

namespace {

using namespace brimtal_opus;
using test_support::RangeEncoder;

enum class Kind { Icdf, BitLogp, Uint, Bits };

struct Symbol {
    Kind kind;
    std::uint32_t value;
    std::uint32_t parameter; // table index, logp, total or bit count
};

struct Table {
    std::span<const std::uint8_t> icdf;
    unsigned ftb;
};

const std::array<Table, 4> tables_used = { {
    { celt::tables::trim_icdf, 7 },
    { celt::tables::spread_icdf, 5 },
    { celt::tables::small_energy_icdf, 2 },
    { celt::tables::tapset_icdf, 2 },
} };

// A random symbol drawn with the probability its model gives it, so that long
// runs of unlikely symbols do not dominate.
Symbol random_symbol(std::mt19937& engine)
{
    auto rng = [&] { return static_cast<std::uint32_t>(engine()); };
    switch (rng() % 4) {
    case 0: {
        auto t = static_cast<std::uint32_t>(rng() % tables_used.size());
        const Table& table = tables_used[t];
        unsigned total = 1u << table.ftb;
        unsigned f = rng() % total;
        std::uint32_t s = 0;
        while (total - table.icdf[s] <= f)
            ++s;
        return { Kind::Icdf, s, t };
    }
    case 1: {
        auto logp = 1 + static_cast<std::uint32_t>(rng() % 15);
        return { Kind::BitLogp, (rng() % (1u << logp)) == 0 ? 1u : 0u, logp };
    }
    case 2: {
        std::uint32_t total = rng() % 2 ? 2 + rng() % 300 : 2 + (rng() >> (rng() % 31));
        return { Kind::Uint, rng() % total, total };
    }
    default: {
        auto count = 1 + static_cast<std::uint32_t>(rng() % 25);
        return { Kind::Bits, rng() & ((1u << count) - 1u), count };
    }
    }
}

struct Trace {
    std::vector<int> tell;
    std::vector<std::uint32_t> tell_frac;
    std::vector<std::uint32_t> range;
};

void encode(RangeEncoder& enc, const std::vector<Symbol>& symbols, Trace& trace)
{
    for (const Symbol& s : symbols) {
        switch (s.kind) {
        case Kind::Icdf:
            enc.icdf(static_cast<int>(s.value), tables_used[s.parameter].icdf, tables_used[s.parameter].ftb);
            break;
        case Kind::BitLogp:
            enc.bit_logp(s.value != 0, s.parameter);
            break;
        case Kind::Uint:
            enc.uint(s.value, s.parameter);
            break;
        case Kind::Bits:
            enc.bits(s.value, s.parameter);
            break;
        }
        trace.tell.push_back(enc.tell());
        trace.tell_frac.push_back(enc.tell_frac());
        trace.range.push_back(enc.range());
    }
}

void check_decoding(const std::vector<std::uint8_t>& frame, const std::vector<Symbol>& symbols,
    const Trace& trace, std::uint32_t seed)
{
    auto dec = range::RangeDecoder::over(frame);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const Symbol& s = symbols[i];
        std::uint32_t got = 0;
        switch (s.kind) {
        case Kind::Icdf:
            got = static_cast<std::uint32_t>(
                dec.icdf(tables_used[s.parameter].icdf, tables_used[s.parameter].ftb));
            break;
        case Kind::BitLogp:
            got = dec.bit_logp(s.parameter) ? 1 : 0;
            break;
        case Kind::Uint:
            got = range::dec_uint(dec, s.parameter);
            break;
        case Kind::Bits:
            got = dec.bits(s.parameter);
            break;
        }
        ASSERT_EQ(got, s.value) << "symbol " << i << ", seed " << seed;
        ASSERT_EQ(dec.tell(), trace.tell[i]) << "symbol " << i << ", seed " << seed;
        ASSERT_EQ(dec.tell_frac(), trace.tell_frac[i]) << "symbol " << i << ", seed " << seed;
        ASSERT_EQ(dec.range, trace.range[i]) << "symbol " << i << ", seed " << seed;
    }
}

int iterations()
{
    const char* text = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    return text ? std::atoi(text) : 200;
}

// Random symbol sequences of every kind round-trip through the test encoder:
// every symbol, tell, tell_frac and range agree, first in a roomy frame, then
// in a frame cut to exactly the bits used, where the decoder's look-ahead and
// the raw bits meet at the frame's ends.
TEST(RangeDecoder, RoundTripsRandomSymbolSequences)
{
    for (int iteration = 0; iteration < iterations(); ++iteration) {
        auto seed = static_cast<std::uint32_t>(iteration * 7919 + 17);
        std::mt19937 engine(seed);
        std::vector<Symbol> symbols(1 + engine() % 200);
        for (auto& s : symbols)
            s = random_symbol(engine);

        RangeEncoder roomy(4000);
        Trace trace;
        encode(roomy, symbols, trace);
        ASSERT_FALSE(roomy.failed());
        int used_bits = roomy.tell();
        check_decoding(roomy.finish(), symbols, trace, seed);

        RangeEncoder tight(static_cast<std::size_t>((used_bits + 7) / 8));
        Trace tight_trace;
        encode(tight, symbols, tight_trace);
        const auto& frame = tight.finish();
        ASSERT_FALSE(tight.failed()) << "seed " << seed;
        check_decoding(frame, symbols, tight_trace, seed);
    }
}

TEST(RangeDecoder, FrameFFFFStartsWithSilence)
{
    const std::array<std::uint8_t, 2> frame = { 0xFF, 0xFF };
    auto dec = range::RangeDecoder::over(frame);
    EXPECT_EQ(dec.tell(), 1);
    EXPECT_TRUE(dec.bit_logp(15));
}

TEST(RangeDecoder, ReadsZerosPastTheStorageAtBothEnds)
{
    const std::array<std::uint8_t, 2> frame = { 0xA5, 0x5A };
    auto dec = range::RangeDecoder::over(frame);
    EXPECT_EQ(dec.bits(8), 0x5Au);
    EXPECT_EQ(dec.bits(8), 0xA5u);
    EXPECT_EQ(dec.bits(16), 0u); // past the front of the frame
    EXPECT_EQ(dec.read_front(), 0);
    EXPECT_EQ(dec.read_back(), 0);

    // An empty frame: everything reads as zero.
    auto empty = range::RangeDecoder::over({});
    EXPECT_EQ(empty.bits(25), 0u);
    EXPECT_EQ(empty.read_front(), 0);
    // A range-coded symbol over zero bytes is still well defined.
    EXPECT_FALSE(empty.bit_logp(1));
}

TEST(RangeDecoder, ShrunkStorageReadsRawBitsFromTheNewEnd)
{
    const std::array<std::uint8_t, 5> frame = { 0x00, 0x11, 0x22, 0x33, 0x44 };
    auto dec = range::RangeDecoder::over(frame);
    dec.shrink_storage(2); // 0x33 0x44 belong to a redundant frame
    EXPECT_EQ(dec.storage, 3u);
    EXPECT_EQ(dec.bits(8), 0x22u);
    EXPECT_EQ(dec.bits(8), 0x11u);

    auto whole = range::RangeDecoder::over(frame);
    whole.shrink_storage(10); // more than there is: nothing is left
    EXPECT_EQ(whole.storage, 0u);
    EXPECT_LE(whole.front_offset, whole.storage);
    EXPECT_EQ(whole.bits(8), 0u);
}

TEST(RangeDecoder, UniformIntegerEdgeCases)
{
    const std::array<std::uint8_t, 4> ones = { 0xFF, 0xFF, 0xFF, 0xFF };
    auto dec = range::RangeDecoder::over(ones);
    EXPECT_EQ(range::dec_uint(dec, 0), 0u);
    EXPECT_EQ(range::dec_uint(dec, 1), 0u);
    // Raw bits that would go past ft - 1 are clamped to it: with a total of
    // 257 the coded top bits take their largest value and the raw bit is 1.
    EXPECT_EQ(range::dec_uint(dec, 257), 256u);
}

TEST(RangeDecoder, SymbolDecodingAllocatesNothing)
{
    RangeEncoder enc(64);
    for (int i = 0; i < 20; ++i)
        enc.bit_logp(i % 3 == 0, 2);
    const auto& frame = enc.finish();
    std::size_t before = brimtal_base::testing::allocation_count();
    auto dec = range::RangeDecoder::over(frame);
    int ones = 0;
    for (int i = 0; i < 20; ++i)
        ones += dec.bit_logp(2) ? 1 : 0;
    ones += static_cast<int>(range::dec_uint(dec, 1000));
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_GT(ones, 0);
}

} // namespace

} // namespace range_test
