// The sound receiver's decoding: IMA ADPCM blocks in samples per second,
// and a live Opus stream sent block by block through the receiver.
#include "brimtal_audio/ima.hpp"
#include "brimtal_audio/receiver/receiver.hpp"
#include "brimtal_audio/tests/opus_packets.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace record = brimtal_audio::record;

void BM_ImaDecodeBlock(benchmark::State& state)
{
    const auto block_bytes = static_cast<std::size_t>(state.range(0));
    // The fixed seed gives the same bytes in every run, so results can be compared.
    std::mt19937 random(7);
    Bytes block(block_bytes);
    for (auto& b : block) b = static_cast<std::uint8_t>(random());
    // A random byte could be as high as 255, while the IMA step table ends at index 88.
    block[2] = 40; // a valid step index
    // A block's 4-byte header carries one sample and each later byte two, so 512 bytes give 1 + 2
    // * 508 = 1,017 samples and 256 bytes give 505. A larger block size needs a larger array here.
    std::array<std::int16_t, 1017> out {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(brimtal_audio::ima::decode_block(block, out, out.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (2 * block_bytes - 7)));
}
BENCHMARK(BM_ImaDecodeBlock)->Arg(256)->Arg(512);

// Discards everything but the number of samples, which it adds up from both the stored and the
// streamed path, so the total holds whichever way the receiver delivers them.
struct NullSink final : brimtal_audio::port::VoiceSink {
    std::int64_t samples_seen = 0;
    [[nodiscard]] std::uint8_t channels() override { return 4; }
    void define(brimtal_audio::port::Sound, std::uint32_t, std::uint32_t) override {}
    void samples(brimtal_audio::port::Sound, std::uint32_t, std::span<const std::int16_t> pcm) override
    {
        samples_seen += static_cast<std::int64_t>(pcm.size());
    }
    void forget(brimtal_audio::port::Sound) override {}
    void stream(brimtal_audio::port::Sound, std::uint32_t) override {}
    void stream_samples(brimtal_audio::port::Sound, std::span<const std::int16_t> pcm) override
    {
        samples_seen += static_cast<std::int64_t>(pcm.size());
    }
    void start(std::uint8_t, const brimtal_audio::port::StartArgs&) override {}
    void stop(std::uint8_t, std::uint16_t) override {}
    void gain(std::uint8_t, std::uint8_t, std::uint16_t) override {}
};

using opus_packets_testing::opus_packets;

// One Blocks record of one 160-byte packet at a time, the stream playing:
// each record is stored and decoded through `send_stream`.
void BM_LiveOpusStreamPerBlock(benchmark::State& state)
{
    const auto packets = opus_packets();
    // This must come before packets[0] and the modulo by packets.size() below, which both need at
    // least one packet.
    if (packets.empty()) {
        state.SkipWithError("missing shared file opus/celt-fb-64k-cbr.bit");
        return;
    }
    auto receiver = std::make_unique<brimtal_audio::receiver::Receiver>();
    NullSink sink;
    // The order matters: the sound is defined, gets its first block and is then started, all
    // before timing begins, so that the timed blocks reach a stream already playing.
    receiver->take(record::Definition { .handle = 1, .codec = record::Codec::Opus, .rate_hz = 48000, .block_size = 160 }, sink);
    receiver->take(record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = packets[0] }, sink);
    receiver->take(record::Control { .channel = 0, .sequence = 1, .operation = record::Operation::Start, .handle = 1,
                       .generation = 0, .gain = 100, .fade_ms = 0, .flags = 0, .duck = 0, .page = std::nullopt },
        sink);
    // Block 0 was sent above, so the loop goes on from 1. The packets repeat in order when the
    // file runs out, while the block number keeps counting until it wraps from 65,535 to 0.
    std::uint16_t n = 1;
    for (auto _ : state) {
        receiver->take(record::Blocks { .handle = 1, .generation = 0, .first = n, .data = packets[n % packets.size()] }, sink);
        ++n;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // A plain total, not a rate: it grows with the iterations and includes any samples delivered
    // during the set-up.
    state.counters["samples"] = static_cast<double>(sink.samples_seen);
}
BENCHMARK(BM_LiveOpusStreamPerBlock)->Unit(benchmark::kMicrosecond);

} // namespace
