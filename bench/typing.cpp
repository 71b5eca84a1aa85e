// The core's typing model on its hot path: every key and pointer move of a
// user typing into a page goes through input_intent, and with
// --input-trace every input message is noted.
#include "core/typing.hpp"

#include "brimtal_input/control.hpp"
#include "brimtal_input/event/encode.hpp"
#include "core/input_trace.hpp"

#include <array>
#include <benchmark/benchmark.h>

namespace {

using brimtal::typing::Intent;
using brimtal::typing::PageRef;
using brimtal::typing::Typing;
using brimtal_input::event::InputEvent;

Typing accepted()
{
    Typing typing;
    (void)typing.opened(1, PageRef { 1, 0x100 }, 0);
    (void)typing.input(1, true, false, 0);
    std::array<std::uint8_t, 26> body {};
    using brimtal_input::control::Control;
    const auto length
        = brimtal_input::control::write_body(Control { Control::Capabilities { 2, 0x10000 } }, body);
    (void)typing.control(1, std::span(body).first(*length), 0);
    return typing;
}

// Key presses one per 10 ms: under the rate limit, each one is sent.
void BM_InputIntentKeyPress(benchmark::State& state)
{
    auto typing = accepted();
    std::uint32_t now = 0;
    std::uint32_t number = 0;
    for (auto _ : state) {
        now += 10;
        const Intent key { 1, 0x100, ++number, InputEvent { InputEvent::Key { .value = 'a', .text = "a" } } };
        auto sends = typing.input_intent(key, now);
        benchmark::DoNotOptimize(sends);
    }
}
BENCHMARK(BM_InputIntentKeyPress);

// The same pointer move again: dropped by the session, allocation-free.
void BM_InputIntentRepeatedMove(benchmark::State& state)
{
    auto typing = accepted();
    const Intent move { 1, 0x100, 1,
        InputEvent {
            InputEvent::Mouse { .action = brimtal_input::event::MouseAction::Move, .cell = { 4, 5 } } } };
    (void)typing.input_intent(move, 1);
    for (auto _ : state) {
        auto sends = typing.input_intent(move, 2);
        benchmark::DoNotOptimize(sends);
    }
}
BENCHMARK(BM_InputIntentRepeatedMove);

void BM_InputTraceNote(benchmark::State& state)
{
    std::array<std::uint8_t, 64> area {};
    const auto length = brimtal_input::event::encode::write(
        InputEvent { InputEvent::Key { .value = 'a', .text = "a" } }, area);
    const auto message = std::span(area).first(*length);
    brimtal::input_trace::InputTrace trace;
    for (auto _ : state) {
        auto note = trace.note(message);
        benchmark::DoNotOptimize(note);
    }
}
BENCHMARK(BM_InputTraceNote);

} // namespace
