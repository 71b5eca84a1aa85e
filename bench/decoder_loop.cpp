// The decoder's main loop without its pipes: a whole recording fed through
// the engine with 1 and with 800 wanted pages, and a change of the header
// clock that re-renders every wanted page.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/header.hpp"
#include "brimtal_formats/detect/automatic.hpp"
#include "decoder/process/loop.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

namespace {

namespace to = protocol::decoder::to;

// Measures the decoder's message handler in this process, with its output counted and dropped.
// Both benchmarks read a recording from disk, name the wanted pages to a Loop, and then feed the
// recording in chunks followed by End. The first builds a new Loop in each turn and times the
// whole feed. The second feeds one Loop before timing starts and then times single header messages
// against the pages it already holds.
class NullSink final : public protocol::io::ByteSink {
public:
    std::expected<void, protocol::io::IoError> write_all(std::span<const std::uint8_t> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
        written += bytes.size();
        return {};
    }
    std::expected<void, protocol::io::IoError> flush() override { return {}; }
    std::size_t written = 0;
};

std::vector<std::uint8_t> recording()
{
    std::ifstream in(std::string(BRIMTAL_TESTDATA_DIR) + "/ts/tsduck-test012-arte-fr.ts", std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the benchmarks take as missing and
    // skip.
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::size_t packets_in(const std::vector<std::uint8_t>& bytes)
{
    // Counts with a reader of its own, ahead of the timed loop, so the packet rate costs the
    // measured code nothing.
    brimtal_formats::detect::AutoReader reader(decoder::engine::LIVE_READER);
    std::size_t count = 0;
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        count += std::holds_alternative<brimtal_formats::item::Item::Packet>(item.value) ? 1 : 0;
    };
    reader.feed(bytes, sink);
    // Items that the reader hands over only at the end of input still reach the count.
    reader.finish(sink);
    return count;
}

std::vector<std::uint16_t> every_page()
{
    std::vector<std::uint16_t> pages;
    for (std::uint16_t slot = 0; slot < 800; ++slot) pages.push_back(brimtal_base::page::page_number(slot));
    return pages;
}

void feed_all(decoder::process::Loop& loop, const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t at = 0; at < bytes.size(); at += protocol::decoder::MAX_DATA_BYTES) {
        // The last chunk is cut to what is left: an input of two and a half times MAX_DATA_BYTES
        // gives two full chunks and a half one. Empty input sends End alone.
        const auto end = std::min(bytes.size(), at + protocol::decoder::MAX_DATA_BYTES);
        (void)decoder::process::handle(loop,
            to::Data { { bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end) } },
            0);
    }
    (void)decoder::process::handle(loop, to::End {}, 0);
}

void BM_FeedRecording(benchmark::State& state)
{
    const auto bytes = recording();
    if (bytes.empty()) {
        state.SkipWithError("missing ts/tsduck-test012-arte-fr.ts");
        return;
    }
    const std::size_t packets = packets_in(bytes);
    // An argument of 1 asks for page 0x100 alone; any other value asks for the full list of 800.
    const std::vector<std::uint16_t> wanted = state.range(0) == 1 ? std::vector<std::uint16_t> { 0x100 } : every_page();
    NullSink sink;
    for (auto _ : state) {
        // A new Loop in each turn keeps pages stored or sent in an earlier turn from shortening
        // this one. Building it is part of the measured time.
        decoder::process::Loop loop { .engine = decoder::engine::Engine::with_store(256), .out = sink };
        (void)decoder::process::handle(loop, to::Pages { wanted }, 0);
        feed_all(loop, bytes);
        benchmark::DoNotOptimize(loop.sent.size());
    }
    // The total over all turns; kIsRate has the library divide it by the elapsed time.
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(packets * state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size() * state.iterations()));
}
BENCHMARK(BM_FeedRecording)->Arg(1)->Arg(800)->Unit(benchmark::kMillisecond);

// A header of an otherwise unwanted page whose clock alternates between two
// texts: every wanted page that shows the clock is drawn again.
void BM_ClockChangeRedrawsWantedPages(benchmark::State& state)
{
    const auto bytes = recording();
    if (bytes.empty()) {
        state.SkipWithError("missing ts/tsduck-test012-arte-fr.ts");
        return;
    }
    NullSink sink;
    // This Loop lives through all turns, since the redraws need the pages gathered from the
    // recording. The wanted pages are named before the feed.
    decoder::process::Loop loop { .engine = decoder::engine::Engine::with_store(256), .out = sink };
    (void)decoder::process::handle(loop, to::Pages { every_page() }, 0);
    feed_all(loop, bytes);
    const std::size_t pages = loop.sent.size();

    // Two bare T42 headers of page 8FE whose clocks differ.
    std::array<std::vector<std::uint8_t>, 2> headers;
    // The two texts are spaces up to the last character, which is '0' in the first header and '1'
    // in the second, so they differ in a single byte.
    for (std::size_t i = 0; i < headers.size(); ++i) {
        std::array<std::uint8_t, brimtal_core::packet::HEADER_TEXT_BYTES> text {};
        for (std::size_t c = 0; c < text.size(); ++c)
            text[c] = brimtal_core::ecc::with_odd_parity(c + 1 == text.size() ? static_cast<std::uint8_t>('0' + i) : ' ');
        const auto packet = brimtal_core::packet::header::encode::header(8, 0xFE, 0, 0, text);
        headers[i].assign(packet.bytes.begin(), packet.bytes.end());
    }
    // Picks the headers in the order 0, 1, 0, 1, so each message brings a clock text other than
    // the one before. Sending the same header twice running would bring no change of clock.
    std::size_t turn = 0;
    std::size_t allocations = 0;
    // Taken after the recording is fed, so the bytes written for it stay out of the bytes per
    // turn.
    const std::size_t written_before = sink.written;
    for (auto _ : state) {
        // The message is built between the two readings of the counter, so any allocation made for
        // it is counted along with those of the handler.
        const std::size_t before = brimtal_base::testing::allocation_count();
        (void)decoder::process::handle(loop,
            to::Whole { .packets = true, .page_source = false, .file = headers[turn++ % 2] }, 0);
        allocations += brimtal_base::testing::allocation_count() - before;
    }
    state.counters["pages sent"] = static_cast<double>(pages);
    state.counters["bytes out/turn"]
        = static_cast<double>(sink.written - written_before) / static_cast<double>(state.iterations());
    state.counters["allocations/turn"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ClockChangeRedrawsWantedPages)->Unit(benchmark::kMillisecond);

} // namespace
