// The interface channel's heavy messages: a page image carrying a raw
// frame, the page list of a channel with all 800 pages listed, a full
// history panel and a full console update, each written by the core and read
// by the interface.
#include "protocol/frame_image.hpp"
#include "protocol/interface/to_interface.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

namespace {

using namespace protocol;
using interface::to_interface::ToInterface;

// Takes bytes and keeps none, as a pipe would take them away.
class DiscardSink final : public io::ByteSink {
public:
    // Passing the pointer to DoNotOptimize keeps the work of producing the bytes alive without
    // copying them, so the write benchmarks do not measure a growing buffer.
    std::expected<void, io::IoError> write_all(std::span<const std::uint8_t> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
        return {};
    }
    std::expected<void, io::IoError> flush() override { return {}; }
};

// The raw form of a frame: palette size, 8 colours, screen colour, form 0,
// then the 240,000 dots.
std::vector<std::uint8_t> raw_frame()
{
    // Braces give a vector with one element of value 8; parentheses would give eight zeros.
    std::vector<std::uint8_t> frame { 8 };
    for (std::uint8_t c = 0; c < 8; ++c) frame.insert(frame.end(), { c, c, c });
    frame.push_back(0);
    frame.push_back(static_cast<std::uint8_t>(frame::Form::Raw));
    // Makes runs of 12 equal dots, with the colours moving on by one every 9,600 dots: dot 0 is
    // colour 0, dot 12 colour 1, and dot 9,600 gives (800 + 1) % 8 = 1. The remainder keeps each
    // dot inside the palette of 8.
    for (std::size_t i = 0; i < frame::DOTS; ++i) frame.push_back(static_cast<std::uint8_t>((i / 12 + i / 9600) % 8));
    return frame;
}

ToInterface page_image()
{
    return ToInterface { ToInterface::PageImage { { 1, 0x100 }, 7, raw_frame() } };
}

ToInterface full_channel()
{
    // Starts from the empty channel and then fills every magazine and slot, so the message carries
    // a text for each of them.
    interface::Channel channel = interface::Channel::empty();
    channel.number = 1;
    channel.address = "file:///home/user/recordings/channel.t42";
    for (std::size_t m = 0; m < channel.magazines.size(); ++m) channel.magazines[m] = fmt::format("Magazine {}", m + 1);
    // The number is padded to three digits, so all titles are equally long, and the second value
    // alternates between 1 and 2.
    for (std::size_t s = 0; s < channel.slots.size(); ++s)
        channel.slots[s] = { fmt::format("NEWS HEADLINES {:03}", s), static_cast<std::uint8_t>(1 + s % 2) };
    return ToInterface { ToInterface::Channel { std::move(channel) } };
}

// Serialises a message into memory, both as input for read_bench and to learn its size. There is
// no benchmark state here to report an error through, so a failed write ends the program.
std::vector<std::uint8_t> written(const ToInterface& message)
{
    io::MemorySink sink;
    if (!interface::to_interface::write_to_interface(sink, message)) std::abort();
    return sink.bytes;
}

// The message is built by the caller, so the loop times serialising alone.
void write_bench(benchmark::State& state, const ToInterface& message)
{
    DiscardSink sink;
    for (auto _ : state) {
        auto result = interface::to_interface::write_to_interface(sink, message);
        benchmark::DoNotOptimize(result);
    }
    // The sink keeps no count, so the size comes from writing the message once more into memory,
    // after the timed loop.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written(message).size()));
}

void read_bench(benchmark::State& state, const ToInterface& message)
{
    const std::vector<std::uint8_t> bytes = written(message);
    for (auto _ : state) {
        // Reading uses up a source, so each iteration needs a new one that starts at the first
        // byte.
        io::MemorySource source(bytes);
        auto read = interface::to_interface::read_from_core(source);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The temporary message lives until write_bench returns, so the reference it takes stays valid for
// the whole loop.
void BM_WritePageImageRaw(benchmark::State& state) { write_bench(state, page_image()); }
void BM_ReadPageImageRaw(benchmark::State& state) { read_bench(state, page_image()); }
void BM_WriteChannel800(benchmark::State& state) { write_bench(state, full_channel()); }
void BM_ReadChannel800(benchmark::State& state) { read_bench(state, full_channel()); }

// Fills the panel to its row limit. Every tenth row, from the first on, carries a day heading and
// the others have none, so both states of the optional are read.
ToInterface full_history()
{
    namespace panels = interface::panels;
    panels::History history { "teefax", 0, 100, {}, {}, "" };
    for (std::uint32_t i = 0; i < panels::MAX_HISTORY_ROWS; ++i)
        history.rows.push_back({ i + 1, i % 10 == 0 ? std::optional<std::string>("Today: Monday 14 December") : std::nullopt,
            "14:30", fmt::format("Teefax page {} with its title", 100 + i), static_cast<std::uint16_t>(0x100 + i % 10),
            "Teefax", fmt::format("file:///recordings/teefax.t42#P{}", 100 + i), i % 3 == 0 });
    return ToInterface { std::move(history) };
}

// Fills the update to its entry limit while levels cycle through 0 to 2 and the last field through
// 0 to 3. Entry 5 reads "page 105 stored after 35 packets", with level 2 and a last field of 1.
ToInterface full_console()
{
    namespace panels = interface::panels;
    panels::ConsoleUpdate update { 7, false, {}, std::nullopt };
    for (std::uint32_t i = 0; i < panels::MAX_CONSOLE_ENTRIES; ++i)
        update.entries.push_back({ i,
            { fmt::format("decoder 3: page {} stored after {} packets", 100 + i % 800, i * 7), i,
                static_cast<interface_types::console::Level>(i % 3), static_cast<std::uint8_t>(i % 4) } });
    return ToInterface { std::move(update) };
}

// The panel messages are measured on the reading side only; write_bench is not run for them.
void BM_ReadHistory100(benchmark::State& state) { read_bench(state, full_history()); }
void BM_ReadConsoleUpdate200(benchmark::State& state) { read_bench(state, full_console()); }

BENCHMARK(BM_WritePageImageRaw);
BENCHMARK(BM_ReadPageImageRaw);
BENCHMARK(BM_WriteChannel800);
BENCHMARK(BM_ReadChannel800);
BENCHMARK(BM_ReadHistory100);
BENCHMARK(BM_ReadConsoleUpdate200);

} // namespace
