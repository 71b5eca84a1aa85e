// Events through a whole turn of the core's main loop: sent on the event
// channel, received, handled, then the loop's own end of the turn (the
// timers, the paced tellings among them, and every outbox flushed).
#include "core/trusted_core/core.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <optional>

namespace {

using namespace brimtal::trusted_core;

struct Fixture {
    channel::Pair<CoreEvent> events = channel::make<CoreEvent>();
    std::optional<Core> core;

    Fixture()
    {
        core.emplace(Core::make(brimtal::session::Session {}, {}, brimtal::settings::Settings {}, std::nullopt,
            *events.sender, brimtal::outbox::open(::open("/dev/null", O_WRONLY | O_CLOEXEC)), nullptr));
    }
    ~Fixture() { finish(std::move(*core)); }

    void turn(CoreEvent event, benchmark::State& state)
    {
        (void)events.sender->send(std::move(event));
        auto received = events.receiver->receive(Clock::now());
        if (!received) state.SkipWithError("no event");
        auto handled = core->handle(std::move(*received));
        auto turned = end_turn(*core);
        if (!handled || !turned) state.SkipWithError("the turn failed");
    }
};

// A decoder message of a channel without a decoder: dropped.
void BM_TurnDroppedDecoderMessage(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state)
        fixture.turn(CoreEvent { event::Decoder { protocol::decoder::from::Started {}, 3, 1 } }, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TurnDroppedDecoderMessage);

// A sound report: the sleep model told, one Sounding message to the interface.
void BM_TurnSoundReport(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state)
        fixture.turn(CoreEvent { event::Sound { protocol::sound::Active { { 1, 2 } } } }, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TurnSoundReport);

} // namespace
