// The channel decoder's handling of the core's messages: stream data, whole
// page files, the pages wanted, views, presses, the sound page and the end,
// read as the decoder reads them and applied by its loop at one moment.
// Promise checked: once the messages are handled, the picture last sent for
// every wanted page (its raster, palette and screen colour) equals one
// composed afresh from the engine at that moment.
#include "decoder/process/loop.hpp"
#include "fuzz/support/check.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/io.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <variant>

namespace {

// Messages an input may hold before the rest is left unread.
constexpr std::size_t MAX_MESSAGES = 64;
// Wanted pages checked an input: rendering is the costly part.
constexpr std::size_t MAX_PAGES_CHECKED = 3;
// The moment every message is handled at: one flash phase throughout.
constexpr std::uint64_t NOW_US = 1'000'000;

// Pictures compared, printed at the end of a run when BRIMTAL_FUZZ_VERBOSE
// is set (to see that the seeds reach the check).
std::uint64_t g_compared = 0;

void report_at_exit()
{
    static const bool asked = [] {
        if (std::getenv("BRIMTAL_FUZZ_VERBOSE"))
            std::atexit([] { std::fprintf(stderr, "decoder_loop: %llu pictures compared\n",
                                 static_cast<unsigned long long>(g_compared)); });
        return true;
    }();
    (void)asked;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    report_at_exit();
    protocol::io::MemorySink sink;
    decoder::process::Loop loop { .engine = decoder::engine::Engine::with_store(64), .out = sink };
    protocol::io::MemorySource source(std::span(data, size), SIZE_MAX);
    for (std::size_t i = 0; i < MAX_MESSAGES; ++i) {
        auto message = protocol::decoder::read_from_core(source);
        if (!message || !*message) break;
        const auto next = decoder::process::handle(loop, std::move(**message), NOW_US);
        FUZZ_CHECK(next.has_value(), "the decoder cannot write to the core");
        if (*next == decoder::process::Next::Quit) break;
        sink.bytes.clear();
    }

    std::size_t checked = 0;
    for (const std::uint16_t page : loop.wanted) {
        const auto sent = loop.sent.find(page);
        if (sent == loop.sent.end()) continue;
        if (++checked > MAX_PAGES_CHECKED) break;
        const auto fresh = loop.engine.render_over(page, NOW_US, std::nullopt, {});
        if (!fresh) continue;
        ++g_compared;
        FUZZ_CHECK(fresh->raster == sent->second.raster, "a wanted page's sent raster is not its picture");
        FUZZ_CHECK(fresh->palette == sent->second.palette, "a wanted page's sent palette is not its picture's");
        FUZZ_CHECK(fresh->screen_colour == sent->second.screen_colour,
            "a wanted page's sent screen colour is not its picture's");
    }
    return 0;
}
