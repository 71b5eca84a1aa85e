// The event queue's send and receive on one thread: a queue without lanes
// (the interface's and the decoder's), and one whose items travel in two
// lanes (the core's), with one lane or both holding items.
#include "brimtal_base/event_queue.hpp"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

namespace event_queue = brimtal_base::event_queue;

event_queue::Lane lane_of(const int& item)
{
    return item < 0 ? event_queue::Lane::First : event_queue::Lane::Second;
}

// One item sent and received in each turn.
void turns(benchmark::State& state, event_queue::Queue<int>& queue, int item)
{
    const auto deadline = std::chrono::steady_clock::now();
    for (auto _ : state) {
        (void)queue.sender.send(item);
        auto received = queue.receiver.receive(deadline);
        benchmark::DoNotOptimize(received);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QueueWithoutLanes(benchmark::State& state)
{
    auto queue = event_queue::make<int>();
    turns(state, queue, 1);
}
BENCHMARK(BM_QueueWithoutLanes);

void BM_QueueTwoLanesOneWaiting(benchmark::State& state)
{
    auto queue = event_queue::make<int>(&lane_of);
    turns(state, queue, 1);
}
BENCHMARK(BM_QueueTwoLanesOneWaiting);

// Both lanes hold items throughout: each receive chooses between them.
void BM_QueueTwoLanesBothWaiting(benchmark::State& state)
{
    auto queue = event_queue::make<int>(&lane_of);
    for (int i = 0; i < 64; ++i) {
        (void)queue.sender.send(-1);
        (void)queue.sender.send(1);
    }
    const auto deadline = std::chrono::steady_clock::now();
    int sent = 0;
    for (auto _ : state) {
        auto received = queue.receiver.receive(deadline);
        (void)queue.sender.send(received ? *received : (++sent % 2 == 0 ? 1 : -1));
        benchmark::DoNotOptimize(received);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueTwoLanesBothWaiting);

} // namespace
