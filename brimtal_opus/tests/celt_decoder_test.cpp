/*
 * These tests drive celt::decode_frame with recorded packets, hand-made frames and random bytes,
 * and check both the 48 kHz output and the public fields of CeltDecoder. Most of them first decode
 * some recorded packets to give the decoder a history, then feed it an empty frame to stand for a
 * loss or a two-byte silence frame. Decoder state carries over from call to call, so the order of
 * the calls within a test is part of what it checks. Tests that need the recorded vector begin
 * with a skip macro, while the others run on synthetic input alone.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "brimtal_opus/celt.hpp"
#include "brimtal_opus/celt/conceal.hpp"
#include "brimtal_opus/celt/lpc.hpp"
#include "brimtal_opus/celt/tables.hpp"
#include "brimtal_opus/range.hpp"
#include "brimtal_opus/tests/opus_vectors.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace celt_decoder_test {

namespace {

using namespace brimtal_opus;
using celt::FrameSize;
using celt::Mix;

// Two bytes are the least that is decoded as a frame, since shorter ones are concealed. All bits
// set makes the first coded symbol, the silence flag, read as true.
constexpr std::array<std::uint8_t, 2> silence_frame = { 0xFF, 0xFF };

// The first packets of the full-band vector, for a decoder with some history.
std::optional<std::vector<vectors::Packet>> some_packets()
{
    // A failed read is passed on as nullopt, so that callers stop with a message instead of
    // looping over no packets. The min keeps a shorter vector from being padded with empty
    // packets.
    auto packets = vectors::read_vector("celt-fb-64k-cbr.bit");
    if (!packets) return std::nullopt;
    packets->resize(std::min<std::size_t>(packets->size(), 40));
    return packets;
}

// Drops the leading table-of-contents byte of the Opus packet and takes the rest as one CELT
// frame. The packet must have at least that byte and must outlive the returned view.
std::span<const std::uint8_t> frame_of(const vectors::Packet& p)
{
    return std::span<const std::uint8_t>(p.bytes).subspan(1);
}

// Compares the signal state that a decoded or concealed frame would disturb. The band range, the
// noise floor and the concealment flag are not compared, so a test that depends on those has to
// check them itself.
bool same_state(const celt::CeltDecoder& a, const celt::CeltDecoder& b)
{
    return a.history == b.history && a.energies == b.energies && a.final_range == b.final_range
        && a.loss_duration == b.loss_duration && a.deemphasis_memory == b.deemphasis_memory
        && a.postfilter == b.postfilter;
}

// The band range is a setting and survives reset(), while the loss count and the history are
// signal state and are cleared. The fields are changed from their defaults first, so that keeping
// and clearing can be told apart.
TEST(CeltDecoder, InitialStateAndReset)
{
    auto d = celt::CeltDecoder::make();
    EXPECT_EQ(d.start_band, 0);
    EXPECT_EQ(d.end_band, 21);
    EXPECT_TRUE(d.skip_pitch_concealment);
    EXPECT_FALSE(d.fold_concealed_overlap);
    // In Q10 this is -28, the same value that a silent frame leaves in `energies`.
    for (auto v : d.energies_last)
        EXPECT_EQ(v, -28672);
    for (auto v : d.energies)
        EXPECT_EQ(v, 0);
    d.start_band = 17;
    d.end_band = 19;
    d.loss_duration = 50;
    d.history[100] = 5;
    d.reset();
    EXPECT_EQ(d.start_band, 17);
    EXPECT_EQ(d.end_band, 19);
    EXPECT_EQ(d.loss_duration, 0);
    EXPECT_EQ(d.history[100], 0);
}

TEST(CeltDecoder, RefusesLongFramesAndShortOutputs)
{
    auto d = celt::CeltDecoder::make();
    // A mark in the history makes the state differ from a fresh decoder, so a refusal that cleared
    // or shifted the history would show up in same_state.
    d.history[2000] = 77 << 12;
    const auto before = d;
    std::vector<std::uint8_t> long_frame(1276, 0x55);
    std::array<std::int16_t, 960> out {};
    // The fill value shows whether a refused call has touched the output.
    out.fill(3);
    auto result = celt::decode_frame(d, long_frame, out, FrameSize::Ms20, nullptr, Mix::Replace);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), celt::FrameError::Refused);
    EXPECT_TRUE(same_state(d, before));
    EXPECT_EQ(out[0], 3);
    // One sample fewer than the 960 that 20 ms takes at 48 kHz.
    std::array<std::int16_t, 959> short_out {};
    result = celt::decode_frame(d, silence_frame, short_out, FrameSize::Ms20, nullptr, Mix::Replace);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), celt::FrameError::Refused);
    EXPECT_TRUE(same_state(d, before));
    // A band range with no band in it.
    d.start_band = 17;
    d.end_band = 17;
    result = celt::decode_frame(d, silence_frame, out, FrameSize::Ms20, nullptr, Mix::Replace);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), celt::FrameError::Refused);
    // The full range is put back, as otherwise the last call would be refused for its bands and
    // would say nothing about the length limit.
    d.start_band = 0;
    d.end_band = 21;
    // 1,275 bytes is allowed.
    std::vector<std::uint8_t> largest(1275, 0x55);
    EXPECT_TRUE(celt::decode_frame(d, largest, out, FrameSize::Ms20, nullptr, Mix::Replace).has_value());
}

// Both lengths must count as a loss and still return success, because concealment is a normal
// result and not an error.
TEST(CeltDecoder, EmptyAndOneByteFramesAreConcealed)
{
    for (std::size_t length : { 0u, 1u }) {
        auto d = celt::CeltDecoder::make();
        std::array<std::uint8_t, 1> one = { 0x80 };
        std::array<std::int16_t, 960> out;
        out.fill(5);
        auto frame = std::span<const std::uint8_t>(one).first(length);
        EXPECT_TRUE(celt::decode_frame(d, frame, out, FrameSize::Ms20, nullptr, Mix::Replace).has_value());
        // Loss time is counted in units of 2.5 ms, so one 20 ms frame adds 8.
        EXPECT_EQ(d.loss_duration, 8);
        EXPECT_EQ(d.final_range == 0, false); // the noise seed advanced
        // The output was written (noise at the decayed initial energies).
        EXPECT_FALSE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 5; }));
    }
}

TEST(CeltDecoder, FrameFFFFIsSilent)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-fb-64k-cbr.bit");
    auto packets = some_packets();
    ASSERT_TRUE(packets) << "cannot read opus/celt-fb-64k-cbr.bit";
    auto d = celt::CeltDecoder::make();
    std::array<std::int16_t, 960> out {};
    for (const auto& p : *packets)
        ASSERT_TRUE(celt::decode_frame(d, frame_of(p), out, FrameSize::Ms20, nullptr, Mix::Replace));
    // The last packet must be audible, or the tail looked for below could be missing for lack of
    // signal.
    ASSERT_TRUE(std::any_of(out.begin(), out.end(), [](std::int16_t v) { return v != 0; }));
    ASSERT_TRUE(celt::decode_frame(d, silence_frame, out, FrameSize::Ms20, nullptr, Mix::Replace));
    // A silent frame sets every band to the floor, -28 in Q10, whatever the packets before it left
    // there.
    for (auto e : d.energies)
        EXPECT_EQ(e, -28672);
    // The old overlap (with the post-filter's fade and the de-emphasis tail) ends early.
    bool tail = std::any_of(out.begin(), out.begin() + 120, [](std::int16_t v) { return v != 0; });
    EXPECT_TRUE(tail);
    for (std::size_t i = 400; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
}

// Whether a 20 ms CELT-only frame codes the transient flag as set (the first
// symbols: silence, post-filter, transient).
bool is_transient(std::span<const std::uint8_t> frame)
{
    // A decoder of its own reads the frame, so looking ahead leaves the CeltDecoder under test
    // alone. Symbols can only be read in order, which is why fields of no interest here are still
    // read and dropped.
    auto dec = range::RangeDecoder::over(frame);
    const int total = static_cast<int>(frame.size()) * 8;
    // A silent frame has no transient flag to look for.
    if (dec.bit_logp(15)) return false;
    // Each optional field is read only if enough bits remain in the frame, and otherwise counts as
    // not set. These limits must match the decoder's own, or all later symbols would be misread.
    if (dec.tell() + 16 <= total && dec.bit_logp(1)) {
        // The octave sets the width of the period field that follows: octave 5 means 9 more bits.
        // Then come 3 bits of gain.
        const auto octave = range::dec_uint(dec, 6);
        (void)dec.bits(4 + octave);
        (void)dec.bits(3);
        if (dec.tell() + 2 <= total) (void)dec.icdf(celt::tables::tapset_icdf, 2);
    }
    return dec.tell() + 3 <= total && dec.bit_logp(3);
}

// The noise floor follows every decoded frame, transient ones included: it
// rises by the time since the last decoded frame (one Q10 step per 2.5 ms, at
// most 160) and never above the frame's energy.
TEST(CeltDecoder, BackgroundFollowsEveryDecodedFrame)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-fb-64k-cbr.bit");
    auto packets = vectors::read_vector("celt-fb-64k-cbr.bit");
    ASSERT_TRUE(packets) << "cannot read opus/celt-fb-64k-cbr.bit";
    auto d = celt::CeltDecoder::make();
    std::array<std::int16_t, 960> out {};
    int transients = 0;
    for (std::size_t k = 0; k < packets->size(); ++k) {
        // Every fifth packet is lost, so that the floor is also checked on the first frame after a
        // gap.
        if (k % 5 == 4) {
            ASSERT_TRUE(celt::decode_frame(d, {}, out, FrameSize::Ms20, nullptr, Mix::Replace));
            continue;
        }
        const auto frame = frame_of((*packets)[k]);
        transients += is_transient(frame) ? 1 : 0;
        // Both values are taken before decoding, which updates the floor and clears loss_duration.
        // A frame after a decoded one allows a rise of 8, and one after a single 20 ms loss allows
        // 8 + 8 = 16. With a floor of -5000 and a rise of 8, an energy of -3000 gives -4992, but
        // an energy of -6000 pulls the floor straight down to -6000.
        const auto background = d.background;
        const int rise = std::min(160, d.loss_duration + 8);
        ASSERT_TRUE(celt::decode_frame(d, frame, out, FrameSize::Ms20, nullptr, Mix::Replace));
        for (std::size_t i = 0; i < background.size(); ++i)
            ASSERT_EQ(d.background[i], std::min<int>(background[i] + rise, d.energies[i]))
                << "packet " << k << " band " << i;
    }
    // Without a transient frame in the vector, the loop would not have tested the transient case.
    EXPECT_GT(transients, 0);
}

// Two decoders get the same packets and differ only in the mix mode, so their outputs must differ
// by exactly what was in the buffer beforehand.
TEST(CeltDecoder, AccumulateAddsWithSaturation)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-fb-64k-cbr.bit");
    auto packets = some_packets();
    ASSERT_TRUE(packets) << "cannot read opus/celt-fb-64k-cbr.bit";
    auto a = celt::CeltDecoder::make();
    auto b = celt::CeltDecoder::make();
    for (const auto& p : *packets) {
        std::array<std::int16_t, 960> replaced {};
        std::array<std::int16_t, 960> added;
        // Refilled for each packet, since accumulating changes the buffer. Being positive, the
        // offset can only reach the upper limit: 32000 + 1000 becomes 32767.
        added.fill(1000);
        ASSERT_TRUE(celt::decode_frame(a, frame_of(p), replaced, FrameSize::Ms20, nullptr, Mix::Replace));
        ASSERT_TRUE(celt::decode_frame(b, frame_of(p), added, FrameSize::Ms20, nullptr, Mix::Accumulate));
        for (std::size_t i = 0; i < 960; ++i)
            ASSERT_EQ(added[i], std::clamp(replaced[i] + 1000, -32768, 32767)) << i;
    }
}

// At 48 kHz, 5 ms is 240 samples and 2.5 ms is 120. A silent frame on a fresh decoder gives zeros,
// so the last sample written and the first one left alone are easy to tell apart in a larger
// buffer.
TEST(CeltDecoder, OnlyTheFrameSizeIsWritten)
{
    auto d = celt::CeltDecoder::make();
    std::array<std::int16_t, 960> out;
    out.fill(9);
    ASSERT_TRUE(celt::decode_frame(d, silence_frame, out, FrameSize::Ms5, nullptr, Mix::Replace));
    EXPECT_EQ(out[239], 0);
    EXPECT_EQ(out[240], 9);
    out.fill(9);
    ASSERT_TRUE(celt::decode_frame(d, silence_frame, out, FrameSize::Ms2_5, nullptr, Mix::Replace));
    EXPECT_EQ(out[119], 0);
    EXPECT_EQ(out[120], 9);
}

TEST(CeltDecoder, OverReadIsReportedAfterDecoding)
{
    // A shared range decoder holds 20 bytes, but the CELT frame is said to be
    // 3: its coarse energy reads by the decoder's storage and runs past them.
    std::array<std::uint8_t, 20> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0x3C + 37 * i);
    // Passing this decoder in place of nullptr makes decode_frame go on reading from it, while the
    // span gives only the frame's length in bytes.
    auto dec = range::RangeDecoder::over(bytes);
    auto d = celt::CeltDecoder::make();
    // A non-zero loss count is set so that its return to 0 below proves that the frame went
    // through decoding. A refusal would have left it at 8.
    d.loss_duration = 8;
    std::array<std::int16_t, 960> out {};
    auto result = celt::decode_frame(
        d, std::span<const std::uint8_t>(bytes).first(3), out, FrameSize::Ms20, &dec, Mix::Replace);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), celt::FrameError::OverRead);
    // The frame was decoded all the same.
    EXPECT_EQ(d.loss_duration, 0);
    // The caller's range decoder was advanced itself, not a copy of it, so its range is also the
    // final range of the frame.
    EXPECT_EQ(celt::final_range(d), dec.range);
}

// Known answers of the reference decoder's order-24 Levinson-Durbin (its
// fixed-point build) for autocorrelations met in concealment: the recursion
// keeps its coefficients in Q25 with 64-bit sums, and stops once the error is
// at or below ac[0] >> 10.
TEST(CeltConcealment, LevinsonMatchesTheReference)
{
    // Lags 0 to 24 of the autocorrelation give 24 coefficients in Q12. Where a list is shorter,
    // the remaining coefficients are zero, because the recursion stopped early: the third case
    // ends after two, with a threshold of 400000000 >> 10 = 390625.
    struct Case {
        std::array<std::int32_t, 25> ac;
        std::array<std::int16_t, 24> q12;
    };
    const std::array<Case, 3> cases { {
        { { 278699496, 274562989, 262835436, 244990721, 223237582, 200251023, 178731771, 161034534, 148827005,
              142878310, 142965092, 147928665, 155909167, 164612879, 171701117, 175164531, 173617255,
              166527032, 154294514, 138190063, 120141891, 102463229, 87483675, 77182226, 72908700 },
            { -6476, 579, 405, 1713, 783, 271, -629, -683, -559, -418, 576, 160, 284, 282, -152, -53, -49, 32,
                -323, 126, 52, -114, 257, -147 } },
        { { 531800525, 482156234, 343344700, 143026990, -78817546, -277988742, -414938358, -462688683,
              -412213811, -274202640, -76851638, 139844902, 332168139, 461456795, 501845769, 445407497,
              303662772, 105182460, -110218588, -299518815, -425123638, -462359953, -404337683, -263210093,
              -67611680 },
            { -7085, 1221, 2797, 755, -1727 } },
        { { 400000000, 391835530, 367871945, 329646273, 279594386, 220868104, 157101058, 92140175, 29763566,
              -26593353, -74082450, -110639451, -135117598, -147348527, -148126193, -139115785, -122695426,
              -101743724, -79390431, -58750292, -42661379, -33448746, -32732111, -41292668, -59009354 },
            { -7976, 4046 } },
    } };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        std::array<std::int16_t, 24> q12;
        // Filled with a value that is not zero, so that coefficients left unwritten after an early
        // stop would fail the comparison.
        q12.fill(99);
        celt::lpc::levinson(cases[k].ac, q12);
        EXPECT_EQ(q12, cases[k].q12) << "case " << k;
    }
}

// Pitch concealment needs both a cleared skip flag and a band range that starts at 0. The flag
// starts out set, as a decoder without history has no pitch to repeat.
TEST(CeltConcealment, NoiseRightAfterAReset)
{
    auto d = celt::CeltDecoder::make();
    EXPECT_EQ(celt::conceal::choose(d), celt::conceal::Method::Noise);
    d.skip_pitch_concealment = false;
    EXPECT_EQ(celt::conceal::choose(d), celt::conceal::Method::Pitch);
    d.start_band = 17;
    EXPECT_EQ(celt::conceal::choose(d), celt::conceal::Method::Noise);
}

// The method is chosen from the loss time before each frame: 0, 8, 16, 24 and 32 still give pitch
// concealment, and 40 switches to noise.
TEST(CeltConcealment, SixthLostFrameUsesNoise)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-fb-64k-cbr.bit");
    auto packets = some_packets();
    ASSERT_TRUE(packets) << "cannot read opus/celt-fb-64k-cbr.bit";
    auto d = celt::CeltDecoder::make();
    std::array<std::int16_t, 960> out {};
    for (const auto& p : *packets)
        ASSERT_TRUE(celt::decode_frame(d, frame_of(p), out, FrameSize::Ms20, nullptr, Mix::Replace));
    // Only a placeholder, since the comparison starts at the third loss, when the energy of the
    // second has been stored.
    double last_energy = -1;
    for (int loss = 0; loss < 5; ++loss) {
        EXPECT_EQ(celt::conceal::choose(d), celt::conceal::Method::Pitch) << loss;
        ASSERT_TRUE(celt::decode_frame(d, {}, out, FrameSize::Ms20, nullptr, Mix::Replace));
        double energy = 0;
        // Summed in double because 960 squared 16-bit samples can exceed 32 bits.
        for (auto v : out)
            energy += double(v) * v;
        if (loss > 1) {
            EXPECT_LE(energy, last_energy * 1.01) << loss; // fading, never growing
        }
        last_energy = energy;
    }
    EXPECT_EQ(d.loss_duration, 40);
    EXPECT_EQ(celt::conceal::choose(d), celt::conceal::Method::Noise);
    ASSERT_TRUE(celt::decode_frame(d, {}, out, FrameSize::Ms20, nullptr, Mix::Replace));
    // Noise concealment sets the flag again. The first decoded frame leaves it set and the second
    // clears it, so a single good frame between losses does not bring pitch concealment back.
    EXPECT_TRUE(d.skip_pitch_concealment);
    // Two frames decoded in a row make pitch concealment possible again.
    ASSERT_TRUE(celt::decode_frame(d, frame_of((*packets)[10]), out, FrameSize::Ms20, nullptr, Mix::Replace));
    EXPECT_TRUE(d.skip_pitch_concealment);
    ASSERT_TRUE(celt::decode_frame(d, frame_of((*packets)[11]), out, FrameSize::Ms20, nullptr, Mix::Replace));
    EXPECT_FALSE(d.skip_pitch_concealment);
}

TEST(CeltConcealment, NoiseSinksAndStaysBounded)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-fb-64k-cbr.bit");
    auto packets = some_packets();
    ASSERT_TRUE(packets) << "cannot read opus/celt-fb-64k-cbr.bit";
    auto d = celt::CeltDecoder::make();
    std::array<std::int16_t, 960> out {};
    for (const auto& p : *packets)
        ASSERT_TRUE(celt::decode_frame(d, frame_of(p), out, FrameSize::Ms20, nullptr, Mix::Replace));
    // Equal to five lost 20 ms frames, the point from which noise is chosen, so the pitch stage is
    // passed over.
    d.loss_duration = 40; // straight to noise
    auto energies = d.energies;
    for (int loss = 0; loss < 30; ++loss) {
        ASSERT_TRUE(celt::decode_frame(d, {}, out, FrameSize::Ms20, nullptr, Mix::Replace));
        // Each band is compared with its own value after the previous loss. Equality is allowed,
        // so a band may stop sinking.
        for (std::size_t b = 0; b < energies.size(); ++b)
            EXPECT_LE(d.energies[b], energies[b]);
        energies = d.energies;
    }
}

TEST(CeltConcealment, LossDurationGrowsBySizeAndSaturates)
{
    auto d = celt::CeltDecoder::make();
    std::array<std::int16_t, 960> out {};
    ASSERT_TRUE(celt::decode_frame(d, {}, out, FrameSize::Ms5, nullptr, Mix::Replace));
    EXPECT_EQ(d.loss_duration, 2);
    ASSERT_TRUE(celt::decode_frame(d, {}, out, FrameSize::Ms20, nullptr, Mix::Replace));
    EXPECT_EQ(d.loss_duration, 10);
    // Set directly, as getting here with 20 ms losses would take over 1,200 calls. One more loss
    // would make 10003, and the count must stop at the limit.
    d.loss_duration = 9995;
    ASSERT_TRUE(celt::decode_frame(d, {}, out, FrameSize::Ms20, nullptr, Mix::Replace));
    EXPECT_EQ(d.loss_duration, celt::max_loss_duration);
    // A decoded frame clears it.
    ASSERT_TRUE(celt::decode_frame(d, silence_frame, out, FrameSize::Ms20, nullptr, Mix::Replace));
    EXPECT_EQ(d.loss_duration, 0);
}

// In hybrid mode the lower 17 bands are not CELT's, so neither a silent frame nor a loss may write
// to them. They keep their initial values, which differ from the floor that silence writes to the
// coded bands.
TEST(CeltConcealment, HybridConcealsOnlyItsBands)
{
    auto d = celt::CeltDecoder::make();
    d.start_band = 17;
    // With the flag cleared, it is the start band alone that leads to noise concealment here.
    d.skip_pitch_concealment = false;
    std::array<std::int16_t, 960> out {};
    ASSERT_TRUE(celt::decode_frame(d, silence_frame, out, FrameSize::Ms20, nullptr, Mix::Replace));
    for (int b = 0; b < 17; ++b) {
        EXPECT_EQ(d.energies[static_cast<std::size_t>(b)], 0);
        EXPECT_EQ(d.energies_last[static_cast<std::size_t>(b)], -28672);
    }
    ASSERT_TRUE(celt::decode_frame(d, {}, out, FrameSize::Ms20, nullptr, Mix::Replace));
    for (int b = 0; b < 17; ++b)
        EXPECT_EQ(d.energies[static_cast<std::size_t>(b)], 0);
}

TEST(CeltDecoder, DecodingAndConcealingAllocateNothing)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-fb-64k-cbr.bit");
    auto packets = some_packets();
    ASSERT_TRUE(packets) << "cannot read opus/celt-fb-64k-cbr.bit";
    auto d = celt::CeltDecoder::make();
    std::array<std::int16_t, 960> out {};
    // Counted from here, after the packets are loaded and the decoder is made, so only the decode
    // calls and the checks around them are measured.
    std::size_t before = brimtal_base::testing::allocation_count();
    for (std::size_t i = 0; i < packets->size(); ++i) {
        // An empty span at every fifth packet puts the concealment path under the same rule.
        auto frame = i % 5 == 4 ? std::span<const std::uint8_t>() : frame_of((*packets)[i]);
        ASSERT_TRUE(celt::decode_frame(d, frame, out, FrameSize::Ms20, nullptr, Mix::Replace));
    }
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

// Random bytes never crash the decoder, in any frame size and band range,
// with losses between them; the output stays 16-bit and the state usable.
TEST(CeltDecoder, SurvivesRandomFrames)
{
    // The variable allows longer runs. Text that is not a number makes atoi return 0, and then no
    // frame is decoded.
    const char* text = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    const int iterations = text ? std::atoi(text) : 300;
    const std::uint32_t seed = 20261214;
    std::printf("seed %u, %d frames\n", seed, iterations);
    // std::mt19937 gives the same sequence on every platform, so the seed and the frame index in a
    // failure message are enough to repeat it.
    std::mt19937 rng(seed);
    auto d = celt::CeltDecoder::make();
    std::array<std::int16_t, 960> out {};
    std::vector<std::uint8_t> frame;
    const std::array<FrameSize, 3> sizes = { FrameSize::Ms2_5, FrameSize::Ms5, FrameSize::Ms20 };
    const std::array<int, 4> ends = { 13, 17, 19, 21 };
    for (int i = 0; i < iterations; ++i) {
        // About one frame in 16 changes the bands without a reset, so old state meets a new range.
        // Start 17 with end 13 or 17 leaves no band.
        if (rng() % 16 == 0) {
            d.start_band = rng() % 3 == 0 ? 17 : 0;
            d.end_band = ends[rng() % ends.size()];
        }
        // One frame in eight is a loss, and the others have 2 to 301 bytes.
        frame.resize(rng() % 8 == 0 ? 0 : 2 + rng() % 300);
        for (auto& b : frame)
            b = static_cast<std::uint8_t>(rng());
        FrameSize size = sizes[rng() % sizes.size()];
        // Losses in this loop last 5 or 20 ms.
        if (frame.empty() && size == FrameSize::Ms2_5) size = FrameSize::Ms5;
        auto result = celt::decode_frame(d, frame, out, size, nullptr, Mix::Replace);
        // Random data may run past its end, which is the only error accepted for a usable band
        // range. With an empty range a refusal is expected, so the error is not examined.
        if (!result && d.start_band < d.end_band) {
            ASSERT_EQ(result.error(), celt::FrameError::OverRead) << "frame " << i << ", seed " << seed;
        }
        ASSERT_LE(d.loss_duration, celt::max_loss_duration);
        for (auto e : d.energies)
            ASSERT_GE(e, -32768);
    }
}

} // namespace

} // namespace celt_decoder_test
