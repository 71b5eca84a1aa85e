/*
 * Feeds recorded packets through celt::decode_frame and checks range coder state, samples and
 * concealment against stored results. A CeltVectors test runs once for each VectorCase: it reads
 * the packets, makes a new decoder, sets its end band and decodes the packets in file order, since
 * the state left by one frame is carried into the next. The first byte of a packet holds the
 * configuration and is cut off before decoding. The two tests that look at samples share
 * decode_all, while fnv1a turns samples or final ranges into one digest for exact comparison.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "brimtal_opus/celt.hpp"
#include "brimtal_opus/tests/opus_vectors.hpp"
#include "brimtal_opus/tests/quality.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace celt_frame_test {

namespace {

using namespace brimtal_opus;

// One row of the table at the end. The end band belongs to the configuration of the file's
// packets, so the two have to be changed together.
struct VectorCase {
    const char* file;
    const char* decoded;
    int configuration;
    // Exclusive: 21 decodes bands 0 to 20.
    int end_band;
    std::uint64_t reference_digest; // of the fixed-point reference decoder's samples (libopus 1.3.1)
};

// Declared ahead because the tests call it before its definition below the table.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes);

class CeltVectors : public ::testing::TestWithParam<VectorCase> { };

// Every packet's symbols, read in the frame decoder's order, end on the encoder's final range.
TEST_P(CeltVectors, SymbolsEndOnTheEncodersFinalRange)
{
    const VectorCase& c = GetParam();
    SKIP_WITHOUT_TESTDATA("opus/" + std::string(c.file));
    auto packets = vectors::read_vector(c.file);
    ASSERT_TRUE(packets) << "cannot read opus/" << c.file;
    ASSERT_FALSE(packets->empty());
    auto state = celt::CeltDecoder::make();
    state.end_band = c.end_band;
    std::array<std::int16_t, 960> out {};
    // Taken after the packets are read and the decoder is made, so only allocations inside the
    // loop count. The test fails if decode_frame allocates even once.
    std::size_t allocations = brimtal_base::testing::allocation_count();
    for (std::size_t i = 0; i < packets->size(); ++i) {
        const auto& p = (*packets)[i];
        // One configuration byte and at least one byte of frame data. An empty frame would ask for
        // concealment instead of a decode.
        ASSERT_GE(p.bytes.size(), 2u);
        // The top five bits are the configuration number: a first byte of 0xF8 gives 31.
        ASSERT_EQ(p.bytes[0] >> 3, c.configuration) << "packet " << i;
        auto frame = std::span<const std::uint8_t>(p.bytes).subspan(1);
        auto result
            = celt::decode_frame(state, frame, out, celt::FrameSize::Ms20, nullptr, celt::Mix::Replace);
        ASSERT_TRUE(result.has_value()) << "packet " << i;
        // The final range depends on every symbol read before it, so one misread symbol shows up
        // here at the packet where it happened.
        ASSERT_EQ(state.final_range, p.final_range) << "packet " << i;
    }
    EXPECT_EQ(brimtal_base::testing::allocation_count(), allocations);
}

// Decodes every packet, conceals those `lost` names; gives the samples.
std::vector<std::int16_t> decode_all(
    const VectorCase& c, const std::vector<vectors::Packet>& packets, bool (*lost)(std::size_t))
{
    auto state = celt::CeltDecoder::make();
    state.end_band = c.end_band;
    // Sized once up front: 960 samples a packet, which is 20 ms at 48 kHz. Packet i owns samples i
    // * 960 up to (i + 1) * 960, lost or not, so the output stays aligned with the reference.
    std::vector<std::int16_t> pcm(packets.size() * 960);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        std::span<std::int16_t> out(pcm.data() + i * 960, 960);
        bool is_lost = lost(i);
        // An empty span makes decode_frame conceal the frame. Otherwise the packet needs at least
        // one byte for subspan(1) to be valid.
        auto frame = is_lost ? std::span<const std::uint8_t>()
                             : std::span<const std::uint8_t>(packets[i].bytes).subspan(1);
        auto result
            = celt::decode_frame(state, frame, out, celt::FrameSize::Ms20, nullptr, celt::Mix::Replace);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns the samples.
        EXPECT_TRUE(result.has_value()) << "packet " << i;
        // A concealed frame reads no symbols, so the packet's recorded range has nothing to be
        // compared with.
        if (!is_lost) {
            EXPECT_EQ(celt::final_range(state), packets[i].final_range) << "packet " << i;
        }
    }
    return pcm;
}

// The samples match libopus's own decoding within the conformance measure.
TEST_P(CeltVectors, SamplesPassTheQualityMeasure)
{
    const VectorCase& c = GetParam();
    SKIP_WITHOUT_TESTDATA("opus/" + std::string(c.file), "opus/" + std::string(c.decoded));
    auto packets = vectors::read_vector(c.file);
    auto reference = vectors::read_pcm(c.decoded);
    ASSERT_TRUE(packets && reference) << "cannot read opus/" << c.file << " or opus/" << c.decoded;
    auto pcm = decode_all(c, *packets, [](std::size_t) { return false; });
    ASSERT_EQ(pcm.size(), reference->size());
    double quality = test_support::opus_quality(*reference, pcm);
    double snr = test_support::snr_db(*reference, pcm);
    std::printf("%s: quality %.1f, SNR %.1f dB\n", c.file, quality, snr);
    EXPECT_GE(quality, 0.0);
    EXPECT_GE(snr, 50.0);
    // Bit for bit what the fixed-point reference decoder gives.
    std::vector<std::uint8_t> bytes;
    // Low byte first, whatever the host's byte order, so the digest is the same on every machine.
    // A sample of -2 is hashed as FE FF.
    for (std::int16_t v : pcm) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    EXPECT_EQ(fnv1a(bytes), c.reference_digest);
}

// With every seventh packet lost the decoded packets keep their exact final
// range, and the concealed frames stay bounded.
TEST_P(CeltVectors, ConcealsEverySeventhPacket)
{
    const VectorCase& c = GetParam();
    SKIP_WITHOUT_TESTDATA("opus/" + std::string(c.file), "opus/" + std::string(c.decoded));
    auto packets = vectors::read_vector(c.file);
    auto reference = vectors::read_pcm(c.decoded);
    ASSERT_TRUE(packets && reference) << "cannot read opus/" << c.file << " or opus/" << c.decoded;
    auto pcm = decode_all(c, *packets, [](std::size_t i) { return i % 7 == 6; });
    // The same packets the lambda drops: 6, 13, 20 and so on. Starting at 6 also means that packet
    // i - 1 exists and was really decoded.
    for (std::size_t i = 6; i < packets->size(); i += 7) {
        double concealed = 0;
        // Starts at 1 so that the bound is not zero when the original frame is silent.
        double original = 1;
        for (std::size_t j = i * 960; j < (i + 1) * 960; ++j) {
            concealed += double(pcm[j]) * pcm[j];
            original += double((*reference)[j]) * (*reference)[j];
        }
        // No louder than twice (6 dB) the frame it replaces plus its neighbours' level.
        double around = 1;
        for (std::size_t j = (i - 1) * 960; j < i * 960; ++j)
            around += double(pcm[j]) * pcm[j];
        // These are energies, so twice the amplitude is a factor of 4. With 100 for the original
        // and 400 for the frame before, the concealed frame may reach 1600.
        EXPECT_LE(concealed, 4 * std::max(original, around)) << "packet " << i;
    }
    double snr = test_support::snr_db(*reference, pcm);
    std::printf("%s with losses: SNR %.1f dB\n", c.file, snr);
}

// The full-band packets read as hybrid frames (bands 17 and 18): both
// 18 fold from the corrected buffer of RFC 8251. The digests are those of
// RFC 6716's fixed-point reference decoder (libopus 1.3.1) on the same input.
TEST(CeltHybridBands, DecodeAsTheReferenceDoes)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-fb-64k-cbr.bit");
    auto packets = vectors::read_vector("celt-fb-64k-cbr.bit");
    ASSERT_TRUE(packets) << "cannot read opus/celt-fb-64k-cbr.bit";
    auto state = celt::CeltDecoder::make();
    state.start_band = 17;
    state.end_band = 19; // as in super-wideband hybrid packets
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> ranges;
    std::array<std::int16_t, 960> out {};
    for (const auto& p : *packets) {
        (void)celt::decode_frame(state, std::span<const std::uint8_t>(p.bytes).subspan(1), out,
            celt::FrameSize::Ms20, nullptr, celt::Mix::Replace);
        for (std::int16_t v : out) {
            samples.push_back(static_cast<std::uint8_t>(v & 0xFF));
            samples.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
        // The 32-bit final range goes in as four bytes, lowest first, after each packet. A
        // mismatch in this digest points to symbol decoding, one in the samples alone to
        // synthesis.
        for (int b = 0; b < 4; ++b)
            ranges.push_back(static_cast<std::uint8_t>(celt::final_range(state) >> (8 * b)));
    }
    // 150 packets of 960 samples, two bytes each.
    ASSERT_EQ(samples.size(), 2u * 144000u);
    EXPECT_EQ(fnv1a(ranges), 0x6eb34dc6b9e67692u);
    EXPECT_EQ(fnv1a(samples), 0xc6d0037c4420b91bu);
}

// A new row is run by all the CeltVectors tests and needs both files plus the digest of the
// reference samples.
INSTANTIATE_TEST_SUITE_P(Files, CeltVectors,
    ::testing::Values(
        VectorCase { "celt-fb-64k-cbr.bit", "celt-fb-64k-cbr.dec", 31, 21, 0x25f96919323ca32cu },
        VectorCase { "celt-wb-24k.bit", "celt-wb-24k.dec", 23, 17, 0x4a3ff876849f2688u }));

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes)
{
    // The 64-bit FNV-1a starting value. Each byte is XORed in before the multiplication, which
    // wraps modulo 2^64 by design; swapping the two steps would give different digests.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::uint8_t b : bytes)
        hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

} // namespace

} // namespace celt_frame_test
