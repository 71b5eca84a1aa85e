// Frame pacing in the core: accept with encoding per frame, and the memory
// one channel's visible pages keep.
#include "core/frames/frames.hpp"

#include <benchmark/benchmark.h>

namespace {

using brimtal::frames::Clock;
using brimtal::frames::Frames;
using brimtal::frames::Image;
using brimtal::frames::PageKey;
namespace frame = protocol::frame;

// Makes vertical stripes with a band of colour 7, 20 dot lines high, over them. changed_row counts
// dot lines, not text rows, and the band must fit inside the image: 20 covers dots 9,600 to
// 19,199.
Image page(std::uint8_t fill, std::size_t changed_row)
{
    Image im;
    im.palette.size = 8;
    for (std::uint8_t i = 0; i < 8; ++i)
        im.palette.colours[i] = { static_cast<std::uint8_t>(i * 30), 0, 0 };
    im.dots.resize(frame::DOTS);
    // A line of 480 dots has 40 runs of 12, and 40 is a multiple of 8, so every line starts with
    // the same colour. Raising fill by one shifts every stripe to the next colour.
    for (std::size_t i = 0; i < frame::DOTS; ++i)
        im.dots[i] = static_cast<std::uint8_t>((i / 12 + fill) % 8); // cells of changing colour
    std::fill_n(im.dots.begin() + static_cast<std::ptrdiff_t>(changed_row * 480), 480 * 20, 7);
    return im;
}

enum class Kind { Identical, OneRow, New };

void accept(benchmark::State& state, Kind kind)
{
    const PageKey key { 1, 0x100 };
    Frames frames;
    // The page is made visible and given a first image before timing, so the loop measures later
    // images against one already accepted.
    frames.set_visible(std::span(&key, 1));
    auto now = Clock::now();
    (void)frames.accept(key, page(0, 0), now);
    std::vector<Image> pool;
    for (std::size_t i = 0; i < 64; ++i) {
        switch (kind) {
        case Kind::Identical:
            pool.push_back(page(0, 0));
            break;
        case Kind::OneRow:
            pool.push_back(page(0, (i % 2 ? 20 : 40)));
            break;
        case Kind::New:
            // fill alternates between 1 and 2, which changes every dot outside the band at the
            // top. The pool's even size keeps both alternations going when it wraps round.
            pool.push_back(page(static_cast<std::uint8_t>(i % 2 + 1), 0));
            break;
        }
    }
    std::size_t i = 0;
    std::size_t bytes = 0;
    std::size_t frames_out = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // accept takes the image by move, so each turn needs its own copy, made while the timer is
        // paused. The clock is advanced by hand, with no real waiting.
        Image im = pool[i++ % pool.size()];
        now += std::chrono::milliseconds(25);
        state.ResumeTiming();
        auto out = frames.accept(key, std::move(im), now);
        if (out) {
            bytes += out->bytes.size();
            ++frames_out;
        }
        benchmark::DoNotOptimize(out);
    }
    // The average covers only the accepts that gave a frame, and is 0 if none did.
    state.counters["bytes_per_frame"]
        = frames_out ? static_cast<double>(bytes) / static_cast<double>(frames_out) : 0;
}

void channel_memory(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<PageKey> keys;
        // 800 consecutive numbers, 0x100 to 0x41F.
        for (std::uint16_t p = 0; p < 800; ++p)
            keys.push_back({ 1, static_cast<std::uint16_t>(0x100 + p) });
        Frames frames;
        frames.set_visible(keys);
        const Image base = page(0, 0);
        std::size_t kept = 0;
        for (const PageKey& key : keys) {
            Image im = base;
            // Read before the move, which takes the dots away. The figure is summed from the
            // images handed in, not measured inside Frames: 800 images of 240,000 dots come to
            // about 183 MiB.
            kept += im.dots.capacity() + sizeof(Image);
            benchmark::DoNotOptimize(frames.accept(key, std::move(im), Clock::now()));
        }
        state.counters["kept_MiB"] = static_cast<double>(kept) / (1024.0 * 1024.0);
    }
}

} // namespace

BENCHMARK_CAPTURE(accept, identical, Kind::Identical)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(accept, one_row_changed, Kind::OneRow)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(accept, new_image, Kind::New)->Unit(benchmark::kMicrosecond);
// Each iteration builds the whole set of pages anew, so the count is fixed at three.
BENCHMARK(channel_memory)->Unit(benchmark::kMillisecond)->Iterations(3);
