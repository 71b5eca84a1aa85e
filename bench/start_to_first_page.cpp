// Start to first page: from the exec of the launcher to the first frame the
// window draws that holds page 100 of a recording on the local disk (the
// interface's frame trace line of the first frame after page 100's image
// came), in a private X server with a fresh HOME each run. Two recordings:
// - the Teefax folder, whose page 100 is a carousel of eight sub-pages:
//   the first is whole once the second's header comes, in the first
//   2,688-byte piece (a local source plays at broadcast pace, a piece a
//   tick);
// - one page file, the first sub-page of that page 100 alone: its bytes
//   come in the first piece, but a page file's last page ends only with
//   the source's end, which comes a 200 ms tick later.
// Ten runs each; the median and the spread (standard deviation, fastest,
// slowest) are reported, with where each run's time went: when the core
// had started the channel's decoder, when the window showed its first
// frame, when page 100's image reached the window and when the window
// drew it. Run alone: `build-bench/bench/bench_start_to_first_page`;
// BRIMTAL_START_PROGRAM names another build's `brimtal` to compare with.
#include "core/testing/browser_run.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace run = browser_run;
using namespace std::chrono_literals;

const char* const TEEFAX = BRIMTAL_TESTDATA_DIR "/tti/teefax-mirror";
const char* const TEEFAX_INDEX = BRIMTAL_TESTDATA_DIR "/tti/teefax-mirror/P100-Index.tti";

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

// The first sub-page of the Teefax index page as a page file of its own:
// its lines up to the second page number line. Empty when it cannot be made.
fs::path first_subpage_file(const fs::path& folder)
{
    std::ifstream in(TEEFAX_INDEX, std::ios::binary);
    if (!in) return {};
    std::string text;
    int page_lines = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("PN,") && ++page_lines == 2) break;
        text += line;
        text += '\n';
    }
    fs::create_directories(folder);
    const fs::path file = folder / "P100.tti";
    std::ofstream(file, std::ios::binary) << text;
    return page_lines == 2 ? file : fs::path();
}

void start_to_first_page(benchmark::State& state, const fs::path& recording)
{
    std::string why_not;
    auto display = run::Display::start(why_not);
    if (!display) {
        state.SkipWithError(("no X server: " + why_not).c_str());
        return;
    }
    if (recording.empty() || !fs::exists(recording)) {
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
        run::Browser browser(
            program(), { "--no-keychain", recording.native() }, environment, root / "errors.log");
        const auto shown = browser.wait_for(
            [](std::string_view line) {
                return line.starts_with("brimtal-interface: at ")
                    && line.find(" of page 100 of channel") != line.npos;
            },
            20s);
        if (!shown) {
            state.SkipWithError("page 100 never reached the window");
            break;
        }
        const auto drawn = browser.wait_for(is_frame, 5s, index_of(browser, *shown) + 1);
        if (!drawn) {
            state.SkipWithError("the window never drew page 100");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(drawn->at).count());
        const auto ms = [](const std::optional<run::Line>& line) {
            return line ? std::chrono::duration<double, std::milli>(line->at).count() : 0.0;
        };
        state.counters["decoder_started_ms"] = ms(browser.wait_for(
            [](std::string_view line) { return line.starts_with("brimtal: the decoder started"); }, 0ms));
        state.counters["window_first_frame_ms"] = ms(browser.wait_for(is_frame, 0ms));
        state.counters["page_received_ms"] = ms(shown);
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

void teefax_folder(benchmark::State& state)
{
    start_to_first_page(state, TEEFAX);
}

void one_page_file(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / ("brimtal-start-page-" + std::to_string(::getpid()));
    start_to_first_page(state, first_subpage_file(folder));
    fs::remove_all(folder);
}

// Each case: ten single starts, timed by the case itself, reported as their
// aggregates with the fastest and the slowest.
void ten_starts(benchmark::internal::Benchmark* b)
{
    b->UseManualTime()
        ->Iterations(1)
        ->Repetitions(10)
        ->ComputeStatistics("min", fastest)
        ->ComputeStatistics("max", slowest)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(teefax_folder)->Apply(ten_starts);
BENCHMARK(one_page_file)->Apply(ten_starts);

} // namespace
