// The bookmark manager searches as the user types, over the largest tree
// kept (10,002 items); the bookmarks file is read at start and written
// after every change.
#include "core/bookmarks/bookmarks.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using brimtal::bookmarks::Bookmarks;
using brimtal::bookmarks::Id;

// 100 folders of 99 bookmarks each, one name in ten not ASCII.
Bookmarks full_tree()
{
    Bookmarks tree;
    // Each folder takes 1 + 99 items, so 100 folders add 10,000. Both loops test the size before
    // adding; here that matters because add_folder's result is dereferenced unchecked.
    for (int f = 0; f < 100 && tree.items.size() < brimtal::bookmarks::MAX_ITEMS; ++f) {
        const Id folder = *tree.add_folder(
            f % 2 == 0 ? brimtal::bookmarks::BAR : brimtal::bookmarks::OTHER, "Folder " + std::to_string(f));
        for (int b = 0; b < 99 && tree.items.size() < brimtal::bookmarks::MAX_ITEMS; ++b) {
            // b ends at 98, so folder 3 gives 300 to 398 and no number is used twice.
            const int i = f * 100 + b;
            // A hex escape takes in every hex digit that follows it; these end in time because r
            // and n are not hex digits.
            const std::string name = i % 10 == 0 ? "Wetter f\xc3\xbcr M\xc3\xbcnchen " + std::to_string(i)
                                                 : "News and weather, page " + std::to_string(i);
            (void)tree.add(folder, name, "https://channel" + std::to_string(i) + ".example/teletext#100");
        }
    }
    return tree;
}

void BM_Search(benchmark::State& state, const char* typed)
{
    const Bookmarks tree = full_tree();
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.search(typed));
    state.counters["items"] = static_cast<double>(tree.items.size());
}

void BM_Text(benchmark::State& state)
{
    const Bookmarks tree = full_tree();
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.text());
}

void BM_Read(benchmark::State& state)
{
    // Written once, untimed, so that the loop measures reading alone.
    const std::string text = full_tree().text();
    for (auto _ : state)
        benchmark::DoNotOptimize(Bookmarks::read(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_Search, empty, "")->Unit(benchmark::kMillisecond);
// Every bookmark holds an n in its name and its address; the "Folder" names hold none.
BENCHMARK_CAPTURE(BM_Search, one_letter, "n")->Unit(benchmark::kMillisecond);
// 9998 is the last number given, 99 * 100 + 98, so this aims at a single address, typed in
// capitals.
BENCHMARK_CAPTURE(BM_Search, capitals_rare, "CHANNEL9998.EX")->Unit(benchmark::kMillisecond);
// The capital Ü in UTF-8, where the names hold the small ü: folding ASCII letters alone would not
// match them.
BENCHMARK_CAPTURE(BM_Search, non_ascii, "M\xc3\x9cNCHEN")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, no_match, "zzz")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

} // namespace
