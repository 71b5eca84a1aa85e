// The broadcast clock of recorded containers: how far a recording reaches
// by a time of its broadcast, read from the times of its PES packets.
#include "brimtal_formats/broadcast_clock.hpp"

#include "brimtal_base/testing/testdata.hpp"
#include "mpeg.hpp"
#include "reading.hpp"

#include <gtest/gtest.h>

namespace broadcast_clock_test {

namespace {

namespace clock = brimtal_formats::broadcast_clock;
namespace mpeg = brimtal_formats::testing::mpeg;
using brimtal_formats::detect::Format;
using brimtal_formats::detect::scoring::Found;
using mpeg::Bytes;

constexpr std::uint64_t TICK = clock::TICKS_PER_SECOND / 5; // 200 ms

// PES packets with the given times (none: a packet without one), each
// carrying one data unit; and where each starts.
struct Stream {
    Bytes bytes;
    std::vector<std::size_t> starts;
};

Stream pes_stream(const std::vector<std::optional<std::uint64_t>>& times)
{
    Stream stream;
    for (const auto& time : times) {
        stream.starts.push_back(stream.bytes.size());
        mpeg::append(stream.bytes, mpeg::pes_packet(mpeg::data_unit(mpeg::sample_packet(1)), time));
    }
    return stream;
}

// The same packets in a transport stream on one PID: each PES packet takes
// one transport packet.
Stream transport_stream(const std::vector<std::optional<std::uint64_t>>& times)
{
    const Stream pes = pes_stream(times);
    Stream stream;
    mpeg::Packetizer packetizer { 0x20 };
    for (std::size_t i = 0; i < pes.starts.size(); ++i) {
        const std::size_t end = i + 1 < pes.starts.size() ? pes.starts[i + 1] : pes.bytes.size();
        stream.starts.push_back(stream.bytes.size());
        mpeg::append(stream.bytes,
            mpeg::join_packets(packetizer.packets(Bytes(pes.bytes.begin() + long(pes.starts[i]),
                                                      pes.bytes.begin() + long(end)),
                false)));
    }
    return stream;
}

TEST(BroadcastClock, OnlyContainersHaveOne)
{
    EXPECT_TRUE(clock::of_format({ .format = Format::Ts, .variant = 2 }));
    EXPECT_TRUE(clock::of_format({ .format = Format::Pes }));
    EXPECT_FALSE(clock::of_format({ .format = Format::Ts, .variant = 3 }));
    for (Format format : { Format::T42, Format::Sliced, Format::Tti })
        EXPECT_FALSE(clock::of_format({ .format = format })) << int(format);
}

// Packets 100 ms apart from a time near the 33-bit wrap: each 200 ms of
// broadcast reaches two packets further; the packet past the time is read
// again by the next call; the last call reaches the end.
TEST(BroadcastClock, EachStepReachesTheFirstPacketPastItsTime)
{
    const std::uint64_t start = (std::uint64_t { 1 } << 33) - TICK / 4;
    std::vector<std::optional<std::uint64_t>> times;
    for (std::uint64_t i = 0; i < 7; ++i)
        times.push_back((start + i * TICK / 2) & ((std::uint64_t { 1 } << 33) - 1));
    for (const Format format : { Format::Pes, Format::Ts }) {
        const Stream stream = format == Format::Pes ? pes_stream(times) : transport_stream(times);
        auto c = clock::of_format({ .format = format });
        ASSERT_TRUE(c);
        EXPECT_EQ(clock::reach(*c, stream.bytes, 0), stream.starts[1]) << int(format);
        EXPECT_EQ(clock::reach(*c, stream.bytes, TICK), stream.starts[3]) << int(format);
        EXPECT_EQ(clock::reach(*c, stream.bytes, TICK), stream.starts[3]) << int(format);
        EXPECT_EQ(clock::reach(*c, stream.bytes, 2 * TICK), stream.starts[5]) << int(format);
        EXPECT_EQ(clock::reach(*c, stream.bytes, 10 * TICK), stream.bytes.size()) << int(format);
    }
}

// A time that goes back, or leaps more than ten seconds, is a cut: no time
// passes there. Packets without a time and bytes of no packet pass no time.
TEST(BroadcastClock, CutsAndPacketsWithoutTimePassNoTime)
{
    Stream stream = pes_stream({ 1000, std::nullopt, 1000 + TICK, 500, 500 + TICK, 500 + TICK + 20 * clock::TICKS_PER_SECOND,
        500 + 2 * TICK + 20 * clock::TICKS_PER_SECOND });
    auto c = clock::of_format({ .format = Format::Pes });
    EXPECT_EQ(clock::reach(*c, stream.bytes, TICK), stream.starts[4]);
    EXPECT_EQ(clock::reach(*c, stream.bytes, 2 * TICK), stream.starts[6]);
    EXPECT_EQ(clock::reach(*c, stream.bytes, 3 * TICK), stream.bytes.size());

    // Garbage between packets is stepped over byte by byte.
    Stream garbled = pes_stream({ 0, TICK, 2 * TICK });
    garbled.bytes.insert(garbled.bytes.begin() + long(garbled.starts[1]), { 0x00, 0x00, 0x47, 0x01 });
    auto g = clock::of_format({ .format = Format::Pes });
    EXPECT_EQ(clock::reach(*g, garbled.bytes, TICK), garbled.starts[2] + 4);
}

TEST(BroadcastClock, ARecordingWithoutTimesReachesNothing)
{
    const Stream pes = pes_stream({ std::nullopt, std::nullopt });
    auto c = clock::of_format({ .format = Format::Pes });
    EXPECT_EQ(clock::reach(*c, pes.bytes, 100 * TICK), 0u);
    EXPECT_EQ(clock::reach(*c, pes.bytes, 100 * TICK), 0u);
    auto t = clock::of_format({ .format = Format::Ts });
    EXPECT_EQ(clock::reach(*t, Bytes(1000, 0x47), 100 * TICK), 0u);
}

// The real recordings: the multiplex carries 1.34 s of its broadcast (its
// programs' times lie far apart: one PID is followed), the French capture
// 36.6 s (its teletext PES packets come every 40 ms).
TEST(BroadcastClock, RealRecordingsLastAsLongAsTheirBroadcast)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test108-rai-it.ts", "ts/tsduck-test012-arte-fr.ts",
        "pes/tsduck-test012-arte-fr.pes");
    struct Case {
        const char* file;
        Format format;
        std::uint64_t ticks_short; // of 200 ms: the whole recording is not reached
    };
    for (const Case& c : { Case { "ts/tsduck-test108-rai-it.ts", Format::Ts, 6 },
             Case { "ts/tsduck-test012-arte-fr.ts", Format::Ts, 182 },
             Case { "pes/tsduck-test012-arte-fr.pes", Format::Pes, 182 } }) {
        const Bytes bytes = brimtal_formats::testing::read_file(brimtal_formats::testing::testdata(c.file));
        auto short_of = clock::of_format({ .format = c.format });
        EXPECT_LT(clock::reach(*short_of, bytes, c.ticks_short * TICK), bytes.size()) << c.file;
        auto whole = clock::of_format({ .format = c.format });
        EXPECT_EQ(clock::reach(*whole, bytes, (c.ticks_short + 2) * TICK), bytes.size()) << c.file;
    }
}

} // namespace

} // namespace broadcast_clock_test
