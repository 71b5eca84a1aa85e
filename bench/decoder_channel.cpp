// The decoder channel's heaviest messages: a page image from a decoder, and
// a block of sound samples on its way to the sound helper.
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/sound.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace protocol;

// Times how two large messages are written and read in memory, with no pipe or second process
// involved. The write benchmarks build a message once, then serialise it in each turn into a sink
// that drops the bytes. The read benchmarks serialise the same message once into a memory sink and
// parse those bytes again in each turn. Building the input stays outside the timed loops.
std::vector<std::uint8_t> dots()
{
    std::vector<std::uint8_t> d(protocol::frame::DOTS);
    // Runs of 12 equal values step through 0 to 31, and the pattern moves on by one every 9600
    // dots: dot 9599 gives 799 % 32 = 31, dot 9600 gives 801 % 32 = 1. The modulo keeps each value
    // below the 32 entries of palette().
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>((i / 12 + i / 9600) % 32);
    return d;
}

std::vector<protocol::frame::Rgb> palette()
{
    std::vector<protocol::frame::Rgb> p(32);
    for (std::uint8_t i = 0; i < 32; ++i) p[i] = { i, i, i };
    return p;
}

// A sink that keeps nothing, so only the writer's own work is measured.
class NullSink final : public io::ByteSink {
public:
    std::expected<void, io::IoError> write_all(std::span<const std::uint8_t> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
        return {};
    }
    std::expected<void, io::IoError> flush() override { return {}; }
};

void BM_WriteFrameToCore(benchmark::State& state)
{
    const auto d = dots();
    const auto p = palette();
    NullSink sink;
    for (auto _ : state) benchmark::DoNotOptimize(decoder::frame::write_frame_to_core(sink, 0x100, p, 0, d));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (d.size() + 100)));
}
BENCHMARK(BM_WriteFrameToCore);

void BM_ReadFrameFromDecoder(benchmark::State& state)
{
    io::MemorySink sink;
    (void)decoder::frame::write_frame_to_core(sink, 0x100, palette(), 0, dots());
    for (auto _ : state) {
        // A new source in each turn starts again at the first byte; a used one would have nothing
        // left to read.
        io::MemorySource source(sink.bytes);
        auto m = decoder::read_from_decoder(source);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sink.bytes.size()));
}
BENCHMARK(BM_ReadFrameFromDecoder);

sound::ToSound samples_message()
{
    std::vector<std::int16_t> pcm(audio::MAX_BLOCK_SAMPLES);
    // The cast wraps: 1057 * 31 is 32767, the largest value that fits, and 1058 * 31 = 32798 would
    // become -32738.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i * 31);
    return sound::Audio { 1, audio::Samples { { 1, 1 }, 0, std::move(pcm) } };
}

void BM_WriteSamplesToSound(benchmark::State& state)
{
    const auto message = samples_message();
    NullSink sink;
    for (auto _ : state) benchmark::DoNotOptimize(sound::write_to_sound(sink, message));
    // Two bytes for each sample; the message's other fields are left out of the rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * audio::MAX_BLOCK_SAMPLES));
}
BENCHMARK(BM_WriteSamplesToSound);

void BM_ReadSamplesToSound(benchmark::State& state)
{
    io::MemorySink sink;
    (void)sound::write_to_sound(sink, samples_message());
    for (auto _ : state) {
        io::MemorySource source(sink.bytes);
        auto m = sound::read_to_sound(source);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * audio::MAX_BLOCK_SAMPLES));
}
BENCHMARK(BM_ReadSamplesToSound);

} // namespace
