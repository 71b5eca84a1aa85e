// The links model's per-frame work: the core decides a page's links for
// every page image it forwards, and checks every click. The page has 8 link
// runs (pages, another channel, the web), 32 controls and 24 page numbers
// (8 number links and 16 aliases).
#include "core/links/links.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"

#include <benchmark/benchmark.h>

namespace {

namespace from = protocol::decoder::from;
using brimtal::links::Links;
using brimtal::links::PageKey;
using interface_core::links::Area;

constexpr std::uint32_t CHANNEL = 1;
constexpr PageKey PAGE { CHANNEL, 0x100 };

from::Links busy_report()
{
    from::Links report;
    report.page = 0x100;
    const char* targets[] = { "101", "102", "103", "news:200", "https://o.example/tv/#300",
        "https://h.example/tv/302.tti", "web:https://w.example/a?b=1", "104" };
    for (std::uint8_t row = 1; row <= 8; ++row)
        report.links.push_back(from::Link { row, 10, 12, 0, targets[row - 1] });
    for (std::uint8_t i = 0; i < 32; ++i)
        report.controls.push_back(
            Area { static_cast<std::uint8_t>(10 + i / 8), static_cast<std::uint8_t>(i % 8 * 5), 4, 1 });
    for (std::uint16_t i = 0; i < 8; ++i)
        report.number_links.push_back(
            { brimtal_base::page::page_number(static_cast<std::uint16_t>(300 + i)), "400" });
    report.row24 = true;
    for (std::uint16_t key = 0; key < 5; ++key)
        report.fastext[key]
            = from::FastextKey { static_cast<std::uint16_t>(0x200 + key), std::nullopt, std::nullopt };
    return report;
}

brimtal::address::Address channel_address()
{
    return brimtal::address::parse("https://h.example/tv/").value();
}

Links busy_links()
{
    Links links;
    std::vector<protocol::fetcher::Alias> aliases;
    for (std::uint16_t i = 0; i < 16; ++i)
        aliases.push_back({ brimtal_base::page::page_number(static_cast<std::uint16_t>(400 + i)), "200" });
    links.descriptor(
        CHANNEL, aliases, std::vector<protocol::fetcher::Service> { { "news", "https://n.example/" } });
    links.found(CHANNEL, busy_report());
    links.shown = PAGE;
    return links;
}

void count_allocations(benchmark::State& state, std::size_t before)
{
    state.counters["allocs/iter"]
        = benchmark::Counter(static_cast<double>(brimtal_base::testing::allocation_count() - before)
            / static_cast<double>(state.iterations()));
}

// An image of a page whose report has not changed: the usual frame.
void BM_LinksImage(benchmark::State& state)
{
    Links links = busy_links();
    const auto address = channel_address();
    std::uint32_t version = 0;
    for (; version < 4; ++version)
        (void)links.image(CHANNEL, 0x100, version, address, version);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        auto update = links.image(CHANNEL, 0x100, version + 1, address, version);
        ++version;
        benchmark::DoNotOptimize(update);
    }
    count_allocations(state, before);
}
BENCHMARK(BM_LinksImage);

// A new report, then its image: the links are decided afresh.
void BM_LinksFoundAndImage(benchmark::State& state)
{
    Links links = busy_links();
    const auto address = channel_address();
    const from::Links report = busy_report();
    std::uint32_t version = 0;
    for (auto _ : state) {
        links.found(CHANNEL, report);
        auto update = links.image(CHANNEL, 0x100, version + 1, address, version);
        ++version;
        benchmark::DoNotOptimize(update);
    }
}
BENCHMARK(BM_LinksFoundAndImage);

// A report that came without an image and changed nothing.
void BM_LinksRedecideUnchanged(benchmark::State& state)
{
    Links links = busy_links();
    const auto address = channel_address();
    (void)links.image(CHANNEL, 0x100, 1, address, 0);
    (void)links.redecide(CHANNEL, 0x100, address, 0);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        auto update = links.redecide(CHANNEL, 0x100, address, 1);
        benchmark::DoNotOptimize(update);
    }
    count_allocations(state, before);
}
BENCHMARK(BM_LinksRedecideUnchanged);

// The pointer on a page link, then a click on it.
void BM_LinksPointAndClick(benchmark::State& state)
{
    Links links = busy_links();
    const auto address = channel_address();
    for (std::uint32_t version = 1; version <= 4; ++version)
        (void)links.image(CHANNEL, 0x100, version, address, 0);
    const brimtal::links::follow::Cell cell { PAGE, 1, 15, 8 }; // on "104" of the oldest image
    (void)links.point(cell);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        auto pointing = links.point(cell);
        auto followed = links.click(cell, CHANNEL, 1000);
        benchmark::DoNotOptimize(pointing);
        benchmark::DoNotOptimize(followed);
    }
    count_allocations(state, before);
}
BENCHMARK(BM_LinksPointAndClick);

// A click alone, on the newest image.
void BM_LinksClick(benchmark::State& state)
{
    Links links = busy_links();
    const auto address = channel_address();
    (void)links.image(CHANNEL, 0x100, 1, address, 0);
    const brimtal::links::follow::Cell cell { PAGE, 1, 15, 8 };
    (void)links.point(cell);
    for (auto _ : state) {
        auto followed = links.click(cell, CHANNEL, 1000);
        benchmark::DoNotOptimize(followed);
    }
}
BENCHMARK(BM_LinksClick);

} // namespace
