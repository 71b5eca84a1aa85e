// The library pages at their busiest: suggestions for every keystroke in
// the address field over a full history and a full bookmark tree, the
// history page sent after every visit while it is shown, and the visit
// check that follows every request, pointer moves included.
#include "core/trusted_core/library.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/calendar.hpp"
#include "core/trusted_core/core.hpp"
#include "core/trusted_core/dispatch.hpp"
#include "core/trusted_core/showing.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>

namespace {

using namespace brimtal::trusted_core;
using protocol::interface::to_core::ToCore;

constexpr std::size_t HISTORY_ROWS = 50'000;
constexpr std::size_t TABS = 64;
constexpr std::int64_t NOW = 11'016 * brimtal::calendar::SECONDS_PER_DAY;

brimtal::history::History full_history()
{
    brimtal::history::History history;
    for (std::size_t i = 0; i < HISTORY_ROWS; ++i) {
        // A thousand channels, visited on fifty days.
        const std::string address = fmt::format("https://channel{}.example/tv/#{}", i % 1000, 100 + i % 700);
        const std::int64_t time
            = NOW - static_cast<std::int64_t>(i / 1000) * 86'400 - static_cast<std::int64_t>(i);
        (void)history.record({ .address = address,
                                 .channel_title = fmt::format("Channel {}", i % 1000),
                                 .title = fmt::format("Page {}", i),
                                 .typed = i % 3 == 0,
                                 .reload = false },
            time, 0);
    }
    return history;
}

brimtal::bookmarks::Bookmarks full_bookmarks()
{
    brimtal::bookmarks::Bookmarks bookmarks;
    for (std::size_t i = 0; bookmarks.items.size() < brimtal::bookmarks::MAX_ITEMS; ++i) {
        const auto folder = i % 2 == 0 ? brimtal::bookmarks::BAR : brimtal::bookmarks::OTHER;
        (void)bookmarks.add(folder, fmt::format("Bookmark {}", i), fmt::format("https://mark{}.example/", i));
    }
    return bookmarks;
}

struct Fixture {
    channel::Pair<CoreEvent> events = channel::make<CoreEvent>();
    std::optional<Core> core;

    Fixture()
    {
        brimtal::session::Session session;
        for (std::size_t t = 0; t < TABS; ++t) {
            brimtal::session::tab::Tab tab;
            tab.record.number = static_cast<std::uint32_t>(t + 1);
            tab.entries.push_back(
                { .address = *brimtal::address::parse(fmt::format("https://h{}.example/", t)) });
            tab.visit_kind = brimtal::session::tab::VisitKind::Recorded;
            session.tabs.push_back(std::move(tab));
        }
        session.bookmarks = full_bookmarks();
        core.emplace(Core::make(std::move(session), {}, brimtal::settings::Settings {}, std::nullopt,
            *events.sender, brimtal::outbox::open(::open("/dev/null", O_WRONLY | O_CLOEXEC)), nullptr));
        core->history = full_history();
    }
    ~Fixture() { finish(std::move(*core)); }
};

// One keystroke's suggestions: a text that matches many visited pages and
// every bookmark, the whole request with its epilogue.
void BM_AddressTyped(benchmark::State& state)
{
    Fixture fixture;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string typed = i++ % 2 == 0 ? "example" : "channel1";
        if (!on_interface(*fixture.core, ToCore { ToCore::AddressTyped { typed } }))
            state.SkipWithError("the request failed");
        (void)fixture.core->interface_outbox->hand_over();
    }
}
BENCHMARK(BM_AddressTyped)->Unit(benchmark::kMillisecond);

// The history page of all rows, as sent after every visit while shown.
void BM_SendHistoryPage(benchmark::State& state)
{
    Fixture fixture;
    fixture.core->library.history_search = std::string();
    for (auto _ : state) {
        if (!send_history_page(fixture.core->library, fixture.core->history, fixture.core->session,
                fixture.core->broker.get(), *fixture.core))
            state.SkipWithError("the page was not sent");
        (void)fixture.core->interface_outbox->hand_over();
    }
}
BENCHMARK(BM_SendHistoryPage)->Unit(benchmark::kMillisecond);

// The same page searched by a text that some rows match.
void BM_SendHistoryPageSearched(benchmark::State& state)
{
    Fixture fixture;
    fixture.core->library.history_search = std::string("channel7");
    for (auto _ : state) {
        if (!send_history_page(fixture.core->library, fixture.core->history, fixture.core->session,
                fixture.core->broker.get(), *fixture.core))
            state.SkipWithError("the page was not sent");
        (void)fixture.core->interface_outbox->hand_over();
    }
}
BENCHMARK(BM_SendHistoryPageSearched)->Unit(benchmark::kMillisecond);

// After every request, pointer moves included: no visit pending in 64 tabs.
void BM_VisitCandidatesNothingPending(benchmark::State& state)
{
    Fixture fixture;
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        auto candidates = visit_candidates(fixture.core->session.tabs);
        benchmark::DoNotOptimize(candidates);
        if (!record_ready_visits(*fixture.core)) state.SkipWithError("a visit failed");
    }
    state.counters["allocations per call"]
        = benchmark::Counter(static_cast<double>(brimtal_base::testing::allocation_count() - before),
            benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_VisitCandidatesNothingPending);

} // namespace
