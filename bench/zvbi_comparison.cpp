// The decoder's whole path beside libzvbi's, as whole processes on the same
// files: decoder_recording (read, acquire, compose and draw every stored
// page) and zvbi_recording (libzvbi reads, acquires and draws every page it
// keeps), in turn, on three recordings made at the start in the temporary
// folder: the Teefax folder's pages as a whole service sent once round, the
// page editor's examples as an inserter sent them (10 s), and the French
// capture's teletext PES stream. Each run's wall and CPU time and its
// ru_maxrss come from the kernel (wait4) as the process ends; the peak
// memory compared is the one each program reads of its own address space
// (VmHWM) as it ends, since ru_maxrss is never less than the size of the
// process that started the program (this one, with the recordings in
// memory). Ten runs of each pair; the medians are reported: each program's
// figures, the ratios of the decoder's to libzvbi's (time_ratio of wall
// times, cpu_ratio, memory_ratio of the peaks) and the pages each kept. Run alone:
// `build-bench/bench/bench_zvbi_comparison`.
#include "decoder/testing/comparison.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace comparison = decoder::testing;

// The recordings made for the run, in a folder of their own.
struct Made {
    fs::path folder = fs::temp_directory_path() / ("brimtal-zvbi-comparison-" + std::to_string(::getpid()));
    std::array<std::optional<fs::path>, comparison::COMPARED_SOURCES.size()> paths;
    Made()
    {
        fs::create_directories(folder);
        for (std::size_t i = 0; i < paths.size(); ++i)
            paths[i] = comparison::write_compared_recording(comparison::COMPARED_SOURCES[i], BRIMTAL_TESTDATA_DIR, folder);
    }
    ~Made() { fs::remove_all(folder); }
};

Made& made()
{
    static Made recordings;
    return recordings;
}

void whole_processes(benchmark::State& state, std::size_t source)
{
#ifndef BRIMTAL_ZVBI_RECORDING_EXE
    state.SkipWithError("libzvbi is not installed: no zvbi_recording");
    return;
#else
    const auto& path = made().paths[source];
    if (!path) {
        state.SkipWithError(("missing recording " + std::string(comparison::COMPARED_SOURCES[source].source)).c_str());
        return;
    }
    for (auto _ : state) {
        const auto ours = comparison::run_whole({ BRIMTAL_DECODER_RECORDING_EXE, path->native() });
        const auto zvbi = comparison::run_whole({ BRIMTAL_ZVBI_RECORDING_EXE, path->native() });
        const auto stored = comparison::decoder_pages(ours.output);
        const auto kept = comparison::zvbi_pages(zvbi.output);
        const auto our_peak = comparison::decoder_peak_mib(ours.output);
        const auto zvbi_peak = comparison::zvbi_peak_mib(zvbi.output);
        if (ours.status != 0 || zvbi.status != 0 || !stored || !kept || !our_peak || !zvbi_peak) {
            state.SkipWithError(("a program failed: " + ours.output + zvbi.output).c_str());
            break;
        }
        state.SetIterationTime(ours.wall_ms / 1000.0);
        state.counters["decoder_ms"] = ours.wall_ms;
        state.counters["zvbi_ms"] = zvbi.wall_ms;
        state.counters["time_ratio"] = ours.wall_ms / zvbi.wall_ms;
        state.counters["decoder_cpu_ms"] = ours.cpu_ms;
        state.counters["zvbi_cpu_ms"] = zvbi.cpu_ms;
        state.counters["cpu_ratio"] = zvbi.cpu_ms > 0 ? ours.cpu_ms / zvbi.cpu_ms : 0;
        state.counters["decoder_peak_MiB"] = *our_peak;
        state.counters["zvbi_peak_MiB"] = *zvbi_peak;
        state.counters["memory_ratio"] = *zvbi_peak > 0 ? *our_peak / *zvbi_peak : 0;
        state.counters["decoder_maxrss_MiB"] = ours.peak_mib;
        state.counters["zvbi_maxrss_MiB"] = zvbi.peak_mib;
        state.counters["decoder_pages"] = static_cast<double>(*stored);
        state.counters["zvbi_pages"] = static_cast<double>(*kept);
    }
#endif
}

void teefax_service(benchmark::State& state)
{
    whole_processes(state, 0);
}

void qtm_examples(benchmark::State& state)
{
    whole_processes(state, 1);
}

void arte_pes(benchmark::State& state)
{
    whole_processes(state, 2);
}

// Each case: ten pairs of runs, reported as their medians.
void ten_pairs(benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

BENCHMARK(teefax_service)->Apply(ten_pairs);
BENCHMARK(qtm_examples)->Apply(ten_pairs);
BENCHMARK(arte_pes)->Apply(ten_pairs);

} // namespace
