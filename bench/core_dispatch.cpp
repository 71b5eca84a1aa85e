// Pointer-rate requests of the interface through the core's dispatch, with
// a full session: 64 tabs of 50 entries each. A pointer move that changes
// nothing must not cost in proportion to the session.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/trusted_core/core.hpp"
#include "core/trusted_core/dispatch.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>

namespace {

using namespace brimtal::trusted_core;
using protocol::interface::to_core::ToCore;

constexpr std::size_t TABS = 64;
constexpr std::size_t ENTRIES = 50;
// Requests per iteration. The batch spreads the single hand-over at its end over 1,000 requests.
constexpr int REQUESTS = 1000;
constexpr std::uint32_t CHANNEL = 1;

// Builds 3,200 entries in all. Tab t has channel number t + 1 and host h{t}, so channel 1 shows
// h0.example, and its entries run from #100 to #149.
brimtal::session::Session full_session()
{
    brimtal::session::Session session;
    for (std::size_t t = 0; t < TABS; ++t) {
        brimtal::session::tab::Tab tab;
        tab.record.number = static_cast<std::uint32_t>(t + 1);
        for (std::size_t e = 0; e < ENTRIES; ++e) {
            auto address = brimtal::address::parse(fmt::format("https://h{}.example/tv/#{}", t, 100 + e));
            tab.entries.push_back({ .address = std::move(*address) });
        }
        // The last entry is the current one, so every tab has 49 entries behind it.
        tab.current = ENTRIES - 1;
        session.tabs.push_back(std::move(tab));
    }
    // Channels 1 to 64 are taken, so the next free number is 65.
    session.next_channel = TABS + 1;
    return session;
}

struct Fixture {
    channel::Pair<CoreEvent> events = channel::make<CoreEvent>();
    std::optional<Core> core;

    Fixture()
    {
        core.emplace(Core::make(full_session(), {}, brimtal::settings::Settings {}, std::nullopt,
            *events.sender, brimtal::outbox::open(::open("/dev/null", O_WRONLY | O_CLOEXEC)), nullptr));
        // One shown page with one link the pointer moves over.
        protocol::decoder::from::Links report;
        report.page = 0x100;
        // These are the cells BM_PointAtLink asks about: columns 10 to 12 of row 3. Row 20, used
        // by BM_PointAtNothing, lies outside the link.
        report.links.push_back({ 3, 10, 3, 0, "200" });
        core->links.found(CHANNEL, std::move(report));
        (void)core->links.image(CHANNEL, 0x100, 1, *brimtal::address::parse("https://h0.example/tv/"), 0);
        // The key names the same channel and page as the report and the image above, and as every
        // request that point sends.
        core->links.shown = brimtal::links::PageKey { CHANNEL, 0x100 };
    }
    ~Fixture() { finish(std::move(*core)); }

    // Sends one request through the same dispatch as a message of the interface. Its image version
    // 1 matches the 1 given to links.image in the constructor.
    void point(benchmark::State& state, std::uint8_t column, std::uint8_t row)
    {
        ToCore message { ToCore::PointAt { protocol::interface::PagePoint {
            .page = { CHANNEL, 0x100 }, .image_version = 1, .cell = { column, row } } } };
        if (!on_interface(*core, std::move(message))) state.SkipWithError("the request failed");
    }
};

// The division by REQUESTS gives allocations per request summed over the iterations, and
// kAvgIterations then divides by their number. For 20,000 allocations in 10 iterations: 20,000 /
// 1,000 = 20, then 20 / 10 = 2 per request.
void count_allocations(benchmark::State& state, std::size_t before)
{
    state.counters["allocations per request"] = benchmark::Counter(
        static_cast<double>(brimtal_base::testing::allocation_count() - before) / REQUESTS,
        benchmark::Counter::kAvgIterations);
}

// The pointer over no link: the answer says so and nothing else changes.
void BM_PointAtNothing(benchmark::State& state)
{
    Fixture fixture;
    // Read after the fixture is built, so the allocations of the session and the core are left
    // out. Those of the hand-over are counted.
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        for (int i = 0; i < REQUESTS; ++i)
            fixture.point(state, static_cast<std::uint8_t>(i % 10), 20);
        (void)fixture.core->interface_outbox->hand_over();
    }
    count_allocations(state, before);
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}
BENCHMARK(BM_PointAtNothing);

// The pointer moving along one link: the destination is described each time.
void BM_PointAtLink(benchmark::State& state)
{
    Fixture fixture;
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        // The column goes 10, 11, 12 and round again, so within a batch each request names another
        // cell than the one before.
        for (int i = 0; i < REQUESTS; ++i)
            fixture.point(state, static_cast<std::uint8_t>(10 + i % 3), 3);
        (void)fixture.core->interface_outbox->hand_over();
    }
    count_allocations(state, before);
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}
BENCHMARK(BM_PointAtLink);

} // namespace
