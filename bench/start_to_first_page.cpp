// Start to first page: from the exec of the launcher to the window's first
// frame of page 100 of a recording on the local disk (the interface's frame
// trace line for it), in a private X server with a fresh HOME each run.
// Ten runs; the median and the spread (standard deviation, fastest,
// slowest) are reported, with where each run's time went: when the core
// had started the channel's decoder, when the window showed its first
// frame, and when the window drew the frame that holds page 100 (the
// first one after its image arrived). Run alone:
// `build-bench/bench/bench_start_to_first_page`; BRIMTAL_START_PROGRAM
// names another build's `brimtal` to compare with.
#include "core/testing/browser_run.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace run = browser_run;
using namespace std::chrono_literals;

const char* const RECORDING = BRIMTAL_TESTDATA_DIR "/tti/teefax-mirror";

const char* program()
{
    const char* other = std::getenv("BRIMTAL_START_PROGRAM");
    return other != nullptr && *other != '\0' ? other : BRIMTAL_PROGRAM;
}

bool is_frame(std::string_view line)
{
    return line.starts_with("brimtal-interface: frame at ");
}

// The place of the line among the run's lines.
std::size_t index_of(const run::Browser& browser, const run::Line& wanted)
{
    const auto lines = browser.lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].at == wanted.at && lines[i].text == wanted.text) return i;
    return lines.size();
}

void start_to_first_page(benchmark::State& state)
{
    std::string why_not;
    auto display = run::Display::start(why_not);
    if (!display) {
        state.SkipWithError(("no X server: " + why_not).c_str());
        return;
    }
    if (!fs::exists(RECORDING)) {
        state.SkipWithError("the recording is missing (../shared/testdata/tti/teefax-mirror)");
        return;
    }
    const fs::path root = fs::temp_directory_path() / ("brimtal-start-" + std::to_string(::getpid()));
    for (auto _ : state) {
        fs::remove_all(root);
        fs::create_directories(root / "home");
        const fs::path home = root / "home";
        const std::vector<std::string> environment { "HOME=" + home.native(),
            "XDG_CONFIG_HOME=" + (home / "config").native(), "XDG_DATA_HOME=" + (home / "data").native(),
            "XDG_CACHE_HOME=" + (home / "cache").native(), "DISPLAY=" + display->name(), "LANG=C.UTF-8",
            "PATH=/usr/bin:/bin", "BRIMTAL_FRAME_TRACE=1", "DBUS_SESSION_BUS_ADDRESS=disabled:" };
        run::Browser browser(program(), { "--no-keychain", RECORDING }, environment, root / "errors.log");
        const auto shown = browser.wait_for(
            [](std::string_view line) {
                return line.starts_with("brimtal-interface: at ") && line.find(" of page 100 of channel") != line.npos;
            },
            20s);
        if (!shown) {
            state.SkipWithError("page 100 never reached the window");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(shown->at).count());
        const auto drawn = browser.wait_for(is_frame, 2s, index_of(browser, *shown) + 1);
        const auto ms = [](const std::optional<run::Line>& line) {
            return line ? std::chrono::duration<double, std::milli>(line->at).count() : 0.0;
        };
        state.counters["decoder_started_ms"] = ms(browser.wait_for(
            [](std::string_view line) { return line.starts_with("brimtal: the decoder started"); }, 0ms));
        state.counters["window_first_frame_ms"] = ms(browser.wait_for(is_frame, 0ms));
        state.counters["page_drawn_ms"] = ms(drawn);
        // Ended by the harness: every process below the launcher is killed.
    }
    fs::remove_all(root);
}

double fastest(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::ranges::min_element(v);
}
double slowest(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::ranges::max_element(v);
}

BENCHMARK(start_to_first_page)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("min", fastest)
    ->ComputeStatistics("max", slowest)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace
