// Reading local sources for the core: a folder of stream files adding up
// to the 64 MiB limit, and one 64 MiB stream file. The counter "MB/s" is
// source bytes per second; "detected_bytes" is how much of each file
// detection looks at (at most 13,500).
#include "core/launcher/source.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_formats/detect/scoring.hpp"

#include <benchmark/benchmark.h>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes t42_stream(std::size_t bytes_wanted)
{
    Bytes bytes;
    bytes.reserve(bytes_wanted + 42);
    for (std::size_t i = 0; bytes.size() < bytes_wanted; ++i) {
        std::uint8_t row = static_cast<std::uint8_t>(i % 25);
        bytes.push_back(brimtal_core::ecc::hamming84_encode(static_cast<std::uint8_t>(1 | ((row & 1) << 3))));
        bytes.push_back(brimtal_core::ecc::hamming84_encode(static_cast<std::uint8_t>(row >> 1)));
        for (int c = 0; c < 40; ++c) {
            std::uint8_t ch = static_cast<std::uint8_t>('a' + c % 20);
            bytes.push_back(std::popcount(ch) % 2 == 1 ? ch : static_cast<std::uint8_t>(ch | 0x80));
        }
    }
    bytes.resize(bytes_wanted);
    return bytes;
}

struct Fixture {
    std::filesystem::path root;
    std::filesystem::path folder;
    std::filesystem::path single;

    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brimtal-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = std::filesystem::canonical(pattern);
        folder = root / "folder";
        std::filesystem::create_directory(folder);
        // 64 files of 1 MiB less a little, so that every one fits with room to spare.
        Bytes part = t42_stream(1'048'000);
        for (int i = 0; i < 64; ++i)
            write(folder / ("part-" + std::to_string(100 + i) + ".t42"), part);
        single = root / "whole.t42";
        write(single, t42_stream(brimtal::launcher::MAX_SOURCE_BYTES));
    }
    ~Fixture() { std::filesystem::remove_all(root); }

    static void write(const std::filesystem::path& path, const Bytes& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void run(benchmark::State& state, const std::filesystem::path& path)
{
    brimtal::launcher::SourceRules rules;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto read = brimtal::launcher::read_source_at(path.string(), rules);
        if (!read) state.SkipWithError("the source was refused");
        bytes = read ? read->size() : 0;
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["detected_bytes"] = static_cast<double>(brimtal_formats::detect::scoring::DETECTION_BYTES);
}

void BM_FolderOf64Streams(benchmark::State& state)
{
    run(state, fixture().folder);
}

// What the machine gives for 64 MiB: a fresh buffer and one plain read loop.
void BM_PlainReadOf64MiB(benchmark::State& state)
{
    const auto& path = fixture().single;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        Bytes bytes(std::filesystem::file_size(path));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * brimtal::launcher::MAX_SOURCE_BYTES));
}
void BM_OneStreamOf64MiB(benchmark::State& state)
{
    run(state, fixture().single);
}

BENCHMARK(BM_FolderOf64Streams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneStreamOf64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadOf64MiB)->Unit(benchmark::kMillisecond);

} // namespace
