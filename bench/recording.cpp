// A whole recording through the decoder's path: bytes through the automatic
// reader and acquisition into a 4,096-slot store, then every stored page
// composed and rasterised once. Reports packets and pages per second, the
// store's start-up time with 256 and 4,096 slots, and the process's peak
// resident memory. BRIMTAL_RECORDING names another recording (default: the
// editor examples' framed T42 recording from the shared test data).
#include "brimtal_core/acq/packet_clock.hpp"
#include "brimtal_core/glyphs/glyphs.hpp"
#include "brimtal_formats/detect/automatic.hpp"
#include "decoder/engine.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/draw.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using decoder::engine::Engine;
namespace render = decoder::engine::render;

std::string recording_path()
{
    if (const char* path = std::getenv("BRIMTAL_RECORDING")) return path;
    return std::string(BRIMTAL_TESTDATA_DIR) + "/t42/vbit2-qtm-examples-10s-framed43.bin";
}

const std::vector<std::uint8_t>& recording()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(recording_path(), std::ios::binary);
        return std::vector<std::uint8_t>(
            std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

double peak_resident_mib()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

// Reads the whole recording into `engine`; gives the number of packets.
std::size_t acquire(Engine& engine)
{
    std::size_t packets = 0;
    brimtal_core::acq::packet_clock::PacketClock clock;
    const auto ignore = [](const brimtal_core::acq::Event&) {};
    brimtal_formats::detect::automatic::AutoReader reader({ .encode_pages = true });
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        const auto* packet = std::get_if<brimtal_formats::item::Item::Packet>(&item.value);
        if (packet == nullptr) return;
        ++packets;
        brimtal_core::acq::packet_clock::push(
            engine.acquisition, clock, packet->packet, packet->meta, ignore);
    };
    reader.feed(recording(), sink);
    reader.finish(sink);
    brimtal_core::acq::packet_clock::finish(engine.acquisition, clock, ignore);
    return packets;
}

void BM_StoreStartUp(benchmark::State& state)
{
    for (auto _ : state) {
        Engine engine = Engine::with_store(static_cast<std::size_t>(state.range(0)));
        benchmark::DoNotOptimize(engine.acquisition.pages.slots().data());
    }
}
BENCHMARK(BM_StoreStartUp)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond);

// Start-up, reading and acquisition of the whole recording.
void BM_RecordingAcquired(benchmark::State& state)
{
    if (recording().empty()) {
        state.SkipWithError(("missing recording " + recording_path()).c_str());
        return;
    }
    std::size_t packets = 0;
    for (auto _ : state) {
        Engine engine = Engine::with_store(decoder::engine::MAX_STORE_PAGES);
        packets += acquire(engine);
    }
    state.counters["packets_per_second"]
        = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = peak_resident_mib();
}
BENCHMARK(BM_RecordingAcquired)->Unit(benchmark::kMillisecond);

// Every stored page of the recording composed and rasterised once.
void BM_RecordingPagesDrawn(benchmark::State& state)
{
    if (recording().empty()) {
        state.SkipWithError(("missing recording " + recording_path()).c_str());
        return;
    }
    Engine engine = Engine::with_store(decoder::engine::MAX_STORE_PAGES);
    acquire(engine);
    std::vector<const brimtal_core::acq::store::StoredPage*> pages;
    for (const auto& slot : engine.acquisition.pages.slots())
        if (slot.state != brimtal_core::acq::store::PageState::Empty) pages.push_back(&slot);
    std::vector<std::uint8_t> raster(render::RASTER_BYTES);
    std::size_t drawn = 0;
    for (auto _ : state) {
        for (const auto* stored : pages) {
            // Magazine 8 is held as 8: page numbers 0x800 to 0x8FF.
            const auto page = static_cast<std::uint16_t>(stored->magazine << 8 | stored->page_byte);
            const auto composed = render::compose_page(engine, page, *stored, false, brimtal_core::render::ViewMode::NORMAL);
            const auto drawn_page = render::rasterise(
                composed, render::ALL_ROWS, brimtal_core::glyphs::GLYPH_SET, {}, { .bytes = raster });
            benchmark::DoNotOptimize(drawn_page);
            benchmark::DoNotOptimize(raster.data());
            ++drawn;
        }
    }
    state.counters["pages"] = static_cast<double>(pages.size());
    state.counters["pages_per_second"]
        = benchmark::Counter(static_cast<double>(drawn), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordingPagesDrawn)->Unit(benchmark::kMillisecond);

// The stored pages of the recording, acquired once.
struct StoredPages {
    Engine engine = Engine::with_store(decoder::engine::MAX_STORE_PAGES);
    std::vector<const brimtal_core::acq::store::StoredPage*> pages;
};

const StoredPages& stored_pages()
{
    static const StoredPages stored = [] {
        StoredPages s;
        acquire(s.engine);
        for (const auto& slot : s.engine.acquisition.pages.slots())
            if (slot.state != brimtal_core::acq::store::PageState::Empty) s.pages.push_back(&slot);
        return s;
    }();
    return stored;
}

std::uint16_t page_number(const brimtal_core::acq::store::StoredPage& stored)
{
    return static_cast<std::uint16_t>(stored.magazine << 8 | stored.page_byte);
}

// Composition alone, every stored page once an iteration.
void BM_RecordingPagesComposed(benchmark::State& state)
{
    if (recording().empty()) {
        state.SkipWithError(("missing recording " + recording_path()).c_str());
        return;
    }
    const auto& stored = stored_pages();
    std::size_t composed = 0;
    for (auto _ : state) {
        for (const auto* page : stored.pages) {
            const auto c = render::compose_page(stored.engine, page_number(*page), *page, false, brimtal_core::render::ViewMode::NORMAL);
            benchmark::DoNotOptimize(c);
            ++composed;
        }
    }
    state.counters["seconds_per_page"] = benchmark::Counter(
        static_cast<double>(composed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordingPagesComposed)->Unit(benchmark::kMillisecond);

// Rasterising alone: every stored page composed once beforehand.
void BM_RecordingPagesRasterised(benchmark::State& state)
{
    if (recording().empty()) {
        state.SkipWithError(("missing recording " + recording_path()).c_str());
        return;
    }
    const auto& stored = stored_pages();
    std::vector<brimtal_core::compose::ComposedPage> composed;
    for (const auto* page : stored.pages)
        composed.push_back(render::compose_page(stored.engine, page_number(*page), *page, false, brimtal_core::render::ViewMode::NORMAL));
    std::vector<std::uint8_t> raster(render::RASTER_BYTES);
    std::size_t drawn = 0;
    for (auto _ : state) {
        for (const auto& c : composed) {
            const auto result = render::rasterise(
                c, render::ALL_ROWS, brimtal_core::glyphs::GLYPH_SET, {}, { .bytes = raster });
            benchmark::DoNotOptimize(result);
            benchmark::DoNotOptimize(raster.data());
            ++drawn;
        }
    }
    state.counters["seconds_per_page"] = benchmark::Counter(
        static_cast<double>(drawn), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordingPagesRasterised)->Unit(benchmark::kMillisecond);

} // namespace
