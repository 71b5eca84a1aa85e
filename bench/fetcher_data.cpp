// A network channel's stream through the core: 65,535-byte Data messages
// of its fetcher, handled as the main loop handles them, into the channel
// decoder's outbox. Each byte is to be copied once, into that outbox.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/trusted_core/core.hpp"
#include "core/trusted_core/fetcher_link.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <optional>

namespace {

using namespace brimtal::trusted_core;
namespace from = protocol::fetcher::from;

constexpr std::uint32_t CHANNEL = 1;
constexpr std::size_t MESSAGE_BYTES = 65'535;
// Messages made ready for each timed batch: 8 MiB.
constexpr int BATCH = 128;

struct Fixture {
    channel::Pair<CoreEvent> events = channel::make<CoreEvent>();
    std::optional<Core> core;
    std::shared_ptr<brimtal::outbox::Shared> shared = std::make_shared<brimtal::outbox::Shared>();

    Fixture()
    {
        brimtal::session::Session session;
        brimtal::session::tab::Tab tab;
        tab.record.number = CHANNEL;
        tab.entries.push_back({ .address = *brimtal::address::parse("https://tv.example/") });
        session.tabs.push_back(std::move(tab));
        core.emplace(Core::make(std::move(session), {}, brimtal::settings::Settings {}, std::nullopt,
            *events.sender, brimtal::outbox::open(::open("/dev/null", O_WRONLY | O_CLOEXEC)), nullptr));
        core->channels.add_decoder(
            CHANNEL, DecoderHelper { {}, std::make_unique<brimtal::outbox::Outbox>(shared), 1, true });
    }
    ~Fixture()
    {
        (void)core->channels.take_all_decoders();
        finish(std::move(*core));
    }

    // What the decoder's writer would take: the outbox is emptied.
    void drain()
    {
        (void)core->channels.decoder(CHANNEL)->outbox->hand_over();
        auto state = shared->lock();
        state->queue.clear();
        state->queued = 0;
    }
};

// The messages as the fetcher's reader hands them over, each in its own buffer.
std::vector<protocol::fetcher::FromFetcher> batch()
{
    std::vector<protocol::fetcher::FromFetcher> messages;
    messages.reserve(BATCH);
    for (int i = 0; i < BATCH; ++i)
        messages.emplace_back(from::Data { protocol::fetcher::Origin::Origin0,
            std::vector<std::uint8_t>(MESSAGE_BYTES, static_cast<std::uint8_t>(i)) });
    return messages;
}

void run(benchmark::State& state, bool kept)
{
    Fixture fixture;
    if (!kept)
        fixture.core->sleep.keep(CHANNEL,
            protocol::decoder::to::Data { std::vector<std::uint8_t>(brimtal::sleep::MAX_KEPT_BYTES + 1) });
    std::size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.drain();
        // A sleeping channel's stream is kept up to 8 MiB; after that nothing is.
        if (kept) fixture.core->sleep.forget(CHANNEL);
        std::vector<protocol::fetcher::FromFetcher> messages = batch();
        const std::size_t before = brimtal_base::testing::allocation_count();
        state.ResumeTiming();
        // The main loop hands the outbox to its writer after every event; the
        // writer's dropping of the written buffer is counted here too.
        for (auto& message : messages) {
            if (!on_fetcher(*fixture.core, CHANNEL, std::move(message)))
                state.SkipWithError("the message failed");
            fixture.drain();
        }
        state.PauseTiming();
        allocations += brimtal_base::testing::allocation_count() - before;
        messages.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * BATCH * MESSAGE_BYTES);
    state.counters["allocations per message"]
        = benchmark::Counter(static_cast<double>(allocations) / BATCH, benchmark::Counter::kAvgIterations);
}

// The steady stream of a channel whose first 8 MiB are behind it.
void BM_StreamData(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(BM_StreamData)->Unit(benchmark::kMillisecond);

// The first 8 MiB of a channel, which the sleep model keeps as well.
void BM_StreamDataKept(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_StreamDataKept)->Unit(benchmark::kMillisecond);

} // namespace
