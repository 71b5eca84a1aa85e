// One interactive channel through its whole life, and a seeded random mix of
// everything that reaches the typing model.
#include "brimtal_base/testing/seeded_runs.hpp"
#include "brimtal_input/event/decode.hpp"
#include "core/input_trace.hpp"
#include "core/typing.hpp"
#include "typing_support.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

namespace brimtal::typing {
namespace typing_exchange_test {
namespace {

using brimtal_input::event::InputEvent;
using brimtal_input::session::State;
using testing::cursor_body;
using testing::hello_control;
using Lines = std::vector<std::string>;

// Notes every fetcher input the way the core does before writing it.
struct Fetcher {
    // Numbers and describes the messages in the order they are noted, so one trace has to see the
    // whole life of the channel for its total to match the lines.
    input_trace::InputTrace trace;
    Lines lines;

    // Passes over the TypingState entries, which are meant for the interface, and keeps one trace
    // line for each fetcher input. The order within the list is kept, because the test compares
    // the exact sequence.
    void take(const Sends& sends)
    {
        for (const auto& send : sends) {
            const auto* input = std::get_if<FetcherInput>(&send);
            if (!input) continue;
            // The callback ignores the events; what counts is that the bytes decode as a message
            // before the trace describes them.
            EXPECT_TRUE(brimtal_input::event::decode::read_message(input->bytes, [](const InputEvent&) {}));
            lines.push_back(trace.note(input->bytes).line);
        }
    }
};

TEST(TypingExchange, OneChannelFromOfferToGone)
{
    Typing typing;
    Fetcher fetcher;
    constexpr std::uint32_t channel = 3;
    // The page is opened before the channel takes input, so this call adds no line. The model
    // remembers the page and sends it once the offer is accepted.
    fetcher.take(typing.opened(channel, PageRef { channel, 0x100 }, 0));
    fetcher.take(typing.input(channel, true, false, 10));
    // The acceptance releases size, page and focus, which take sequences 2, 3 and 4 after the
    // HELLO. The three keys below therefore get 5, 6 and 7.
    fetcher.take(typing.control(channel, hello_control(2, 0x70000), 40));
    for (std::uint32_t i = 0; i < 3; ++i) {
        const auto c = static_cast<char>('x' + i);
        // The key's text is passed as a view, so this string has to live until input_intent has
        // returned.
        const std::string text(1, c);
        fetcher.take(typing.input_intent(
            Intent { channel, 0x100, i + 1,
                InputEvent { InputEvent::Key { .value = static_cast<std::uint32_t>(c), .text = text } } },
            50 + i));
    }
    // Acknowledging sequence 6 covers the first two keys. The second has intent 2 and was sent at
    // 51, so an answer at 80 gives a latency of 80 - 51 = 29 ms. The third key stays
    // unacknowledged.
    const auto told
        = typing.cursor(channel, cursor_body(0x100, 6, brimtal_input::cursor::Position { 5, 2 }, 10, 1), 80);
    ASSERT_EQ(testing::states(told).size(), 1u);
    EXPECT_EQ(testing::states(told)[0].acked_intent, 2u);
    EXPECT_EQ(testing::states(told)[0].latency_ms, std::optional<std::uint16_t>(29));
    // Same channel, new page: only PAGE 200 goes out, with no focus events around it.
    fetcher.take(typing.opened(channel, PageRef { channel, 0x200 }, 90));
    fetcher.take(typing.focused(false, 100));
    fetcher.take(typing.focused(true, 110));
    fetcher.take(typing.editing(true, 120));
    fetcher.take(typing.editing(false, 130));
    // With nothing shown any more, the channel loses focus first and is then given page 0.
    fetcher.take(typing.opened(std::nullopt, std::nullopt, 140));
    typing.channel_gone(channel);
    EXPECT_EQ(typing.channel(channel), nullptr);

    // The cursor record adds no line, since its result goes to the interface. The key lines say
    // only that a character was pressed, not that it was x, y or z.
    EXPECT_EQ(fetcher.lines,
        (Lines { "HELLO v2", "RESIZE 40x25", "PAGE 100", "FOCUS_IN", "KEY a character press",
            "KEY a character press", "KEY a character press", "PAGE 200", "FOCUS_OUT", "FOCUS_IN",
            "FOCUS_OUT", "FOCUS_IN", "FOCUS_OUT", "PAGE 000" }));
    EXPECT_EQ(fetcher.trace.total(), 14u);
}

// Checks rules that hold whatever the order of calls: messages decode, nothing but HELLO reaches a
// channel whose session is not ready, and the queues stay bounded.
TEST(TypingExchange, SeededRandomMix)
{
    const std::size_t steps = brimtal_base::testing::fuzz_iterations(20'000);
    brimtal_base::testing::SeededPicks pick;

    Typing typing;
    // This is 67,296 ms before the 32-bit clock wraps. Steps add less than 400 ms, so the wrap
    // comes after at least 169 steps.
    std::uint32_t now = 4'294'900'000u; // the clock wraps during the run
    std::uint32_t intent = 0;
    std::size_t forwarded = 0; // events past the handshake
    for (std::size_t step = 0; step < steps; ++step) {
        now += pick(400);
        const std::uint32_t channel = 1 + pick(3);
        const auto page = static_cast<std::uint16_t>(0x100 + pick(3));
        Sends sends;
        switch (pick(10)) {
        case 0:
            sends = typing.input(channel, pick(5) != 0, pick(2) == 1, now);
            break;
        case 1: {
            // 0x80000 is a bit the offer does not contain and leads to a refusal. The other values
            // combine bits 16 to 18, including none of them, and are acceptable with version 2.
            const std::uint32_t caps = pick(4) == 0 ? 0x80000 : 0x10000 * pick(8);
            sends = typing.control(channel, hello_control(pick(6) == 0 ? 1 : 2, caps), now);
            break;
        }
        case 2: {
            const auto* state = typing.channel(channel);
            const std::uint16_t base = state ? state->session.sequence() : 0;
            // The subtraction wraps in 16 bits: base 5 less 10 gives 65531. This yields current,
            // old and never sent sequence numbers.
            const auto acked = static_cast<std::uint16_t>(base - pick(300));
            sends = typing.cursor(channel, cursor_body(page, acked), now);
            break;
        }
        case 3:
        case 4:
        case 5: {
            // Favours the current target, since intents for another channel or page are dropped
            // and purely random ones would seldom get through. Channel and page are picked
            // separately, so mismatched pairs occur too.
            const auto target = typing.target();
            // Braced initialisers are evaluated from left to right, so the picks and the intent
            // number come in a fixed order.
            const Intent i { target && pick(4) ? target->channel : channel,
                target && pick(4) ? target->page : page, ++intent,
                pick(2) ? InputEvent { InputEvent::Key { .value = 'a' + pick(26) } }
                        : InputEvent { InputEvent::Mouse { .action = brimtal_input::event::MouseAction::Move,
                            .cell = { pick(40), pick(25) } } } };
            sends = typing.input_intent(i, now);
            break;
        }
        case 6: {
            const bool none = pick(5) == 0;
            // The page reference sometimes names another channel than the one opened, so the model
            // also meets a pair that disagrees.
            sends = typing.opened(none ? std::nullopt : std::optional<std::uint32_t>(channel),
                none ? std::nullopt
                     : std::optional<PageRef>(PageRef { pick(4) ? channel : 1 + pick(3), page }),
                now);
            break;
        }
        case 7:
            sends = typing.focused(pick(3) != 0, now);
            break;
        case 8:
            sends = pick(2) ? typing.editing(pick(3) == 0, now) : typing.tick(now);
            break;
        case 9:
            // Kept rare, because a channel that is gone has to go through a new offer before it
            // can take events again.
            if (pick(20) == 0) typing.channel_gone(channel);
            break;
        }

        for (const auto& send : sends) {
            const auto* input = std::get_if<FetcherInput>(&send);
            if (!input) continue;
            bool hello = false;
            ASSERT_TRUE(brimtal_input::event::decode::read_message(input->bytes,
                [&](const InputEvent& e) { hello = std::holds_alternative<InputEvent::Hello>(e.value); }));
            // Looked up after the call, so the events sent on acceptance already find the session
            // ready.
            const auto* state = typing.channel(input->channel);
            ASSERT_NE(state, nullptr);
            ASSERT_TRUE(hello || state->session.state() == State::Ready) << "step " << step;
            forwarded += hello ? 0 : 1;
        }
        // Checked after each step for the channels that exist, so a queue that outgrows its bound
        // is caught at the step that caused it.
        for (const auto& [number, state] : typing.channels()) {
            ASSERT_LE(state.pending.size(), MAX_PENDING);
            ASSERT_LE(state.session.log_count(), brimtal_input::session::LOG_ENTRIES);
        }
    }
    // A run made short (BRIMTAL_FUZZ_ITERATIONS) may end before any session
    // is accepted; a run of its own length always gets there.
    if (steps >= 1'000) {
        // Guards against a mix that passes without testing much: 20,000 steps must forward more
        // than 1,000 events, handshakes not counted.
        EXPECT_GT(forwarded, steps / 20) << "the mix reaches accepted sessions";
    }
}

} // namespace

} // namespace typing_exchange_test
} // namespace brimtal::typing
