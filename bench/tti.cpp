// Page files: reading every page of a real service's files and encoding each
// into the packets acquisition takes, as the decoder does for a page file.
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/tti/reader.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the .tti files under the test data directory, subdirectories included, wholly into memory.
// Both benchmarks call it before their timed loop, so disk access stays out of the measurement.
std::vector<std::vector<std::uint8_t>> page_files()
{
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(BRIMTAL_TESTDATA_DIR) + "/tti"))
        if (entry.path().extension() == ".tti")
            paths.push_back(entry.path());
    // Directory iteration has no specified order; sorting by path keeps the input order the same
    // from run to run.
    std::ranges::sort(paths);
    std::vector<std::vector<std::uint8_t>> files;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

void BM_TtiReadAndEncode(benchmark::State& state)
{
    const auto files = page_files();
    std::size_t bytes = 0;
    for (const auto& file : files)
        bytes += file.size();
    // Both totals run on across iterations and are never reset, which the rate counters below rely
    // on.
    std::uint64_t pages = 0;
    std::uint64_t packets = 0;
    for (auto _ : state) {
        for (const auto& file : files) {
            // A new reader for each file keeps parsing state from carrying over into the next one.
            brimtal_formats::tti::TtiReader reader;
            auto sink = [&](const brimtal_formats::item::Item& item) {
                // Items that hold something other than a page give null here and are skipped.
                const auto* page = std::get_if<brimtal_formats::item::Item::Page>(&item.value);
                if (!page)
                    return;
                ++pages;
                brimtal_formats::encode::page::encode_page(*page->page, [&](const brimtal_core::packet::Packet& p) {
                    benchmark::DoNotOptimize(p.bytes.data());
                    ++packets;
                });
            };
            reader.feed(file, sink);
            // Takes the same sink, so a page delivered only at the end of input is still encoded
            // and counted.
            reader.finish(sink);
        }
    }
    // kIsRate divides the total by the elapsed time, so it must not be divided by the iterations
    // first.
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    // One pass covers all files: 3 iterations over 1,000 bytes report 3,000.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_TtiReadAndEncode)->Unit(benchmark::kMillisecond);

// Reading alone, for comparison.
void BM_TtiRead(benchmark::State& state)
{
    const auto files = page_files();
    std::uint64_t pages = 0;
    for (auto _ : state) {
        for (const auto& file : files) {
            brimtal_formats::tti::TtiReader reader;
            auto sink = [&](const brimtal_formats::item::Item& item) {
                // Pages are only counted, so the gap to BM_TtiReadAndEncode is roughly the cost of
                // encoding.
                pages += std::holds_alternative<brimtal_formats::item::Item::Page>(item.value) ? 1 : 0;
            };
            reader.feed(file, sink);
            reader.finish(sink);
        }
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TtiRead)->Unit(benchmark::kMillisecond);

} // namespace
