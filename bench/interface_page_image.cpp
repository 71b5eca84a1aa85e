// The interface's page-image path per frame: the frame decoded against the
// held one, the painter's picture replaced and the held frame kept, for an
// identical frame, one changed pixel row and a page seen for the first time.
// The frame bytes are copied into each event as the reader would hand them.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface/app.hpp"
#include "protocol/frame_image.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace {

using brimtal_interface::app::App;
using brimtal_interface::incoming::Incoming;
using interface_core::canvas::PageKey;
namespace frame = protocol::frame;

const std::vector<frame::Rgb> PALETTE { { 0, 0, 0 }, { 255, 0, 0 }, { 0, 255, 0 }, { 255, 255, 0 },
    { 0, 0, 255 }, { 255, 0, 255 }, { 0, 255, 255 }, { 255, 255, 255 } };
const PageKey KEY { 1, 0x100 };

// A page-like raster: cells of text-like strokes in eight colours.
std::vector<std::uint8_t> page_dots(std::uint8_t seed)
{
    std::vector<std::uint8_t> dots(frame::DOTS);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const std::size_t x = i % frame::PAGE_WIDTH_DOTS;
        const std::size_t y = i / frame::PAGE_WIDTH_DOTS;
        const std::size_t cell = (y / 20) * 40 + x / 12;
        const bool ink = ((x % 12) < 2 || (y % 20) == 9) && (cell * 7 + seed) % 3 != 0;
        dots[i] = ink ? static_cast<std::uint8_t>(1 + (cell + seed) % 7) : 0;
    }
    return dots;
}

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& dots, std::optional<frame::Held> held)
{
    auto out = std::make_unique<std::array<std::uint8_t, frame::MAX_FRAME_BYTES>>();
    const auto encoded = frame::encode(PALETTE, 0, dots, held, *out);
    if (!encoded) std::abort();
    return { encoded->bytes.begin(), encoded->bytes.end() };
}

struct Shell {
    std::unique_ptr<brimtal_interface::loop::EventLoop> loop;
    std::optional<App> app;

    bool open()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        loop = brimtal_interface::loop::EventLoop::open();
        if (!loop) return false;
        app.emplace(App::create(false, std::make_unique<protocol::io::MemorySink>()));
        app->user_event(*loop, Incoming { Incoming::WindowNumber { 1 } }); // no window: nothing is drawn
        return true;
    }

    void image(std::uint32_t version, const std::vector<std::uint8_t>& bytes)
    {
        app->user_event(*loop, Incoming { Incoming::PageImage { KEY, version, bytes } });
    }
};

// Alternates between two frames, each a change against the other; the
// version stays, so each change frame's base is the one held.
void run_changes(
    benchmark::State& state, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    Shell shell;
    if (!shell.open()) {
        state.SkipWithError("SDL's offscreen video driver cannot start");
        return;
    }
    const auto to_b = encode(b, frame::Held { 1, a });
    const auto to_a = encode(a, frame::Held { 1, b });
    shell.image(1, encode(a, std::nullopt));
    bool at_a = true;
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = brimtal_base::testing::allocation_count();
        shell.image(1, at_a ? to_b : to_a);
        allocations += brimtal_base::testing::allocation_count() - before;
        at_a = !at_a;
    }
    if (shell.app->exit_message) state.SkipWithError(shell.app->exit_message->c_str());
    state.counters["allocations_per_frame"]
        = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["frame_bytes"] = static_cast<double>(to_b.size());
}

void BM_PageImageIdenticalFrame(benchmark::State& state)
{
    const auto a = page_dots(0);
    run_changes(state, a, a);
}
BENCHMARK(BM_PageImageIdenticalFrame);

void BM_PageImageOneChangedRow(benchmark::State& state)
{
    const auto a = page_dots(0);
    auto b = a;
    for (std::size_t x = 0; x < frame::PAGE_WIDTH_DOTS; ++x)
        b[250 * frame::PAGE_WIDTH_DOTS + x] = static_cast<std::uint8_t>(x % 8);
    run_changes(state, a, b);
}
BENCHMARK(BM_PageImageOneChangedRow);

// A page the window holds nothing of: a whole frame, a new picture, a new
// held frame. The page is forgotten again outside the timing.
void BM_PageImageNewPage(benchmark::State& state)
{
    Shell shell;
    if (!shell.open()) {
        state.SkipWithError("SDL's offscreen video driver cannot start");
        return;
    }
    const auto whole = encode(page_dots(3), std::nullopt);
    for (auto _ : state) {
        shell.image(1, whole);
        state.PauseTiming();
        shell.app->active->painter.prune({});
        shell.app->active->held_frames.clear();
        state.ResumeTiming();
    }
    if (shell.app->exit_message) state.SkipWithError(shell.app->exit_message->c_str());
    state.counters["frame_bytes"] = static_cast<double>(whole.size());
}
BENCHMARK(BM_PageImageNewPage);

} // namespace
