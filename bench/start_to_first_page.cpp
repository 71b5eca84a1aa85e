// Start to first page: from the exec of the launcher to the first frame the
// window draws that holds page 100 of a channel (the interface's frame
// trace line of the first frame after page 100's image came), in a private
// X server with a fresh HOME each run. Six channels, one of each kind a
// user opens:
// - the start page (no address given);
// - a T42 recording of a full service: the Teefax folder's pages as the
//   page encoder sends them, page 100 first (made at the start, in the
//   temporary folder);
// - the same packets as a sliced VBI recording (64-byte records);
// - a transport stream with teletext: the French capture of the test data,
//   whose page 100 lies 28 KB (about 2.5 s of its broadcast) into it, in
//   the first piece of the catch-up a recorded container opens with;
// - the same broadcast's teletext as a bare PES stream;
// - the Teefax folder, whose page 100 (a carousel of eight sub-pages) has
//   its first sub-page whole in the first 2,688-byte piece.
// Ten runs each; the median and the spread (standard deviation, fastest,
// slowest) are reported, with where each run's time went: when the core
// had started the channel's decoder, when the window showed its first
// frame, when page 100's image reached the window and when the window
// drew it. Run alone: `build-bench/bench/bench_start_to_first_page`;
// BRIMTAL_START_PROGRAM names another build's `brimtal` to compare with.
#include "brimtal_formats/detect/automatic.hpp"
#include "brimtal_formats/sliced/reader.hpp"
#include "core/testing/browser_run.hpp"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace run = browser_run;
using namespace std::chrono_literals;

const char* const TEEFAX = BRIMTAL_TESTDATA_DIR "/tti/teefax-mirror";
const char* const TRANSPORT_STREAM = BRIMTAL_TESTDATA_DIR "/ts/tsduck-test012-arte-fr.ts";
// The same broadcast's teletext as a bare PES stream.
const char* const PES_STREAM = BRIMTAL_TESTDATA_DIR "/pes/tsduck-test012-arte-fr.pes";

const char* program()
{
    const char* other = std::getenv("BRIMTAL_START_PROGRAM");
    return other != nullptr && *other != '\0' ? other : BRIMTAL_PROGRAM;
}

bool is_frame(std::string_view line)
{
    return line.starts_with("brimtal-interface: frame at ");
}

using Packets = std::vector<std::array<std::uint8_t, 42>>;

// The packets the page encoder sends for the Teefax folder's page files,
// file by file in name order (page 100 first): a whole service, as a
// broadcaster's inserter would send it once round.
Packets teefax_packets()
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(TEEFAX))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::ranges::sort(files);
    Packets packets;
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        if (const auto* packet = std::get_if<brimtal_formats::item::Item::Packet>(&item.value))
            packets.push_back(packet->packet.bytes);
    };
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string text { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        brimtal_formats::detect::AutoReader reader({ .format = static_cast<std::uint8_t>(
                                                         brimtal_formats::detect::Format::Tti),
            .encode_pages = true });
        reader.feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), sink);
        reader.finish(sink);
    }
    return packets;
}

// The service as bare T42 packets.
fs::path t42_recording(const fs::path& folder, const Packets& packets)
{
    const fs::path file = folder / "teefax.t42";
    std::ofstream out(file, std::ios::binary);
    for (const auto& packet : packets)
        out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    return packets.empty() ? fs::path() : file;
}

// The service as little-endian sliced VBI records, one packet a record on
// the lines of two fields in turn.
fs::path sliced_recording(const fs::path& folder, const Packets& packets)
{
    namespace sliced = brimtal_formats::sliced::reader;
    const fs::path file = folder / "teefax.vbi";
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        std::array<std::uint8_t, sliced::RECORD_BYTES> record {};
        record[sliced::SERVICE_OFFSET] = sliced::SERVICE_TELETEXT;
        record[sliced::FIELD_OFFSET] = static_cast<std::uint8_t>(i / 16 % 2);
        record[sliced::LINE_OFFSET] = static_cast<std::uint8_t>(7 + i % 16);
        std::ranges::copy(packets[i], record.begin() + sliced::DATA_OFFSET);
        out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    }
    return packets.empty() ? fs::path() : file;
}

// The recordings made for the run, in a folder of their own.
struct Made {
    fs::path folder = fs::temp_directory_path() / ("brimtal-start-recordings-" + std::to_string(::getpid()));
    Packets packets;
    Made()
    {
        fs::create_directories(folder);
        if (fs::exists(TEEFAX)) packets = teefax_packets();
    }
    ~Made() { fs::remove_all(folder); }
};

Made& made()
{
    static Made recordings;
    return recordings;
}

// The start page when `recording` is empty.
void start_to_first_page(benchmark::State& state, const std::optional<fs::path>& recording)
{
    std::string why_not;
    auto display = run::Display::start(why_not);
    if (!display) {
        state.SkipWithError(("no X server: " + why_not).c_str());
        return;
    }
    if (recording && (recording->empty() || !fs::exists(*recording))) {
        state.SkipWithError("the recording is missing (../shared/testdata/tti/teefax-mirror, ts/)");
        return;
    }
    std::vector<std::string> arguments { "--no-keychain" };
    if (recording) arguments.push_back(recording->native());
    const fs::path root = fs::temp_directory_path() / ("brimtal-start-" + std::to_string(::getpid()));
    for (auto _ : state) {
        fs::remove_all(root);
        fs::create_directories(root / "home");
        const fs::path home = root / "home";
        const std::vector<std::string> environment { "HOME=" + home.native(),
            "XDG_CONFIG_HOME=" + (home / "config").native(), "XDG_DATA_HOME=" + (home / "data").native(),
            "XDG_CACHE_HOME=" + (home / "cache").native(), "DISPLAY=" + display->name(), "LANG=C.UTF-8",
            "PATH=/usr/bin:/bin", "BRIMTAL_FRAME_TRACE=1", "DBUS_SESSION_BUS_ADDRESS=disabled:" };
        run::Browser browser(program(), arguments, environment, root / "errors.log");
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
        const auto drawn = browser.wait_for(is_frame, 5s, shown->number + 1);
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

void start_page(benchmark::State& state)
{
    start_to_first_page(state, std::nullopt);
}

void t42_service(benchmark::State& state)
{
    start_to_first_page(state, t42_recording(made().folder, made().packets));
}

void sliced_service(benchmark::State& state)
{
    start_to_first_page(state, sliced_recording(made().folder, made().packets));
}

void transport_stream(benchmark::State& state)
{
    start_to_first_page(state, fs::path(TRANSPORT_STREAM));
}

void pes_stream(benchmark::State& state)
{
    start_to_first_page(state, fs::path(PES_STREAM));
}

void teefax_folder(benchmark::State& state)
{
    start_to_first_page(state, fs::path(TEEFAX));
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

BENCHMARK(start_page)->Apply(ten_starts);
BENCHMARK(t42_service)->Apply(ten_starts);
BENCHMARK(sliced_service)->Apply(ten_starts);
BENCHMARK(transport_stream)->Apply(ten_starts);
BENCHMARK(pes_stream)->Apply(ten_starts);
BENCHMARK(teefax_folder)->Apply(ten_starts);

} // namespace
