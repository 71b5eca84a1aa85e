// Encoding input events (each proved by reading it back) and decoding whole
// input messages: the work of the core for every key, pointer move and
// typed text on a typing page, and of the fetcher writer and input trace.
#include "brimtal_input/control.hpp"
#include "brimtal_input/cursor.hpp"
#include "brimtal_input/event/decode.hpp"
#include "brimtal_input/event/encode.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

using brimtal_input::event::InputEvent;
namespace event = brimtal_input::event;

// What a user sends while typing into a page: keys with their texts,
// named keys, pointer moves and wheel turns, typed text and a hover.
std::vector<InputEvent> typical_events()
{
    using K = InputEvent::Key;
    return {
        { K { .value = 'h', .text = "h" } },
        { K { .action = event::KeyAction::Release, .value = 'h' } },
        { K { .named = true, .value = 2 } },
        { K { .action = event::KeyAction::Repeat, .named = true, .value = 7, .modifiers = 1 } },
        { K { .value = 0xE9, .modifiers = 4, .text = "\xC3\xA9", .base = 'e' } },
        { InputEvent::Mouse { .action = event::MouseAction::Move, .cell = { 12, 7, event::Pixel { 150, 148 }, 0 } } },
        { InputEvent::Mouse { .button = 1, .cell = { .column = 39, .row = 23 } } },
        { InputEvent::Wheel { .dy = -3, .cell = { .column = 20, .row = 10 } } },
        { InputEvent::Text { "Teletext page 100" } },
        { InputEvent::Hover { false, 30, 12 } },
    };
}

void BM_EncodeWithReadBack(benchmark::State& state)
{
    const auto events = typical_events();
    std::array<std::uint8_t, 4096> area {};
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const InputEvent& e : events) {
            const auto n = event::encode::write(e, area);
            benchmark::DoNotOptimize(n);
            bytes += n.value_or(0);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EncodeWithReadBack);

// A full 4,096-byte message of the typical events back to back (a text run
// keeps an event between it and the next run), topped up with text.
std::vector<std::uint8_t> full_message()
{
    const auto events = typical_events();
    std::vector<std::uint8_t> message;
    std::array<std::uint8_t, 64> area {};
    for (std::size_t i = 0;; ++i) {
        const auto n = event::encode::write(events[i % events.size()], area).value();
        if (message.size() + n + 2 > event::MAX_MESSAGE_BYTES)
            break;
        message.insert(message.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(n));
    }
    message.insert(message.end(), { 0xFF, 0x05 });
    message.resize(event::MAX_MESSAGE_BYTES, 'a');
    return message;
}

void BM_ReadFullMessage(benchmark::State& state)
{
    const auto message = full_message();
    std::size_t items = 0;
    for (auto _ : state) {
        const auto r = event::decode::read_message(message, [&](const InputEvent& e) {
            benchmark::DoNotOptimize(&e);
            ++items;
        });
        if (!r)
            state.SkipWithError("message refused");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
}
BENCHMARK(BM_ReadFullMessage);

// A message of one 4,096-byte text run, the longest single item.
void BM_ReadTextMessage(benchmark::State& state)
{
    std::vector<std::uint8_t> message;
    while (message.size() + 2 <= event::MAX_MESSAGE_BYTES)
        message.insert(message.end(), { 0xC3, 0xA9 });
    for (auto _ : state) {
        const auto r = event::decode::read_message(message, [](const InputEvent& e) { benchmark::DoNotOptimize(&e); });
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ReadTextMessage);

void BM_ReadRecords(benchmark::State& state)
{
    const std::array<std::uint8_t, 6> caps { 0xFF, 0x01, 0x02, 0x80, 0x80, 0x04 };
    for (auto _ : state) {
        benchmark::DoNotOptimize(brimtal_input::control::read_body(caps));
        benchmark::DoNotOptimize(brimtal_input::cursor::from_body(0x0100000501020801));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2));
}
BENCHMARK(BM_ReadRecords);

} // namespace
