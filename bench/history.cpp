// The address field's suggestions and inline completion, asked on every
// keystroke, over a full history of 50,000 rows.
#include "core/history/history.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace {

// Spreads 50,000 rows over 5,000 channels, ten pages each: row 12,345 is page12345 on channel2345.
brimtal::history::History full_history()
{
    brimtal::history::History history;
    for (std::int64_t i = 0; i < 50'000; ++i) {
        brimtal::history::Row row;
        row.address
            = "https://channel" + std::to_string(i % 5'000) + ".example/page" + std::to_string(i) + "#100";
        row.channel_title = "Channel " + std::to_string(i % 5'000);
        // One title in ten is not ASCII, taking the full case mapping.
        row.title = i % 10 == 0 ? "Wetter f\xc3\xbcr M\xc3\xbcnchen, Seite " + std::to_string(i)
                                : "News and weather, page " + std::to_string(i);
        // A thousand rows share a day, which gives the fifty days 20,000 to 20,049.
        row.day = 20'000 + i / 1'000;
        // Since i stays below 86,400, the time never runs over into the next day and agrees with
        // row.day.
        row.time = row.day * 86'400 + i;
        row.visits = static_cast<std::uint32_t>(1 + i % 7);
        row.typed = static_cast<std::uint32_t>(i % 3 == 0 ? 1 : 0);
        history.rows.push_back(std::move(row));
    }
    // The rows were pushed straight into the vector, so the index has to be built from them before
    // any query.
    history.rebuild_index();
    return history;
}

// The history is built before the loop, so its cost is not in the timing.
void BM_Suggest(benchmark::State& state, const char* typed)
{
    const auto history = full_history();
    for (auto _ : state)
        benchmark::DoNotOptimize(history.suggest(typed, 8));
}

void BM_Completion(benchmark::State& state, const char* typed)
{
    const auto history = full_history();
    for (auto _ : state)
        benchmark::DoNotOptimize(history.completion(typed));
}

// Every address contains "channel", so this letter matches all the rows.
BENCHMARK_CAPTURE(BM_Suggest, one_letter_matching_all, "c")->Unit(benchmark::kMillisecond);
// Only the ten rows of channel 4,999 contain this text, and only when case is ignored.
BENCHMARK_CAPTURE(BM_Suggest, capitals_rare, "CHANNEL4999.EX")->Unit(benchmark::kMillisecond);
// This is a capital M and U umlaut, while the titles have the small umlaut, in every tenth row.
BENCHMARK_CAPTURE(BM_Suggest, non_ascii, "M\xc3\x9c")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Completion, one_letter, "c")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Completion, scheme, "http")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Completion, no_match, "zzz")->Unit(benchmark::kMillisecond);

} // namespace
