// decoder_recording: the decoder's whole path on a recording, as one process,
// so its time can be set beside other decoders'. Starts a store, reads the
// file through the automatic reader into acquisition on the packet clock,
// composes and rasterises every stored page once, and prints the figures:
// among them how many pages it stored, and how many of those have a number
// a viewer can ask for (100 to 899 in decimal digits; the rest carry data
// for other pages).
//
//   decoder_recording FILE [SLOTS] [--threads N] [--digest]
//
// SLOTS: 1 to 4096, default 4096. --threads: the stored pages are drawn on N
// threads (1 to 64, default 1), each with its own raster; the pages are
// independent and the engine is only read while they are drawn. The CPU times
// are the whole process's, all threads together. --digest: prints a digest
// of every drawn raster (hashing them adds to the drawing time), the same
// whatever the number of threads.
#include "brimtal_base/page.hpp"
#include "brimtal_core/acq/packet_clock.hpp"
#include "brimtal_core/glyphs/glyphs.hpp"
#include "brimtal_formats/detect/automatic.hpp"
#include "decoder/engine.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/draw.hpp"
#include "peak_memory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using decoder::engine::Engine;
namespace render = decoder::engine::render;
using Clock = std::chrono::steady_clock;

constexpr std::size_t READ_CHUNK = 64 * 1024;
// More threads than this would only wait for one another.
constexpr std::size_t MAX_THREADS = 64;
constexpr std::uint64_t FNV_OFFSET = 0xCBF29CE484222325;
constexpr std::uint64_t FNV_PRIME = 0x100000001B3;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The process's CPU time so far, in milliseconds: on a loaded machine the
// wall-clock times also hold the time spent waiting for a processor.
double cpu_milliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

int fail(const std::string& text)
{
    fmt::print(stderr, "decoder_recording: {}\n", text);
    return 1;
}

std::uint64_t fnv1a(std::uint64_t digest, std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t byte : bytes)
        digest = (digest ^ byte) * FNV_PRIME;
    return digest;
}

// A whole number from `min` to `max`, or nothing.
std::optional<std::size_t> number_in(std::string_view text, std::size_t min, std::size_t max)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
    return value;
}

struct Arguments {
    const char* path = nullptr;
    std::size_t slots = decoder::engine::MAX_STORE_PAGES;
    std::size_t threads = 1;
    bool digest = false;
};

constexpr std::string_view USAGE = "usage: decoder_recording FILE [SLOTS] [--threads N] [--digest]";

// The arguments, or the error text.
std::expected<Arguments, std::string> parse_arguments(std::span<char*> argv)
{
    Arguments arguments;
    std::vector<const char*> positional;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--digest") {
            arguments.digest = true;
        } else if (argument == "--threads") {
            if (i + 1 == argv.size()) return std::unexpected(std::string(USAGE));
            const std::string_view text = argv[++i];
            const auto threads = number_in(text, 1, MAX_THREADS);
            if (!threads) return std::unexpected(fmt::format("threads: {} is not a number from 1 to {}", text, MAX_THREADS));
            arguments.threads = *threads;
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.empty() || positional.size() > 2) return std::unexpected(std::string(USAGE));
    arguments.path = positional[0];
    if (positional.size() == 2) {
        const std::string_view text = positional[1];
        const auto slots = number_in(text, decoder::engine::MIN_STORE_PAGES, decoder::engine::MAX_STORE_PAGES);
        if (!slots) {
            std::size_t ignored = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ignored);
            if (error != std::errc {} || end != text.data() + text.size())
                return std::unexpected(fmt::format("slots: {} is not a number", text));
            return std::unexpected(fmt::format("slots: {} is not a number from {} to {}", text,
                                               decoder::engine::MIN_STORE_PAGES, decoder::engine::MAX_STORE_PAGES));
        }
        arguments.slots = *slots;
    }
    return arguments;
}

// What drawing one stored page gave.
struct DrawnPage {
    bool drawn = false;
    std::uint64_t digest = 0;  // with --digest
};

