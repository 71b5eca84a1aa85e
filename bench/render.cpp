// Page rendering: a page drawn for the first time, rendered again unchanged,
// with one changed row, and at a change of the flash phase. Each rendering
// passes the raster sent last and reuses the previous buffer, as the decoder
// does.

#include "brimtal_core/ecc.hpp"
#include "decoder/engine.hpp"

#include "brimtal_core/packet/encode.hpp"
#include "brimtal_core/packet/header.hpp"
#include "decoder/engine/render/compose.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <string_view>
#include <vector>

namespace {

using decoder::engine::Engine;

// Every benchmark renders this page, which engine_with_page stores under magazine 1, number 0x00.
constexpr std::uint16_t PAGE = 0x100;
// The time given to a rendering picks its flash phase. These two instants show the same stored
// page with flashing text in opposite phases.
constexpr std::uint64_t SLOW_FLASH_ON_US = 0;
constexpr std::uint64_t SLOW_FLASH_OFF_US = 800'000;

using brimtal_core::ecc::with_odd_parity;

template<std::size_t N>
std::array<std::uint8_t, N> parity_text(std::string_view text)
{
    // Short text is padded with spaces and long text is cut at N bytes. The size test comes before
    // the index, so the modulo never wraps the text round, and empty text never divides by zero.
    // Control codes get parity like letters.
    std::array<std::uint8_t, N> bytes {};
    for (std::size_t i = 0; i < N; ++i)
        bytes[i] = with_odd_parity(i < text.size() ? static_cast<std::uint8_t>(text[(i) % text.size()]) : ' ');
    return bytes;
}

// A full page: text in colours, mosaics, double height, and one flashing row.
Engine engine_with_page()
{
    Engine engine = Engine::with_store(16);
    std::uint64_t clock_us = 0;
    // Every packet gets a later time than the one before: the header 64 us, row 24 1,600 us.
    const auto push = [&](const brimtal_core::packet::Packet& packet) {
        clock_us += 64;
        engine.acquisition.push(packet, {}, clock_us, [](const brimtal_core::acq::Event&) {});
    };
    push(brimtal_core::packet::header::encode::header(
        1, 0x00, 0, 0, parity_text<brimtal_core::packet::HEADER_TEXT_BYTES>("BRIMTAL 100 Mon 14 Dec 10:00:00")));
    for (std::uint8_t r = 1; r <= 24; ++r) {
        std::string_view text = "\x03Weather\x06 around the country today\x01!";
        if (r % 5 == 0)
            text = "\x12\x7F\x23\x2C\x7F\x1A\x35\x6A\x7F\x13\x7F\x7F\x23\x2C\x7F\x1A\x35\x6A\x7F\x7F";
        // These literals are split because a hex escape takes every hex digit that follows:
        // "\x02D" would be read as one code, swallowing the D of "Double". The F of "Flashing"
        // needs the same split.
        if (r == 7)
            text = "\x0D\x02" "Double height headline text here";
        if (r == 12)
            text = "\x08\x01" "Flashing news flash of the day!";
        push(brimtal_core::packet::encode::row(1, r, parity_text<brimtal_core::packet::ROW_BYTES>(text)));
    }
    // No second header follows the rows, so the acquisition is instead shown 200 ms of silence,
    // with the clock at 201,600 us.
    clock_us += 200'000;
    engine.acquisition.tick(clock_us, [](const brimtal_core::acq::Event&) {});
    return engine;
}

// The raster sent last and the spare buffer, passed as the decoder passes them.
struct Rasters {
    std::vector<std::uint8_t> sent;
    std::vector<std::uint8_t> spare;

    // The engine reads `sent` through a span while it owns `spare`, so the two must stay separate
    // buffers. After a success the old `sent` becomes the spare before the new raster replaces it;
    // the other order would lose it. After a failure `sent` is kept.
    void render(benchmark::State& state, Engine& engine, std::uint64_t time_us, bool with_previous = true)
    {
        auto rendered = engine.render_over(PAGE, time_us, with_previous ? std::optional(std::span<const std::uint8_t>(sent)) : std::nullopt,
                                           std::move(spare));
        if (!rendered) {
            state.SkipWithError("the page did not render");
            return;
        }
        spare = std::move(sent);
        sent = std::move(rendered->raster);
        benchmark::DoNotOptimize(sent.data());
    }
};

void BM_FirstRender(benchmark::State& state)
{
    Engine engine = engine_with_page();
    Rasters rasters;
    for (auto _ : state) {
        // Clearing the caches is part of the measured time. Without it, later iterations could
        // reuse work from the first one.
        engine.render_caches.clear();
        rasters.render(state, engine, SLOW_FLASH_ON_US, false);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("pages");
}
BENCHMARK(BM_FirstRender);

void BM_UnchangedRender(benchmark::State& state)
{
    Engine engine = engine_with_page();
    Rasters rasters;
    // This untimed rendering fills `sent`, so that the first timed one already has a raster to
    // compare with.
    rasters.render(state, engine, SLOW_FLASH_ON_US, false);
    for (auto _ : state)
        rasters.render(state, engine, SLOW_FLASH_ON_US);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("pages");
}
BENCHMARK(BM_UnchangedRender);

void BM_OneChangedRow(benchmark::State& state)
{
    Engine engine = engine_with_page();
    // A pinned copy whose row 10 changes at every rendering.
    auto& pinned = engine.pinned_pages.emplace(PAGE, *decoder::engine::render::stored_page(engine, PAGE, std::nullopt))
                       .first->second;
    Rasters rasters;
    rasters.render(state, engine, SLOW_FLASH_ON_US, false);
    std::uint8_t letter = 0;
    for (auto _ : state) {
        // The letter differs from the last one at every step, even when the counter wraps: 255 %
        // 26 gives V, then 0 gives A.
        pinned.rows[10][20] = with_odd_parity(static_cast<std::uint8_t>('A' + letter++ % 26));
        rasters.render(state, engine, SLOW_FLASH_ON_US);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("pages");
}
BENCHMARK(BM_OneChangedRow);

void BM_FlashPhaseChange(benchmark::State& state)
{
    Engine engine = engine_with_page();
    Rasters rasters;
    rasters.render(state, engine, SLOW_FLASH_ON_US, false);
    // The rendering above used the on phase, so the loop starts with off and each iteration
    // changes phase.
    bool on = false;
    for (auto _ : state) {
        rasters.render(state, engine, on ? SLOW_FLASH_ON_US : SLOW_FLASH_OFF_US);
        on = !on;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("pages");
}
BENCHMARK(BM_FlashPhaseChange);

} // namespace
