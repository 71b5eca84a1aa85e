// A whole recording through the decoder's path: bytes through the automatic
// reader and acquisition into a 4,096-slot store, then every stored page
// composed and rasterised once. Reports packets and pages per second, the
// store's start-up time with 256 and 4,096 slots, and the process's peak
// resident memory. The recording is by default a 60-second parallel-mode
// service made from the shared teefax-mirror pages (48,000 packets);
// BRIMTAL_RECORDING names a recording file instead. With BRIMTAL_SERVICE_OUT
// set, the service is also written there as a T42 file, so that whole-process
// runs (decoder_recording) can read the same bytes.
#include "brimtal_core/acq/packet_clock.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/glyphs/glyphs.hpp"
#include "brimtal_formats/detect/automatic.hpp"
#include "decoder/engine.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/draw.hpp"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    return std::string(BRIMTAL_TESTDATA_DIR) + "/tti/teefax-mirror";
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 60 seconds of a service at 800 packets a second.
constexpr std::size_t SERVICE_PACKETS = 48'000;

// A parallel-mode service of the page files in `folder` (read in name
// order): each magazine sends its pages' packets in turn, over and over, and
// the magazines take turns packet by packet. Empty when the folder holds no
// pages.
std::vector<std::uint8_t> service_recording(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".tti") files.push_back(entry.path());
    std::ranges::sort(files);

    std::array<std::vector<brimtal_core::packet::Packet>, 8> magazines;
    for (const auto& file : files) {
        brimtal_formats::detect::automatic::AutoReader reader({ .encode_pages = true });
        const auto sink = [&](const brimtal_formats::item::Item& item) {
            const auto* packet = std::get_if<brimtal_formats::item::Item::Packet>(&item.value);
            if (packet == nullptr) return;
            const auto address = brimtal_core::ecc::HAMMING84_TABLE[packet->packet.bytes[0]].nibble;
            magazines[address & 7].push_back(packet->packet);
        };
        reader.feed(file_bytes(file), sink);
        reader.finish(sink);
    }
    std::vector<std::uint8_t> bytes;
    if (std::ranges::all_of(magazines, [](const auto& m) { return m.empty(); })) return bytes;
    bytes.reserve(SERVICE_PACKETS * brimtal_core::packet::PACKET_BYTES);
    std::array<std::size_t, 8> next {};
    for (std::size_t sent = 0; sent < SERVICE_PACKETS;) {
        for (std::size_t m = 0; m < magazines.size() && sent < SERVICE_PACKETS; ++m) {
            if (magazines[m].empty()) continue;
            const auto& packet = magazines[m][next[m]];
            next[m] = (next[m] + 1) % magazines[m].size();
            bytes.insert(bytes.end(), packet.bytes.begin(), packet.bytes.end());
            ++sent;
        }
    }
    return bytes;
}

const std::vector<std::uint8_t>& recording()
{
    static const std::vector<std::uint8_t> bytes = [] {
        const std::filesystem::path path = recording_path();
        if (!std::filesystem::is_directory(path)) return file_bytes(path);
        auto service = service_recording(path);
        if (const char* out_path = std::getenv("BRIMTAL_SERVICE_OUT")) {
            std::ofstream out(out_path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(service.data()), static_cast<std::streamsize>(service.size()));
        }
        return service;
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

using StoredPageList = std::vector<const brimtal_core::acq::store::StoredPage*>;

// The engine's stored pages, in slot order.
StoredPageList written_pages(const Engine& engine)
{
    StoredPageList pages;
    for (const auto& slot : engine.acquisition.pages.written_slots())
        if (slot.state != brimtal_core::acq::store::PageState::Empty) pages.push_back(&slot);
    return pages;
}

// Magazine 8 is held as 8: page numbers 0x800 to 0x8FF.
std::uint16_t page_number(const brimtal_core::acq::store::StoredPage& stored)
{
    return static_cast<std::uint16_t>(stored.magazine << 8 | stored.page_byte);
}

// The timed loop: every page composed and rasterised once an iteration.
// Sets the time-per-page counter and returns how many pages were drawn.
std::size_t draw_every_page(
    benchmark::State& state, const Engine& engine, const StoredPageList& pages, std::vector<std::uint8_t>& raster)
{
    std::size_t drawn = 0;
    for (auto _ : state) {
        for (const auto* stored : pages) {
            const auto composed
                = render::compose_page(engine, page_number(*stored), *stored, false, brimtal_core::render::ViewMode::NORMAL);
            const auto drawn_page = render::rasterise(
                composed, render::ALL_ROWS, brimtal_core::glyphs::GLYPH_SET, {}, { .bytes = raster });
            benchmark::DoNotOptimize(drawn_page);
            benchmark::DoNotOptimize(raster.data());
            ++drawn;
        }
    }
    state.counters["seconds_per_page"] = benchmark::Counter(
        static_cast<double>(drawn), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    return drawn;
}

// Every stored page of the recording composed and rasterised once.
void BM_RecordingPagesDrawn(benchmark::State& state)
{
    if (recording().empty()) {
        state.SkipWithError(("missing recording " + recording_path()).c_str());
        return;
    }
    Engine engine = Engine::with_store(decoder::engine::MAX_STORE_PAGES);
    acquire(engine);
    const StoredPageList pages = written_pages(engine);
    std::vector<std::uint8_t> raster(render::RASTER_BYTES);
    // FNV-1a of every page's raster, drawn once before timing: equal digests
    // before and after a change show that it draws every page as before.
    std::uint64_t digest = 0xCBF29CE484222325;
    for (const auto* stored : pages) {
        const auto composed
            = render::compose_page(engine, page_number(*stored), *stored, false, brimtal_core::render::ViewMode::NORMAL);
        if (!render::rasterise(composed, render::ALL_ROWS, brimtal_core::glyphs::GLYPH_SET, {}, { .bytes = raster })) {
            state.SkipWithError("a page could not be drawn");
            return;
        }
        for (const auto byte : raster)
            digest = (digest ^ byte) * 0x100000001B3;
    }
    const std::size_t drawn = draw_every_page(state, engine, pages, raster);
    state.counters["pages"] = static_cast<double>(pages.size());
    std::fprintf(stderr, "pages digest %016llX\n", static_cast<unsigned long long>(digest));
    state.counters["pages_per_second"]
        = benchmark::Counter(static_cast<double>(drawn), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordingPagesDrawn)->Unit(benchmark::kMillisecond);

// Every stored page of the recording composed at level 1 and rasterised
// once: the cost of a page without its enhancements.
void BM_RecordingPagesDrawnLevel1(benchmark::State& state)
{
    if (recording().empty()) {
        state.SkipWithError(("missing recording " + recording_path()).c_str());
        return;
    }
    Engine engine = Engine::with_store(decoder::engine::MAX_STORE_PAGES);
    engine.composition.level = brimtal_core::PresentationLevel::LEVEL_1;
    acquire(engine);
    std::vector<std::uint8_t> raster(render::RASTER_BYTES);
    draw_every_page(state, engine, written_pages(engine), raster);
}
BENCHMARK(BM_RecordingPagesDrawnLevel1)->Unit(benchmark::kMillisecond);

// The stored pages of the recording, acquired once.
struct StoredPages {
    Engine engine = Engine::with_store(decoder::engine::MAX_STORE_PAGES);
    StoredPageList pages;
};

const StoredPages& stored_pages()
{
    static const StoredPages stored = [] {
        StoredPages s;
        acquire(s.engine);
        s.pages = written_pages(s.engine);
        return s;
    }();
    return stored;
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
