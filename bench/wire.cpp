// Reading framed messages and cleaning texts: the work every pipe reader
// thread does for each message.
#include "protocol/wire.hpp"

#include "protocol/frame.hpp"
#include "protocol/text.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace protocol;

// A stream of small messages like a channel's link lists: a page key, an
// area and a text field each.
std::vector<std::uint8_t> small_messages(std::size_t count)
{
    io::MemorySink sink;
    for (std::size_t i = 0; i < count; ++i) {
        wire::Payload p;
        (void)p.put_page_key({ static_cast<std::uint32_t>(i), 0x100 });
        (void)p.put_area({ 1, 2, 10, 1 });
        (void)text::write_text(p, "BBC NEWS HEADLINES 101", 160);
        (void)frame::write_frame(sink, 4, p.bytes);
    }
    return sink.bytes;
}

// Times framing and field parsing together; the 1000 messages are written once, before the timed
// loop, so building them is not measured.
void BM_ReadFrameAndBody(benchmark::State& state)
{
    const auto bytes = small_messages(1000);
    for (auto _ : state) {
        // Reading uses the source up, so each pass starts a new one over the same bytes.
        io::MemorySource source(bytes);
        // An empty outer result ends the stream; a filled one may still hold a failed frame, on
        // which the pass stops.
        while (auto m = frame::read_frame(source)) {
            if (!*m) break;
            wire::Cursor c((*m)->payload);
            // Reads must follow the order small_messages writes in: page key, area, then text with
            // the same limit of 160.
            auto key = c.page_key();
            auto area = c.area();
            auto title = text::read_text(c, 160);
            benchmark::DoNotOptimize(key);
            benchmark::DoNotOptimize(area);
            benchmark::DoNotOptimize(title);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    // The 1000 repeats the count given to small_messages; changing one without the other makes the
    // items rate wrong.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_ReadFrameAndBody);

void BM_ReadLargeFrame(benchmark::State& state)
{
    io::MemorySink sink;
    // Parentheses make this 240,100 bytes of value 3; braces would be read as a list of two
    // elements.
    const std::vector<std::uint8_t> payload(240'000 + 100, 3);
    (void)frame::write_frame(sink, 2, payload);
    for (auto _ : state) {
        io::MemorySource source(sink.bytes);
        auto m = frame::read_frame(source);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sink.bytes.size()));
}
BENCHMARK(BM_ReadLargeFrame);

void BM_CleanAscii(benchmark::State& state)
{
    // The local name does not hide the namespace in text::clean, since lookup before :: ignores
    // variables.
    const std::string text(1024, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(text::clean(text, 2048));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CleanAscii);

void BM_CleanMixed(benchmark::State& state)
{
    // Accented Latin, Cyrillic, a zero-width space and marks, repeated.
    std::string unit
        = "Caf\xC3\xA9 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\xE2\x80\x8B e\xCC\x81\xCC\x81 ";
    std::string text;
    // Whole units are appended until the text reaches 1024 bytes, so no character is cut: 37 units
    // of 28 bytes give 1036. The throughput below therefore uses text.size().
    while (text.size() < 1024)
        text += unit;
    for (auto _ : state)
        benchmark::DoNotOptimize(text::clean(text, 2048));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CleanMixed);

void BM_IsCleanMixed(benchmark::State& state)
{
    std::string unit = "Caf\xC3\xA9 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 e\xCC\x81 ";
    std::string text;
    while (text.size() < 1024)
        text += unit;
    for (auto _ : state)
        benchmark::DoNotOptimize(text::is_clean(text, 2048));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IsCleanMixed);

} // namespace
