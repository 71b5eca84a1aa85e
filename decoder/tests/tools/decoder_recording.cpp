// decoder_recording: the decoder's whole path on a recording, as one process,
// so its time can be set beside other decoders'. Starts a store, reads the
// file through the automatic reader into acquisition on the packet clock,
// composes and rasterises every stored page once, and prints the figures.
//
//   decoder_recording FILE [SLOTS]     (SLOTS: 1 to 4096, default 4096)
#include "brimtal_core/acq/packet_clock.hpp"
#include "brimtal_core/glyphs/glyphs.hpp"
#include "brimtal_formats/detect/automatic.hpp"
#include "decoder/engine.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/draw.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace {

using decoder::engine::Engine;
namespace render = decoder::engine::render;
using Clock = std::chrono::steady_clock;

constexpr std::size_t READ_CHUNK = 64 * 1024;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The process's CPU time so far, in milliseconds: on a loaded machine the
// wall-clock times also hold the time spent waiting for a processor.
double cpu_milliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double peak_resident_mib()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

int fail(const std::string& text)
{
    fmt::print(stderr, "decoder_recording: {}\n", text);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) return fail("usage: decoder_recording FILE [SLOTS]");
    std::size_t slots = decoder::engine::MAX_STORE_PAGES;
    if (argc == 3) {
        const std::string_view text = argv[2];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), slots);
        if (error != std::errc {} || end != text.data() + text.size() || slots < decoder::engine::MIN_STORE_PAGES
            || slots > decoder::engine::MAX_STORE_PAGES)
            return fail(fmt::format("slots: {} is not a number from {} to {}", text,
                                    decoder::engine::MIN_STORE_PAGES, decoder::engine::MAX_STORE_PAGES));
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) return fail(fmt::format("cannot open {}: {}", argv[1], std::strerror(errno)));

    const auto started = Clock::now();
    const double started_cpu = cpu_milliseconds();
    Engine engine = Engine::with_store(slots);
    const auto store_ready = Clock::now();
    const double store_ready_cpu = cpu_milliseconds();

    std::size_t packets = 0;
    brimtal_core::acq::packet_clock::PacketClock clock;
    const auto ignore = [](const brimtal_core::acq::Event&) {};
    brimtal_formats::detect::automatic::AutoReader reader({ .encode_pages = true });
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        const auto* packet = std::get_if<brimtal_formats::item::Item::Packet>(&item.value);
        if (packet == nullptr) return;
        ++packets;
        brimtal_core::acq::packet_clock::push(engine.acquisition, clock, packet->packet, packet->meta, ignore);
    };
    std::vector<std::uint8_t> chunk(READ_CHUNK);
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        if (got > 0) reader.feed(std::span<const std::uint8_t>(chunk.data(), got), sink);
        if (got < chunk.size()) break;
    }
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) return fail(fmt::format("cannot read {}", argv[1]));
    reader.finish(sink);
    brimtal_core::acq::packet_clock::finish(engine.acquisition, clock, ignore);
    const auto acquired = Clock::now();
    const double acquired_cpu = cpu_milliseconds();

    std::vector<std::uint8_t> raster(render::RASTER_BYTES);
    std::size_t pages = 0;
    for (const auto& stored : engine.acquisition.pages.written_slots()) {
        if (stored.state == brimtal_core::acq::store::PageState::Empty) continue;
        const auto page = static_cast<std::uint16_t>(stored.magazine << 8 | stored.page_byte);
        const auto composed = render::compose_page(engine, page, stored, false, brimtal_core::render::ViewMode::NORMAL);
        const auto drawn = render::rasterise(
            composed, render::ALL_ROWS, brimtal_core::glyphs::GLYPH_SET, {}, { .bytes = raster });
        if (!drawn) return fail(fmt::format("page {:03X} could not be drawn", page));
        ++pages;
    }
    const auto finished = Clock::now();
    const double finished_cpu = cpu_milliseconds();

    const double acquire_ms = milliseconds(acquired - store_ready);
    const double draw_ms = milliseconds(finished - acquired);
    fmt::print("packets {}\n", packets);
    fmt::print("stored pages {}\n", pages);
    fmt::print("start-up {:.3f} ms ({} slots), CPU {:.3f} ms\n", milliseconds(store_ready - started), slots,
               store_ready_cpu - started_cpu);
    fmt::print("read and acquired {:.3f} ms, {:.2f} M packets/s, CPU {:.3f} ms\n", acquire_ms,
               acquire_ms > 0 ? static_cast<double>(packets) / acquire_ms / 1000.0 : 0.0,
               acquired_cpu - store_ready_cpu);
    fmt::print("composed and rasterised {:.3f} ms, {:.0f} pages/s, CPU {:.3f} ms\n", draw_ms,
               draw_ms > 0 ? static_cast<double>(pages) / draw_ms * 1000.0 : 0.0, finished_cpu - acquired_cpu);
    fmt::print("whole {:.3f} ms, CPU {:.3f} ms\n", milliseconds(finished - started), finished_cpu - started_cpu);
    fmt::print("peak memory {:.1f} MiB\n", peak_resident_mib());
    return 0;
}
