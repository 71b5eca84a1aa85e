#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_opus/celt.hpp"
#include "brimtal_opus/tests/opus_vectors.hpp"

#include <gtest/gtest.h>

namespace {

using namespace brimtal_opus;

struct VectorCase {
    const char* file;
    int configuration;
    int end_band;
};

class CeltVectors : public ::testing::TestWithParam<VectorCase> { };

// Every packet's symbols, read in the frame decoder's order, end on the encoder's final range.
TEST_P(CeltVectors, SymbolsEndOnTheEncodersFinalRange)
{
    const VectorCase& c = GetParam();
    auto packets = vectors::read_vector(c.file);
    if (!packets) GTEST_SKIP() << "missing test data file opus/" << c.file;
    ASSERT_FALSE(packets->empty());
    auto state = celt::CeltDecoder::make();
    state.end_band = c.end_band;
    std::array<std::int16_t, 960> out {};
    std::size_t allocations = brimtal_base::testing::allocation_count();
    for (std::size_t i = 0; i < packets->size(); ++i) {
        const auto& p = (*packets)[i];
        ASSERT_GE(p.bytes.size(), 2u);
        ASSERT_EQ(p.bytes[0] >> 3, c.configuration) << "packet " << i;
        auto frame = std::span<const std::uint8_t>(p.bytes).subspan(1);
        auto result
            = celt::decode_frame(state, frame, out, celt::FrameSize::Ms20, nullptr, celt::Mix::Replace);
        ASSERT_TRUE(result.has_value()) << "packet " << i;
        ASSERT_EQ(state.final_range, p.final_range) << "packet " << i;
    }
    EXPECT_EQ(brimtal_base::testing::allocation_count(), allocations);
}

INSTANTIATE_TEST_SUITE_P(Files, CeltVectors,
    ::testing::Values(
        VectorCase { "celt-fb-64k-cbr.bit", 31, 21 }, VectorCase { "celt-wb-24k.bit", 23, 17 }));

} // namespace
