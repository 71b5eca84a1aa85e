// Saving the sealed cookie file of a full kept jar: the export through the
// 32 MiB writer, the sealing, and the atomic write.
#include "core/cookies/file.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <unistd.h>

namespace {

using namespace brimtal::cookies;

constexpr Time NOW = 1'700'000'000;

// 3000 persistent cookies over 17 channels, filling most of the byte store.
Store full_store()
{
    Store store;
    const std::string value(1300, 'v');
    for (int i = 0; i < 3000; ++i) {
        const Channel c = Channel::of(fmt::format("https://h{}.example/tv/", i % 17)).value();
        const Request request { c.host, "/tv/", true };
        if (!store.store(Jars::Kept, c, request, fmt::format("n{}={}; Max-Age=100000", i, value), NOW))
            std::abort();
    }
    return store;
}

void BM_SaveFullJar(benchmark::State& state)
{
    Store store = full_store();
    std::array<std::uint8_t, 32> key {};
    key.fill(7);
    char pattern[] = "/tmp/brimtal-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    const std::filesystem::path folder(pattern);
    for (auto _ : state) {
        if (!file::save(folder, key, store, NOW)) std::abort();
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(folder / "cookies.bin"));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveFullJar)->Unit(benchmark::kMillisecond);

void BM_ExportAndSealFullJar(benchmark::State& state)
{
    Store store = full_store();
    std::array<std::uint8_t, 32> key {};
    key.fill(7);
    for (auto _ : state) {
        auto sealed = file::seal(key, store.export_text(NOW));
        benchmark::DoNotOptimize(sealed);
    }
}
BENCHMARK(BM_ExportAndSealFullJar)->Unit(benchmark::kMillisecond);

} // namespace
