/*
 * Decodes IMA ADPCM blocks and compares the samples with known results. The first test walks the
 * chunks of real WAVE recordings, feeds their data block by block to decode_block and compares the
 * joined output with raw 16-bit reference samples. The other two build blocks by hand to pin down
 * sizes, refusals, clamping and the absence of allocations. The output buffers hold 1,017 samples,
 * which is what a 512-byte block gives: 2 * 512 - 7.
 */
#include "brimtal_audio/ima.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brimtal_audio::ima {
namespace ima_test {
namespace {

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so callers must check for that before
    // indexing.
    if (!in) return {};
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // The top byte is widened before its shift, because a promoted int shifted by 24 could reach
    // the sign bit. The caller must make sure that four bytes exist at the offset.
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(Ima, RealRecordingsDecodeBitForBit)
{
    for (const int block_align : { 256, 512 }) {
        const std::string name = "ima/ima-" + std::to_string(block_align);
        SKIP_WITHOUT_TESTDATA(name + ".wav", name + ".s16le");
        const std::string stem = std::string(BRIMTAL_TESTDATA_DIR) + "/" + name;
        const auto wav = read_file(stem + ".wav");
        const auto reference = read_file(stem + ".s16le");
        ASSERT_FALSE(wav.empty()) << "cannot read " << stem << ".wav";
        ASSERT_FALSE(reference.empty()) << "cannot read " << stem << ".s16le";

        // The chunks of the WAVE file: "fmt " for the format, "data" for the blocks.
        ASSERT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
        std::vector<std::uint8_t> data;
        // The first chunk follows the 12-byte RIFF header. The condition keeps the 8 bytes of tag
        // and size inside the file.
        for (std::size_t at = 12; at + 8 <= wav.size();) {
            const std::uint32_t size = le32(wav, at + 4);
            if (std::memcmp(&wav[at], "fmt ", 4) == 0) {
                EXPECT_EQ(le16(wav, at + 8), 0x0011); // IMA ADPCM
                EXPECT_EQ(le16(wav, at + 10), 1);     // mono
                EXPECT_EQ(le16(wav, at + 20), block_align);
            }
            if (std::memcmp(&wav[at], "data", 4) == 0)
                data.assign(wav.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    wav.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(wav.size(), at + 8 + size)));
            // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
            at += 8 + size + (size & 1);
        }
        ASSERT_FALSE(data.empty());

        std::vector<std::int16_t> decoded;
        std::array<std::int16_t, 1017> out {};
        for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(block_align)) {
            // The last block may be shorter than block_align, so it is cut to the bytes that are
            // left.
            const auto block = std::span(data).subspan(at, std::min<std::size_t>(static_cast<std::size_t>(block_align), data.size() - at));
            const auto n = decode_block(block, out, out.size());
            ASSERT_TRUE(n) << at;
            // The 4-byte header carries one sample and each later byte two: 256 bytes give 1 + 2 *
            // 252 = 505.
            EXPECT_EQ(*n, 2 * block.size() - 7);
            decoded.insert(decoded.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*n));
        }
        std::vector<std::int16_t> expected(reference.size() / 2);
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<std::int16_t>(reference[2 * i] | reference[2 * i + 1] << 8);
        ASSERT_EQ(decoded.size(), expected.size()) << block_align;
        EXPECT_TRUE(decoded == expected) << block_align;
    }
}

TEST(Ima, BlockSizesAndRefusals)
{
    std::array<std::int16_t, 1017> out {};
    std::vector<std::uint8_t> block(256, 0x00);
    // The first sample is little-endian in the header. Step index 88 is the highest one accepted;
    // 89 is refused below.
    block[0] = 0x34;
    block[1] = 0x12;
    block[2] = 88;
    EXPECT_EQ(decode_block(block, out, out.size()), 505u);
    EXPECT_EQ(out[0], 0x1234);
    const std::vector<std::uint8_t> header_only { 0xFE, 0xFF, 0, 0 };
    EXPECT_EQ(decode_block(header_only, out, out.size()), 1u);
    EXPECT_EQ(out[0], -2);

    std::vector<std::uint8_t> bad_index = block;
    bad_index[2] = 89;
    EXPECT_EQ(decode_block(bad_index, out, out.size()).error(), (ImaError { ImaError::Kind::StepIndex, 89 }));
    EXPECT_EQ(decode_block(std::span(block).first(3), out, out.size()).error().kind, ImaError::Kind::TooShort);
    // The block needs 505 samples, so 504 is one too few. In the next call the span of 10 limits
    // the output even though the capacity argument says 1,017.
    EXPECT_EQ(decode_block(block, out, 504).error().kind, ImaError::Kind::Capacity);
    EXPECT_EQ(decode_block(block, std::span(out).first(10), 1017).error().kind, ImaError::Kind::Capacity);
}

TEST(Ima, ThePredictorClampsAndTheIndexStaysInItsTable)
{
    // Largest positive codes from near the top: the samples stop at 32767
    // and the index at 88; then the largest negative codes reach -32768.
    std::vector<std::uint8_t> block { 0x00, 0x7F, 80, 0 };
    // The header gives sample 0 as 0x7F00 = 32512. These 20 bytes hold 40 codes, so out[40] is the
    // last rising sample; the next 40 bytes add 80 falling ones, 121 in all.
    block.resize(4 + 20, 0x77);
    block.resize(4 + 60, 0xFF);
    std::array<std::int16_t, 1017> out {};
    const auto n = decode_block(block, out, out.size());
    ASSERT_TRUE(n);
    EXPECT_EQ(out[40], 32767);
    EXPECT_EQ(out[*n - 1], -32768);
    const auto before = brimtal_base::testing::allocation_count();
    (void)decode_block(block, out, out.size());
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

} // namespace

} // namespace ima_test
} // namespace brimtal_audio::ima
