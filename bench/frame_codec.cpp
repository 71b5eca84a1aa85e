// The page-image frame codec: the core encodes every page image it forwards
// to the interface, and the interface decodes each one. Per case: time per
// frame, the frame's size in bytes (counter "bytes"), its form (0 raw,
// 1 runs, 2 changes) and the heap allocations per frame (counter
// "allocations", which must stay 0: the caller owns every buffer).
#include "protocol/frame_image.hpp"
#include "protocol/tests/page_rasters.hpp"

#include <atomic>
#include "brimtal_base/testing/allocation_counter.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>


namespace {

using namespace protocol::frame;

// One frame to send: the image, and the image the receiver holds (if any).
struct Scenario {
    // Goes to encode as its own argument, apart from the dots, so each case can bring a palette
    // that suits its image.
    std::vector<Rgb> palette;
    // Empty when the receiver holds no image yet; held_of relies on this to choose between a held
    // image and none.
    page_rasters::Dots previous;
    page_rasters::Dots next;
};

// Greys in steps of 8: entry 1 is 8, 8, 8 and entry 31 is 248, 248, 248, so the cast to 8 bits
// never wraps.
std::vector<Rgb> grey32()
{
    std::vector<Rgb> palette(32);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = { static_cast<std::uint8_t>(i * 8), static_cast<std::uint8_t>(i * 8),
            static_cast<std::uint8_t>(i * 8) };
    return palette;
}

enum class Case { Identical, OneRowChanged, ThirdFlashing, NewPage, Noise };

// Builds the two images of a case from one synthetic page, so that previous and next differ only
// by what the case is about. The noise case ignores that page and takes two separate noise
// rasters.
Scenario scenario(Case which)
{
    // Static, so the glyph file is read on the first call only and later benchmarks reuse the
    // painter.
    static const page_rasters::Painter painter(
        page_rasters::load_glyphs(std::string(BRIMTAL_TESTDATA_DIR) + "/bedstead-glyphs.tsv"));
    page_rasters::Page page = page_rasters::synthetic_page(7);
    // Painted before the switch because OneRowChanged edits the page in place; painting later
    // would put the new row into the previous image too.
    const page_rasters::Dots shown = painter.paint(page, true);
    switch (which) {
    case Case::Identical:
        return { page_rasters::LEVEL1_PALETTE, shown, shown };
    case Case::OneRowChanged:
        page_rasters::set_row(page, 12, "\x06The row that changed since the last frame");
        return { page_rasters::LEVEL1_PALETTE, shown, painter.paint(page, true) };
    // The page itself stays as it was; only the second argument of paint differs from the one used
    // for the previous image.
    case Case::ThirdFlashing:
        return { page_rasters::LEVEL1_PALETTE, shown, painter.paint(page, false) };
    // The empty previous image makes held_of return nullopt, so encode gets nothing to compare
    // with.
    case Case::NewPage:
        return { page_rasters::LEVEL1_PALETTE, {}, shown };
    case Case::Noise:
        return { grey32(), page_rasters::noise(1), page_rasters::noise(2) };
    }
    // Each enumerator has returned by now; this only serves a value outside the enum.
    return {};
}

// Both benchmarks call this inside their timed loops, so its own time and allocations are part of
// the figures.
std::optional<Held> held_of(const Scenario& s)
{
    if (s.previous.empty()) return std::nullopt;
    // The number must be the same for encode and decode, since decode_frame reads a frame made
    // against this held image. One shared helper keeps the two in step.
    return Held { 41, s.previous };
}

// Needs the count read just before the loop. kAvgIterations divides the difference by the
// iterations, so 2,000 allocations over 1,000 iterations show as 2. The right side is evaluated
// before counters makes its map entry, so that entry is not counted.
void count_allocations(benchmark::State& state, std::size_t before)
{
    state.counters["allocations"] = benchmark::Counter(
        static_cast<double>(brimtal_base::testing::allocation_count() - before), benchmark::Counter::kAvgIterations);
}

void encode_frame(benchmark::State& state, Case which)
{
    const Scenario s = scenario(which);
    std::vector<std::uint8_t> out(MAX_FRAME_BYTES);
    // A span of fixed extent must be built from a range of exactly that size, so the vector above
    // has to hold MAX_FRAME_BYTES elements.
    const std::span<std::uint8_t, MAX_FRAME_BYTES> buffer(out);
    std::size_t bytes = 0;
    Form form = Form::Raw;
    // Read after the scenario and the buffer exist, which keeps their allocations out of the
    // result.
    const std::size_t allocations_before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        auto encoded = encode(s.palette, 0, s.next, held_of(s), buffer);
        benchmark::DoNotOptimize(encoded);
        // The input is the same in every iteration, so the values left by the last one stand for
        // them all.
        bytes = encoded->bytes.size();
        form = encoded->form;
    }
    // Comes before the other counters, whose new map entries would otherwise be counted as
    // allocations of the codec.
    count_allocations(state, allocations_before);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["form"] = static_cast<double>(form);
}

void decode_frame(benchmark::State& state, Case which)
{
    const Scenario s = scenario(which);
    std::vector<std::uint8_t> out(MAX_FRAME_BYTES);
    // Encoded once ahead of the loop, so that only decoding is timed. The vector must outlive the
    // loop, as the frame was written into it.
    auto encoded = encode(s.palette, 0, s.next, held_of(s), std::span<std::uint8_t, MAX_FRAME_BYTES>(out));
    const std::span<const std::uint8_t> frame = encoded->bytes;
    std::vector<std::uint8_t> dots(DOTS);
    const std::span<std::uint8_t, DOTS> buffer(dots);
    const std::size_t allocations_before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        auto decoded = decode(frame, held_of(s), buffer);
        benchmark::DoNotOptimize(decoded);
        // Letting the pointer escape makes the decoded dots count as used, so the compiler cannot
        // drop the writes to them.
        benchmark::DoNotOptimize(dots.data());
    }
    count_allocations(state, allocations_before);
    state.counters["bytes"] = static_cast<double>(frame.size());
    state.counters["form"] = static_cast<double>(encoded->form);
}

// The second argument becomes part of the reported name, as in encode_frame/identical, and the
// third is passed on as the case.
BENCHMARK_CAPTURE(encode_frame, identical, Case::Identical)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode_frame, one_row_changed, Case::OneRowChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode_frame, third_of_rows_flashing, Case::ThirdFlashing)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode_frame, new_page, Case::NewPage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode_frame, noise, Case::Noise)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(decode_frame, identical, Case::Identical)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode_frame, one_row_changed, Case::OneRowChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode_frame, third_of_rows_flashing, Case::ThirdFlashing)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode_frame, new_page, Case::NewPage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode_frame, noise, Case::Noise)->Unit(benchmark::kMicrosecond);

} // namespace