// Draws `pages[i]` for every i that `next` hands out, into its own raster.
void draw_pages(const Engine& engine, std::span<const brimtal_core::acq::store::StoredPage* const> pages,
                std::atomic<std::size_t>& next, bool digest, std::span<DrawnPage> results)
{
    std::vector<std::uint8_t> raster(render::RASTER_BYTES);
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < pages.size();
         i = next.fetch_add(1, std::memory_order_relaxed)) {
        const auto& stored = *pages[i];
        const auto page = static_cast<std::uint16_t>(stored.magazine << 8 | stored.page_byte);
        const auto composed = render::compose_page(engine, page, stored, false, brimtal_core::render::ViewMode::NORMAL);
        const auto drawn = render::rasterise(
            composed, render::ALL_ROWS, brimtal_core::glyphs::GLYPH_SET, {}, { .bytes = raster });
        results[i].drawn = drawn.has_value();
        if (drawn && digest) results[i].digest = fnv1a(FNV_OFFSET, raster);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const auto arguments = parse_arguments(std::span(argv + 1, static_cast<std::size_t>(argc - 1)));
    if (!arguments) return fail(arguments.error());
    const std::size_t slots = arguments->slots;
    std::FILE* file = std::fopen(arguments->path, "rb");
    if (file == nullptr) return fail(fmt::format("cannot open {}: {}", arguments->path, std::strerror(errno)));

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
    if (read_error) return fail(fmt::format("cannot read {}", arguments->path));
    reader.finish(sink);
    brimtal_core::acq::packet_clock::finish(engine.acquisition, clock, ignore);
    const auto acquired = Clock::now();
    const double acquired_cpu = cpu_milliseconds();

    // The stored pages in slot order, drawn on the threads asked for.
    std::vector<const brimtal_core::acq::store::StoredPage*> stored_pages;
    for (const auto& stored : engine.acquisition.pages.written_slots())
        if (stored.state != brimtal_core::acq::store::PageState::Empty) stored_pages.push_back(&stored);
    std::vector<DrawnPage> results(stored_pages.size());
    std::atomic<std::size_t> next {0};
    const std::size_t threads = std::min(arguments->threads, std::max<std::size_t>(stored_pages.size(), 1));
    {
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back([&] { draw_pages(engine, stored_pages, next, arguments->digest, results); });
        draw_pages(engine, stored_pages, next, arguments->digest, results);
    }
    const std::size_t pages = stored_pages.size();
    const auto numbered = static_cast<std::size_t>(std::ranges::count_if(stored_pages, [](const auto* stored) {
        return brimtal_base::page::is_valid_page(static_cast<std::uint16_t>(stored->magazine << 8 | stored->page_byte));
    }));
    const auto finished = Clock::now();
    const double finished_cpu = cpu_milliseconds();

    for (std::size_t i = 0; i < pages; ++i) {
        if (results[i].drawn) continue;
        const auto& stored = *stored_pages[i];
        return fail(fmt::format("page {:03X} could not be drawn", stored.magazine << 8 | stored.page_byte));
    }

    const double acquire_ms = milliseconds(acquired - store_ready);
    const double draw_ms = milliseconds(finished - acquired);
    fmt::print("packets {}\n", packets);
    fmt::print("stored pages {}\n", pages);
    fmt::print("stored pages 100 to 899 {}\n", numbered);
    fmt::print("start-up {:.3f} ms ({} slots), CPU {:.3f} ms\n", milliseconds(store_ready - started), slots,
               store_ready_cpu - started_cpu);
    fmt::print("read and acquired {:.3f} ms, {:.2f} M packets/s, CPU {:.3f} ms\n", acquire_ms,
               acquire_ms > 0 ? static_cast<double>(packets) / acquire_ms / 1000.0 : 0.0,
               acquired_cpu - store_ready_cpu);
    fmt::print("composed and rasterised {:.3f} ms on {} thread{}, {:.0f} pages/s, CPU {:.3f} ms\n", draw_ms, threads,
               threads == 1 ? "" : "s", draw_ms > 0 ? static_cast<double>(pages) / draw_ms * 1000.0 : 0.0,
               finished_cpu - acquired_cpu);
    fmt::print("whole {:.3f} ms, CPU {:.3f} ms\n", milliseconds(finished - started), finished_cpu - started_cpu);
    fmt::print("peak memory {:.1f} MiB\n", peak_resident_mib());
    if (arguments->digest) {
        std::uint64_t digest = FNV_OFFSET;
        for (const DrawnPage& page : results)
        {
            std::array<std::uint8_t, sizeof page.digest> bytes {};
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<std::uint8_t>(page.digest >> (8 * k));
            digest = fnv1a(digest, bytes);
        }
        fmt::print("pages digest {:016X}\n", digest);
    }
    return 0;
}
