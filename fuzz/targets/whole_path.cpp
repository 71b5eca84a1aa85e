// The whole road of a hostile recording: bytes through the automatic reader
// into the decoder's engine (acquisition and its stores), composition at the
// engine's level, rendering over the previous raster, and the frame codec.
// Promises checked: a render drawn over the previous raster equals one drawn
// afresh; every frame the codec encodes decodes back to exactly the raster.
#include "decoder/engine.hpp"
#include "fuzz/support/check.hpp"
#include "protocol/frame_image.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

namespace frame = protocol::frame;

// Pages rendered an input: rendering is the costly part.
constexpr std::size_t MAX_PAGES_RENDERED = 3;

std::array<frame::Rgb, decoder::engine::render::PALETTE_ENTRIES> palette_of(
    const decoder::engine::render::Rendered& r)
{
    std::array<frame::Rgb, decoder::engine::render::PALETTE_ENTRIES> palette {};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = { r.palette[i].red, r.palette[i].green, r.palette[i].blue };
    return palette;
}

// The frame codec: the raster against the previous one (or none) decodes
// back to itself.
void check_codec(
    const decoder::engine::render::Rendered& rendered, std::optional<std::span<const std::uint8_t>> previous)
{
    static std::array<std::uint8_t, frame::MAX_FRAME_BYTES> out {};
    static std::array<std::uint8_t, frame::DOTS> dots {};
    if (rendered.raster.size() != frame::DOTS) return;
    const auto palette = palette_of(rendered);
    std::optional<frame::Held> held;
    if (previous && previous->size() == frame::DOTS) held = frame::Held { 7, *previous };
    const auto encoded = frame::encode(palette, rendered.screen_colour, rendered.raster, held, out);
    FUZZ_CHECK(encoded.has_value(), "a rendered page is refused by the frame encoder");
    const auto decoded = frame::decode(encoded->bytes, held, dots);
    FUZZ_CHECK(decoded.has_value(), "an encoded frame does not decode");
    FUZZ_CHECK(
        std::equal(dots.begin(), dots.end(), rendered.raster.begin()), "a frame decodes to other dots");
    FUZZ_CHECK(decoded->screen == rendered.screen_colour, "a frame decodes to another screen colour");
}

// Pages rendered and compared, printed at the end of a run when
// BRIMTAL_FUZZ_VERBOSE is set.
std::uint64_t g_compared = 0;

// The rasters of a run: a raster is 240,000 bytes, and a fresh one for
// every rendering made most of an input's time go to allocating it. Each
// rendering takes one of these (render_over discards what it held) and
// gives it back.
struct Rasters {
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> previous;
    std::vector<std::uint8_t> fresh;
};

Rasters& rasters()
{
    static Rasters kept;
    return kept;
}

void render_page(decoder::engine::Engine& engine, std::uint16_t page)
{
    const std::uint64_t first_us = 1'000'000;
    const std::uint64_t later_us = 2'600'000; // past a flash phase change
    Rasters& kept = rasters();
    auto first = engine.render_over(page, first_us, std::nullopt, std::move(kept.first));
    if (!first) return;
    check_codec(*first, std::nullopt);
    kept.previous.assign(first->raster.begin(), first->raster.end());
    const std::span<const std::uint8_t> previous(kept.previous);
    auto over = engine.render_over(page, later_us, previous, std::move(first->raster));
    engine.render_caches.erase(page);
    auto fresh = engine.render_over(page, later_us, std::nullopt, std::move(kept.fresh));
    FUZZ_CHECK(over.has_value() == fresh.has_value(), "a page renders afresh but not over its last raster");
    if (over) {
        FUZZ_CHECK(over->raster == fresh->raster, "rendering over the last raster differs from rendering afresh");
        FUZZ_CHECK(over->palette == fresh->palette, "rendering over the last raster gives another palette");
        check_codec(*over, previous);
        ++g_compared;
    }
    if (over) kept.first = std::move(over->raster);
    if (fresh) kept.fresh = std::move(fresh->raster);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    static const bool verbose = [] {
        if (std::getenv("BRIMTAL_FUZZ_VERBOSE") == nullptr) return false;
        std::atexit([] {
            std::fprintf(stderr, "%llu pages rendered and compared\n", (unsigned long long)g_compared);
        });
        return true;
    }();
    (void)verbose;
    // One engine for the run, reset to a new one's state after each input: a
    // new engine's 4 MB sound store would cost most of an input's time. The
    // reset comes at the end, so that an input frees what it allocated:
    // libFuzzer runs an input whose allocations outlive it again, looking
    // for a leak.
    static decoder::engine::Engine engine = decoder::engine::Engine::with_store(64);
    const std::span<const std::uint8_t> stream(data, size);
    std::vector<std::uint16_t> pages;
    fuzz::Chunks chunks(stream);
    do {
        for (const auto& added : engine.feed(chunks.next())) {
            FUZZ_CHECK(fuzz::valid_utf8(added.title), "a page title is not UTF-8");
            if (pages.size() < MAX_PAGES_RENDERED) pages.push_back(added.page);
        }
    } while (!chunks.done());
    for (const auto& added : engine.finish())
        if (pages.size() < MAX_PAGES_RENDERED) pages.push_back(added.page);
    (void)engine.take_changed();
    for (const std::uint16_t page : pages) {
        render_page(engine, page);
    }
    engine.reset();
    return 0;
}
