/*
 * Drives the typing model by direct calls with made-up times and checks both the sends it returns
 * and the state it keeps per channel. A channel becomes ready in steps: it reports that it takes
 * input, the model offers a HELLO, and a fitting control record accepts it. Intents then go out as
 * numbered fetcher events, and cursor records acknowledge them by sequence. The Accepted fixture
 * has done this handshake for a shown page and used sequences 1 to 4, so the first event a test
 * sends is number 5. Tests without the fixture start from an empty model.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_input/event/decode.hpp"
#include "core/typing.hpp"
#include "typing_support.hpp"

#include <gtest/gtest.h>

namespace brimtal::typing {
namespace typing_test {
namespace {

using brimtal_input::event::InputEvent;
using brimtal_input::event::KeyAction;
using brimtal_input::session::State;
using testing::cursor_body;
using testing::fetcher_lines;
using testing::hello_control;
using testing::states;
using Lines = std::vector<std::string>;

// Two different numbers, so the channel prefix in a trace line such as "7: PAGE 100" shows which
// fetcher received the event.
constexpr std::uint32_t CHANNEL = 7;
constexpr std::uint32_t OTHER = 9;

// The text is only a view, so the caller's characters have to outlive the use of the intent. The
// callers here pass string literals.
Intent key_intent(std::uint32_t channel, std::uint16_t page, std::uint32_t number, std::uint32_t value,
    std::optional<std::string_view> text = std::nullopt)
{
    return { channel, page, number, InputEvent { InputEvent::Key { .value = value, .text = text } } };
}

// A channel shown at `page`, focused, whose page accepted the offer.
struct Accepted : ::testing::Test {
    // GoogleTest builds a new fixture object for each test, so sequences, queues and rate limit
    // start afresh.
    Typing typing;

    void SetUp() override { accept(CHANNEL, 0x100); }

    // The page is opened first, so the acceptance sends the page and focus in at once. With the
    // offer at sequence 1, size, page and focus take 2, 3 and 4, which the numbers in the tests
    // rely on.
    void accept(std::uint32_t channel, std::uint16_t page, std::uint32_t caps = 0x10000)
    {
        (void)typing.opened(channel, PageRef { channel, page }, 0);
        (void)typing.input(channel, true, false, 0);
        (void)typing.control(channel, hello_control(2, caps), 0);
        // A failed ASSERT returns only from this helper, but GoogleTest skips the test body when
        // SetUp has recorded a fatal failure.
        ASSERT_TRUE(typing.page_takes_keys());
    }
    // Dereferences without a check, so the channel must exist. After channel_gone a test has to
    // ask typing.channel itself and compare with nullptr.
    const ChannelTyping& state(std::uint32_t channel = CHANNEL) { return *typing.channel(channel); }
};

TEST(Typing, HandshakeSendsHelloThenSizePageAndFocus)
{
    Typing typing;
    (void)typing.opened(CHANNEL, PageRef { CHANNEL, 0x100 }, 0);
    // The page is already known, yet only the HELLO goes out: size, page and focus wait until the
    // fetcher has accepted.
    const auto offer = typing.input(CHANNEL, true, true, 5);
    EXPECT_EQ(fetcher_lines(offer), Lines { "7: HELLO v2" });
    ASSERT_EQ(states(offer).size(), 1u);
    EXPECT_FALSE(states(offer)[0].takes_keys);
    // Mirrors the third argument of the input call above.
    EXPECT_TRUE(states(offer)[0].fetcher_flag);
    EXPECT_TRUE(typing.waiting());
    // The HELLO itself uses up sequence 1.
    EXPECT_EQ(typing.channel(CHANNEL)->session.sequence(), 1);

    const auto accepted = typing.control(CHANNEL, hello_control(2, 0x70000), 6);
    EXPECT_EQ(fetcher_lines(accepted), (Lines { "7: RESIZE 40x25", "7: PAGE 100", "7: FOCUS_IN" }));
    ASSERT_EQ(states(accepted).size(), 1u);
    EXPECT_TRUE(states(accepted)[0].takes_keys);
    // The state must be the last send, so the interface hears that keys are taken only after the
    // fetcher has its size, page and focus.
    EXPECT_EQ(accepted.back(), Send { states(accepted)[0] }) << "the interface is told after the events";
    EXPECT_FALSE(typing.waiting());
    EXPECT_TRUE(typing.page_takes_keys());
    // Sequence 1 before the offer's first event: size 2, page 3, focus in 4.
    EXPECT_EQ(typing.channel(CHANNEL)->session.sequence(), 4);
}

TEST(Typing, HelloOffersOnlyBits16To18)
{
    Typing typing;
    // No page was opened, so this also shows that an offer does not depend on the channel being
    // shown.
    const auto offer = typing.input(CHANNEL, true, false, 0);
    // A reference into the returned list, so the offer has to stay alive while the message is
    // read. std::get throws if the first send is not a fetcher input.
    const auto& bytes = std::get<FetcherInput>(offer[0]).bytes;
    std::vector<InputEvent> events;
    ASSERT_TRUE(
        brimtal_input::event::decode::read_message(bytes, [&](const InputEvent& e) { events.push_back(e); }));
    ASSERT_EQ(events.size(), 1u);
    // 0x70000 is bits 16, 17 and 18 together: 0x10000 + 0x20000 + 0x40000.
    EXPECT_EQ(std::get<InputEvent::Hello>(events[0].value).capabilities, 0x70000u);
    EXPECT_EQ(std::get<InputEvent::Hello>(events[0].value).version, 2u);
}

TEST(Typing, HelloControlsThatRefuse)
{
    struct Case {
        std::uint32_t version;
        std::uint32_t caps;
        State after;
    };
    // Versions 1 and 3 refuse, as only version 2 is offered. 0x80000 is bit 19, which was not
    // offered, so it refuses even with the right version. Version 2 is accepted with no
    // capabilities as well as with the full set.
    for (const Case c :
        { Case { 1, 0x10000, State::Refused }, Case { 2, 0x80000, State::Refused },
            Case { 3, 0, State::Refused }, Case { 2, 0, State::Ready }, Case { 2, 0x70000, State::Ready } }) {
        // A new model for each case, because a refused session would stay refused and spoil the
        // cases after it.
        Typing typing;
        (void)typing.input(CHANNEL, true, false, 0);
        (void)typing.control(CHANNEL, hello_control(c.version, c.caps), 1);
        EXPECT_EQ(typing.channel(CHANNEL)->session.state(), c.after) << c.version << " " << c.caps;
    }
}

TEST(Typing, ControlsOutsideAnOfferChangeNothing)
{
    Typing typing;
    EXPECT_TRUE(typing.control(CHANNEL, hello_control(2, 0x10000), 0).empty()) << "no typing state";
    // The control record must not create a state for a channel that never reported anything.
    EXPECT_EQ(typing.channel(CHANNEL), nullptr);

    (void)typing.input(CHANNEL, false, false, 0);
    EXPECT_TRUE(typing.control(CHANNEL, hello_control(2, 0x10000), 0).empty()) << "not taking input";
    // The report created a state, but without an offer there is nothing for the control to accept.
    EXPECT_EQ(typing.channel(CHANNEL)->session.state(), State::Idle);

    (void)typing.input(CHANNEL, true, false, 0);
    (void)typing.control(CHANNEL, hello_control(1, 0), 0);
    ASSERT_EQ(typing.channel(CHANNEL)->session.state(), State::Refused);
    // This record would be accepted during an offer; here it comes after a refusal and has to be
    // ignored.
    const auto again = typing.control(CHANNEL, hello_control(2, 0x10000), 0);
    EXPECT_TRUE(fetcher_lines(again).empty());
    EXPECT_EQ(typing.channel(CHANNEL)->session.state(), State::Refused) << "a refused session stays refused";

    // A body that does not read gives nothing.
    EXPECT_TRUE(typing.control(CHANNEL, std::vector<std::uint8_t> { 0x00, 0x01 }, 0).empty());
}

TEST(Typing, OfferTimesOutAcrossTheClockWrap)
{
    Typing typing;
    (void)typing.opened(CHANNEL, PageRef { CHANNEL, 0x100 }, 0);
    (void)typing.input(CHANNEL, true, false, 4'294'967'000u);
    // The offer was made 296 ms before the clock wraps at 4,294,967,296. At 9,703 the elapsed time
    // is 296 + 9,703 = 9,999 ms, one short of the limit of 10,000, so nothing happens.
    EXPECT_TRUE(typing.tick(9'703).empty());
    EXPECT_EQ(typing.channel(CHANNEL)->session.state(), State::Offered);
    // Now exactly 10,000 ms have passed, which already counts as timed out. Comparing the raw
    // times instead of their wrapped difference would give a wrong answer here.
    const auto refused = typing.tick(9'704);
    ASSERT_EQ(states(refused).size(), 1u);
    EXPECT_TRUE(states(refused)[0].refused);
    EXPECT_FALSE(typing.waiting());
    // A control after the refusal is ignored.
    (void)typing.control(CHANNEL, hello_control(2, 0x10000), 9'705);
    EXPECT_EQ(typing.channel(CHANNEL)->session.state(), State::Refused);
    // A new report that the channel takes input starts a new offer.
    (void)typing.input(CHANNEL, false, false, 9'706);
    // The channel first reported that it takes no input, which ends the refused session; this
    // report then begins another.
    EXPECT_EQ(fetcher_lines(typing.input(CHANNEL, true, false, 9'707)), Lines { "7: HELLO v2" });
    EXPECT_EQ(typing.channel(CHANNEL)->session.state(), State::Offered);
}

TEST_F(Accepted, CursorAcknowledgesAcrossTheSequenceWrap)
{
    // Bring the counter to 65533 with pointer moves between two cells (the
    // rate limit does not count moves), all acknowledged.
    const auto& session = state().session;
    // The counter starts at 4, so this takes 65,529 moves. The column alternates between 0 and 1
    // because a move to the same cell again is dropped and would not advance the counter.
    for (std::uint32_t i = 0; session.sequence() != 65533; ++i) {
        const Intent move { CHANNEL, 0x100, 0,
            InputEvent { InputEvent::Mouse { .action = brimtal_input::event::MouseAction::Move,
                .cell = { .column = i % 2, .row = 0 } } } };
        ASSERT_EQ(typing.input_intent(move, 50).size(), 1u);
        // Acknowledging now and then keeps the log from staying full while the counter climbs.
        if (i % 1000 == 0) (void)typing.cursor(CHANNEL, cursor_body(0x100, session.sequence()), 60);
    }
    (void)typing.cursor(CHANNEL, cursor_body(0x100, 65533), 60);
    ASSERT_EQ(session.log_count(), 0u);
    // Intents 1 to 5 are sent at 100 to 104, so each key can be told apart by its time.
    for (std::uint32_t i = 0; i < 5; ++i)
        ASSERT_EQ(
            fetcher_lines(typing.input_intent(key_intent(CHANNEL, 0x100, i + 1, 'a' + i), 100 + i)).size(),
            1u);
    // Sent: 65534, 65535, 0, 1, 2.
    EXPECT_EQ(session.sequence(), 2);
    (void)typing.cursor(CHANNEL, cursor_body(0x100, 65534), 200);
    // Only the first of the five is acknowledged. A plain numeric comparison would wrongly treat
    // 0, 1 and 2 as older than 65534 and clear them too.
    ASSERT_EQ(session.log_count(), 4u);
    const auto told = typing.cursor(CHANNEL, cursor_body(0x100, 2), 300);
    EXPECT_EQ(session.log_count(), 0u) << "65535, 0, 1 and 2 acknowledged";
    // The latency is that of the newest event acknowledged, intent 5 sent at 104, and not of the
    // oldest one still waiting.
    EXPECT_EQ(state().latency_ms, std::optional<std::uint16_t>(300 - 104));
    EXPECT_EQ(state().acked_intent, 5u);
    EXPECT_TRUE(state().pending.empty());
    ASSERT_EQ(states(told).size(), 1u);
    EXPECT_EQ(states(told)[0].acked_intent, 5u);
}

TEST_F(Accepted, OlderAcknowledgementOnlyMovesTheCursor)
{
    for (std::uint32_t i = 0; i < 3; ++i)
        (void)typing.input_intent(key_intent(CHANNEL, 0x100, i + 1, 'a'), 10);
    (void)typing.cursor(CHANNEL, cursor_body(0x100, 6), 50); // sequences 5, 6, 7 were sent
    // Sequence 6 was sent at 10 and acknowledged at 50, so 40 ms; sequence 7 stays in the log.
    ASSERT_EQ(state().latency_ms, std::optional<std::uint16_t>(40));
    const auto log_before = state().session.log_count();
    // Sequence 5 is older than the 6 already acknowledged. Latency, log and acknowledged sequence
    // must stand, while the cursor's place is still taken from the record.
    const auto told
        = typing.cursor(CHANNEL, cursor_body(0x101, 5, brimtal_input::cursor::Position { 3, 4 }, 6, 1), 90);
    EXPECT_EQ(state().latency_ms, std::optional<std::uint16_t>(40));
    EXPECT_EQ(state().session.log_count(), log_before);
    EXPECT_EQ(state().acked_sequence, 6);
    EXPECT_EQ(state().cursor_page, std::optional<std::uint16_t>(0x101));
    ASSERT_TRUE(state().cursor);
    // The stored cursor keeps the number its own record carried; the session's progress is held
    // apart in acked_sequence, which stays at 6.
    EXPECT_EQ(state().cursor->acknowledged, 5);
    ASSERT_EQ(states(told).size(), 1u);
    EXPECT_EQ(states(told)[0].cursor, std::nullopt) << "the cursor stands on another page";
    EXPECT_EQ(states(told)[0].cursor_page, std::optional<std::uint16_t>(0x101));

    // Back on the shown page, the state carries the cursor itself and no longer names a separate
    // cursor page.
    const auto here
        = typing.cursor(CHANNEL, cursor_body(0x100, 7, brimtal_input::cursor::Position { 3, 4 }, 6, 1), 91);
    EXPECT_EQ(states(here)[0].cursor, (std::optional<TextCursor> { TextCursor { 3, 4, 6, 1 } }));
    EXPECT_EQ(states(here)[0].cursor_page, std::nullopt);
}

TEST_F(Accepted, LatencyIsCappedAndBadCursorsIgnored)
{
    (void)typing.input_intent(key_intent(CHANNEL, 0x100, 1, 'a'), 1000);
    EXPECT_TRUE(
        typing.cursor(CHANNEL, std::array<std::uint8_t, 8> { 0x01, 0x00, 0, 5, 30, 0, 0, 0 }, 2000).empty())
        << "row 30 does not read";
    (void)typing.cursor(CHANNEL, cursor_body(0x100, 5), 1000 + 70'000);
    // Sent at 1,000 and acknowledged at 71,000, the key took 70,000 ms. That does not fit 16 bits,
    // so the value stops at 65535; plain truncation would give 4464.
    EXPECT_EQ(state().latency_ms, std::optional<std::uint16_t>(65535));
}

TEST_F(Accepted, PendingKeepsTheLast256)
{
    // Pointer moves to new cells are exempt from the rate limit.
    for (std::uint32_t i = 0; i < 300; ++i) {
        // Walks the 40 by 25 grid row by row, so no two moves in succession share a cell: i = 39
        // is column 39 of row 0, and i = 40 is column 0 of row 1.
        const Intent move { CHANNEL, 0x100, i + 1,
            InputEvent { InputEvent::Mouse { .action = brimtal_input::event::MouseAction::Move,
                .cell = { .column = i % 40, .row = (i / 40) % 25 } } } };
        ASSERT_EQ(fetcher_lines(typing.input_intent(move, i)).size(), 1u) << i;
    }
    // 300 intents less the 256 kept leaves 44 dropped from the front, so the oldest one left is
    // intent 45.
    ASSERT_EQ(state().pending.size(), 256u);
    EXPECT_EQ(state().pending[0].intent, 45u);
    EXPECT_EQ(state().pending[255].intent, 300u);
    // The session's log has the same bound of 256 as the pending intents.
    EXPECT_EQ(state().session.log_count(), 256u);
}

TEST_F(Accepted, EditingAndFocusGateKeys)
{
    // Editing takes the focus away from the page, so the fetcher sees a plain focus out and keys
    // are held back until it ends. Those dropped meanwhile are not sent afterwards.
    EXPECT_EQ(fetcher_lines(typing.editing(true, 1)), Lines { "7: FOCUS_OUT" });
    EXPECT_TRUE(typing.input_intent(key_intent(CHANNEL, 0x100, 1, 'a', "a"), 2).empty());
    EXPECT_EQ(fetcher_lines(typing.editing(false, 3)), Lines { "7: FOCUS_IN" });
    EXPECT_EQ(fetcher_lines(typing.input_intent(key_intent(CHANNEL, 0x100, 2, 'a', "a"), 4)),
        Lines { "7: KEY a character press" });

    // Losing the window's focus acts on the page in the same way, and repeating it sends no second
    // FOCUS_OUT.
    EXPECT_EQ(fetcher_lines(typing.focused(false, 5)), Lines { "7: FOCUS_OUT" });
    EXPECT_TRUE(typing.input_intent(key_intent(CHANNEL, 0x100, 3, 'a'), 6).empty());
    EXPECT_TRUE(typing.focused(false, 7).empty()) << "already out";
    EXPECT_EQ(fetcher_lines(typing.focused(true, 8)), Lines { "7: FOCUS_IN" });

    // A page change while editing: page event at once, focus in after.
    (void)typing.editing(true, 9);
    EXPECT_EQ(fetcher_lines(typing.opened(CHANNEL, PageRef { CHANNEL, 0x200 }, 10)), Lines { "7: PAGE 200" });
    EXPECT_EQ(fetcher_lines(typing.editing(false, 11)), Lines { "7: FOCUS_IN" });
    // An intent for a page other than the target is not forwarded.
    EXPECT_TRUE(typing.input_intent(key_intent(CHANNEL, 0x100, 4, 'a'), 12).empty());
}

TEST_F(Accepted, SwitchingTabsBetweenInteractiveChannels)
{
    (void)typing.input(OTHER, true, false, 0);
    (void)typing.control(OTHER, hello_control(2, 0x10000), 0); // not shown: size, focus out, page 0
    // The old channel is released before the new one is given its page and focus, so the two never
    // hold the focus at once.
    const auto switched = typing.opened(OTHER, PageRef { OTHER, 0x300 }, 20);
    EXPECT_EQ(
        fetcher_lines(switched), (Lines { "7: FOCUS_OUT", "7: PAGE 000", "9: PAGE 300", "9: FOCUS_IN" }));
    // One state is enough for the switch: the interface hears about the new target and gets none
    // for the old one.
    ASSERT_EQ(states(switched).size(), 1u);
    EXPECT_EQ(states(switched)[0].channel, OTHER);
    EXPECT_TRUE(states(switched)[0].takes_keys);

    // Showing a page of no channel: the old target no longer takes keys.
    const auto gone = typing.opened(std::nullopt, std::nullopt, 30);
    EXPECT_EQ(fetcher_lines(gone), (Lines { "9: FOCUS_OUT", "9: PAGE 000" }));
    // With no new target to report, the interface gets a last state for the old one, without
    // takes_keys, so that it stops sending keys there.
    EXPECT_EQ(states(gone), (std::vector<TypingState> { TypingState { .channel = OTHER, .page = 0x300 } }));
    EXPECT_TRUE(typing.opened(std::nullopt, std::nullopt, 31).empty()) << "nothing changed";
    EXPECT_FALSE(typing.page_takes_keys());
}

TEST_F(Accepted, ComposedTextReachesTheFetcherPrecomposed)
{
    // The text is an e followed by the combining acute accent U+0301, bytes CC 81. It has to
    // arrive as the single character U+00E9, bytes C3 A9.
    const auto sends = typing.input_intent(key_intent(CHANNEL, 0x100, 1, 'e', "e\xCC\x81"), 5);
    const auto text_sends = typing.input_intent(
        Intent { CHANNEL, 0x100, 2, InputEvent { InputEvent::Text { "Cafe\xCC\x81" } } }, 6);
    const auto paste_sends = typing.input_intent(
        Intent { CHANNEL, 0x100, 3, InputEvent { InputEvent::Paste { "e\xCC\x81" } } }, 7);
    // Decoded key text is a view, so the three lists stay in variables of their own until the last
    // check.
    std::vector<InputEvent> events;
    for (const auto* list : { &sends, &text_sends, &paste_sends }) {
        ASSERT_EQ(list->size(), 1u);
        ASSERT_TRUE(brimtal_input::event::decode::read_message(
            std::get<FetcherInput>(list->front()).bytes, [&](const InputEvent& e) { events.push_back(e); }));
    }
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<InputEvent::Key>(events[0].value).text, std::optional<std::string_view>("\xC3\xA9"));
    EXPECT_EQ(std::get<InputEvent::Text>(events[1].value).text, "Caf\xC3\xA9");
    EXPECT_EQ(std::get<InputEvent::Paste>(events[2].value).text, "e\xCC\x81") << "pastes pass unchanged";
}

TEST_F(Accepted, InterfaceCannotForgeCoreEvents)
{
    // Hello, page, focus and resize events belong to the core. Channel and page match the target
    // here, so the kind of event alone causes the drop.
    for (const InputEvent& event :
        { InputEvent { InputEvent::Hello { 2, 0 } }, InputEvent { InputEvent::Page { 0x100 } },
            InputEvent { InputEvent::FocusIn {} }, InputEvent { InputEvent::Resize { 40, 25 } } })
        EXPECT_TRUE(typing.input_intent(Intent { CHANNEL, 0x100, 1, event }, 5).empty());
}

TEST_F(Accepted, DroppedIntentsAllocateNothing)
{
    const Intent move { CHANNEL, 0x100, 1,
        InputEvent {
            InputEvent::Mouse { .action = brimtal_input::event::MouseAction::Move, .cell = { 3, 4 } } } };
    // The first move to the cell is sent and remembered; the repeats below are dropped because the
    // pointer has not left that cell.
    ASSERT_EQ(typing.input_intent(move, 1).size(), 1u);
    const auto before = brimtal_base::testing::allocation_count();
    for (std::uint32_t i = 0; i < 100; ++i)
        EXPECT_TRUE(typing.input_intent(move, 2 + i).empty());
    // Over the rate limit of 120 a second.
    for (std::uint32_t i = 0; i < 200; ++i)
        (void)typing.input_intent(key_intent(CHANNEL, 0x100, i, 'a'), 500);
    // Taken once the 200 keys at 500 have used up the limit, so the keys at 501 fall in the same
    // second and are dropped. From here on the counter must not move.
    const auto after_keys = brimtal_base::testing::allocation_count();
    for (std::uint32_t i = 0; i < 100; ++i)
        EXPECT_TRUE(typing.input_intent(key_intent(CHANNEL, 0x100, i, 'b', "b"), 501).empty());
    EXPECT_EQ(brimtal_base::testing::allocation_count(), after_keys);
    EXPECT_GT(after_keys, before) << "the keys under the limit were sent";
}

TEST_F(Accepted, FetcherStopsTakingInput)
{
    // The call passes true for the flag, yet the state reports it as false, since the channel no
    // longer takes input. The fetcher is sent nothing, not even a focus out.
    const auto stopped = typing.input(CHANNEL, false, true, 50);
    EXPECT_TRUE(fetcher_lines(stopped).empty());
    ASSERT_EQ(states(stopped).size(), 1u);
    EXPECT_FALSE(states(stopped)[0].takes_keys);
    EXPECT_FALSE(states(stopped)[0].fetcher_flag);
    EXPECT_EQ(state().session.state(), State::Idle);
    // The sequence goes back to 0 along with the session, so the numbers of the old session do not
    // carry over into a new offer.
    EXPECT_EQ(state().session.sequence(), 0);
    EXPECT_TRUE(typing.input_intent(key_intent(CHANNEL, 0x100, 1, 'a'), 51).empty());
    typing.channel_gone(CHANNEL);
    EXPECT_EQ(typing.channel(CHANNEL), nullptr);
    EXPECT_FALSE(typing.page_takes_keys());
}

} // namespace

} // namespace typing_test
} // namespace brimtal::typing
