// The interface shell's per-key and per-message paths: key translation,
// turning a core message into an event, and handing events from the reader
// thread to the main loop.
#include "interface/keys.hpp"
#include "interface/loop.hpp"
#include "interface/pacing.hpp"
#include "interface/reader.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

using brimtal_interface::keys::LogicalKey;
using brimtal_interface::keys::ModifierState;
namespace keys = brimtal_interface::keys;

void BM_KeyPartsTypedLetter(benchmark::State& state)
{
    const LogicalKey q = LogicalKey::character("q");
    for (auto _ : state)
        benchmark::DoNotOptimize(keys::parts(keys::PRESS, q, q, "KeyA", "q", ModifierState {}));
}
BENCHMARK(BM_KeyPartsTypedLetter);

void BM_KeyPartsNamedKey(benchmark::State& state)
{
    const LogicalKey up = LogicalKey::named("ArrowUp");
    for (auto _ : state)
        benchmark::DoNotOptimize(keys::parts(keys::PRESS, up, up, "ArrowUp", std::nullopt, ModifierState {}));
}
BENCHMARK(BM_KeyPartsNamedKey);

// Option with a text: the case mappings of the plain character are compared.
void BM_KeyPartsOptionText(benchmark::State& state)
{
    const LogicalKey two = LogicalKey::character("2");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            keys::parts(keys::PRESS, two, two, "Digit2", "\u2122", ModifierState { .option = true }));
}
BENCHMARK(BM_KeyPartsOptionText);

void BM_ConvertSounding(benchmark::State& state)
{
    using protocol::interface::to_interface::ToInterface;
    for (auto _ : state) {
        ToInterface message { ToInterface::Sounding { { 9, 3, 7, 3, 1, 12, 4, 8 } } };
        benchmark::DoNotOptimize(brimtal_interface::reader::convert(std::move(message)));
    }
}
BENCHMARK(BM_ConvertSounding);

// Posting through the proxy and taking the events on the main thread's
// side, in batches of 64, with SDL's event queue woken for real.
void BM_PostAndTake(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto loop = brimtal_interface::loop::EventLoop::open();
    if (!loop) {
        state.SkipWithError("SDL's offscreen video driver cannot start");
        return;
    }
    using brimtal_interface::incoming::Incoming;
    auto shared = std::make_shared<brimtal_interface::loop::Shared>();
    shared->wake_type = SDL_USEREVENT;
    auto queue = brimtal_base::event_queue::make<Incoming>();
    brimtal_interface::loop::Proxy proxy(shared, std::move(queue.sender));
    std::deque<Incoming> taken;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < 64; ++i)
            (void)proxy.post(Incoming { Incoming::WindowNumber { i } });
        // As the loop takes a turn's share: the wake cleared, then what is
        // queued now.
        {
            const std::lock_guard lock(shared->mutex);
            shared->wake_pending = false;
        }
        while (auto event = queue.receiver.receive(brimtal_interface::loop::Clock::time_point {}))
            taken.push_back(std::move(*event));
        SDL_FlushEvent(SDL_USEREVENT);
        benchmark::DoNotOptimize(taken.size());
        taken.clear();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PostAndTake);

void BM_Pace(benchmark::State& state)
{
    brimtal_interface::pacing::Window window { true, 1000, 100, 40, 1440, 900 };
    std::uint64_t now = 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(brimtal_interface::pacing::pace(window, now));
        now = now == 1200 ? 1000 : now + 1;
    }
}
BENCHMARK(BM_Pace);

} // namespace
