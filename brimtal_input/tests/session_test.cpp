/*
 * Tests the sending side of an input session: what send() encodes, what it drops, and how it
 * numbers and logs what went out. A session is prepared with clear(), which sets the starting
 * sequence number, then set_state() and, where needed, set_granted(). Time is passed in as
 * milliseconds, so the rate limit is tested without waiting. A dropped event is a successful send
 * of length 0, unlike NotReady or an encoding error. The tests share one output area, which a
 * later send may overwrite.
 */
#include "brimtal_input/session.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_input/control.hpp"
#include "brimtal_input/event/decode.hpp"
#include "brimtal_input/event/encode.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace brimtal_input::session {
namespace session_test {
namespace {

using event::InputEvent;
using event::KeyAction;

InputEvent key(KeyAction action, std::uint32_t value, bool named = false)
{
    return InputEvent { InputEvent::Key { .action = action, .named = named, .value = value } };
}

InputEvent text(std::string_view t)
{
    return InputEvent { InputEvent::Text { t } };
}

// The pixel follows from the cell, so two moves to the same cell are equal events and the second
// can count as a repeat.
InputEvent move(std::uint32_t column, std::uint32_t row)
{
    return InputEvent { InputEvent::Mouse { .action = event::MouseAction::Move, .button = 0,
        .cell = { .column = column, .row = row, .pixel = event::Pixel { column * 12, row * 20 } } } };
}

InputEvent page(std::uint16_t p)
{
    return InputEvent { InputEvent::Page { p } };
}

Session ready(std::uint32_t granted = event::CAPABILITY_PAGE)
{
    Session s;
    s.clear(0);
    s.set_state(State::Ready);
    s.set_granted(granted);
    return s;
}

// Returns 0 for a dropped event. An encoding failure or NotReady also gives 0 but marks the test
// as failed, so neither can pass for a drop.
std::size_t sent(const SendResult& r)
{
    EXPECT_TRUE(r) << "encoding failed";
    if (!r) return 0;
    EXPECT_TRUE(std::holds_alternative<Sent>(*r)) << "not ready";
    return std::holds_alternative<Sent>(*r) ? std::get<Sent>(*r).length_bytes : 0;
}

std::array<std::uint8_t, 4096> area;

TEST(Session, OnlyReadySessionsSend)
{
    for (State state : { State::Idle, State::Offered, State::Refused }) {
        Session s;
        s.clear(7);
        s.set_state(state);
        const auto r = s.send(key(KeyAction::Press, 'a'), 0, area);
        ASSERT_TRUE(r);
        EXPECT_TRUE(std::holds_alternative<NotReady>(*r));
        // Still the number given to clear(): a send that is not ready uses up no sequence number.
        EXPECT_EQ(s.sequence(), 7);
        EXPECT_EQ(s.log_count(), 0u);
    }
}

TEST(Session, RateLimitOf120UnitsASecond)
{
    Session s = ready();
    // Fills the limit exactly: 120 presses, one a millisecond from 0 to 119 ms.
    for (std::uint32_t i = 0; i < 120; ++i) ASSERT_GT(sent(s.send(key(KeyAction::Press, 'a' + i % 26), i, area)), 0u) << i;
    EXPECT_EQ(sent(s.send(key(KeyAction::Press, 'z'), 500, area)), 0u) << "the 121st within the second";
    // The release of a key whose press this session sent is still sent.
    EXPECT_GT(sent(s.send(key(KeyAction::Release, 'a'), 500, area)), 0u);
    // A second release of the same key (no press outstanding) is an ordinary unit: dropped.
    EXPECT_EQ(sent(s.send(key(KeyAction::Release, 'a'), 500, area)), 0u);
    // So is the release of a key never pressed through this session.
    EXPECT_EQ(sent(s.send(key(KeyAction::Release, 'q', false), 500, area)), 0u);
    // The exempt release took the oldest slot (time 0); the next oldest is
    // the press at 1 ms, so a unit comes free at 1,001 ms.
    EXPECT_EQ(sent(s.send(key(KeyAction::Press, 'z'), 1000, area)), 0u);
    EXPECT_GT(sent(s.send(key(KeyAction::Press, 'z'), 1001, area)), 0u);
}

TEST(Session, ReleasesCannotFloodThroughTheLimit)
{
    Session s = ready();
    std::size_t through = 0;
    // No key was pressed before, so these releases count as ordinary units. They all fall at 10
    // ms, so 120 of the 1,000 go through.
    for (std::uint32_t i = 0; i < 1000; ++i) through += sent(s.send(key(KeyAction::Release, 1 + i % 50, true), 10, area)) > 0;
    EXPECT_EQ(through, 120u);
}

TEST(Session, TextIsCutToTheUnitsLeft)
{
    Session s = ready();
    for (std::uint32_t i = 0; i < 117; ++i) ASSERT_GT(sent(s.send(key(KeyAction::Press, 'a'), 0, area)), 0u);
    const std::uint16_t before = s.sequence();
    const std::size_t n = sent(s.send(text("h\xC3\xA9llo"), 1, area));
    ASSERT_GT(n, 0u);
    // Units and sequence numbers go by character: h, é and l take the 3 units left, although they
    // are 4 bytes and travel as a single text event.
    EXPECT_EQ(s.sequence(), before + 3);
    std::vector<std::string> texts;
    ASSERT_TRUE(event::decode::read_message(std::span(area).first(n), [&](const InputEvent& e) {
        texts.emplace_back(std::get<InputEvent::Text>(e.value).text);
    }));
    EXPECT_EQ(texts, std::vector<std::string> { "h\xC3\xA9l" });
    EXPECT_EQ(sent(s.send(text("x"), 2, area)), 0u);
    // At 2,000 ms the earlier units have expired, so it is the empty text itself that sends
    // nothing.
    EXPECT_EQ(sent(s.send(text(""), 2000, area)), 0u);
}

TEST(Session, RepeatedMovesAreDroppedUntilAPage)
{
    Session s = ready();
    EXPECT_GT(sent(s.send(move(3, 4), 0, area)), 0u);
    EXPECT_EQ(sent(s.send(move(3, 4), 1, area)), 0u);
    EXPECT_GT(sent(s.send(move(3, 5), 2, area)), 0u);
    EXPECT_GT(sent(s.send(page(0x100), 3, area)), 0u);
    // The same cell as the last move, but the page in between makes it go out again.
    EXPECT_GT(sent(s.send(move(3, 5), 4, area)), 0u);
    // Moves take no units: 1,000 distinct moves in one millisecond all go.
    for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_GT(sent(s.send(move(i % 40, i / 40 % 25), 5, area)), 0u);
}

TEST(Session, PageNeedsItsCapabilityAndHelloIsNeverSent)
{
    Session s = ready(0);
    EXPECT_EQ(sent(s.send(page(0x100), 0, area)), 0u);
    const InputEvent hello { InputEvent::Hello { .version = 2, .capabilities = event::CAPABILITY_PAGE } };
    EXPECT_EQ(sent(s.send(hello, 0, area)), 0u);
    EXPECT_EQ(s.log_count(), 0u);
}

TEST(Session, SequenceWrapsAndTheLogKeepsTheNewest256)
{
    Session s;
    s.clear(65530);
    s.set_state(State::Ready);
    for (std::uint32_t i = 0; i < 300; ++i) ASSERT_GT(sent(s.send(move(i % 40, i / 40), i * 10, area)), 0u);
    EXPECT_EQ(s.sequence(), static_cast<std::uint16_t>(65530 + 300));
    ASSERT_EQ(s.log_count(), LOG_ENTRIES);
    // Of 300 sends the log keeps 256, so the first 44 are gone. The oldest entry left is send
    // number 44, counted from 0, made at 440 ms.
    EXPECT_EQ(s.log_entry(0).time_ms, 44 * 10u);
    EXPECT_EQ(s.log_entry(LOG_ENTRIES - 1).sequence, s.sequence());
}

TEST(Session, AcknowledgementRemovesEntriesNotNewer)
{
    Session s;
    s.clear(65534);
    s.set_state(State::Ready);
    for (std::uint32_t i = 0; i < 5; ++i) ASSERT_GT(sent(s.send(move(i, 1), 100 + i, area)), 0u);
    // Sequences 65535, 0, 1, 2, 3 at times 100..104.
    EXPECT_EQ(s.acknowledge(0), 101u);
    // Entries 65535 and 0 are gone, since across the wrap 65535 counts as older than 0. The time
    // returned is that of the newest entry removed; when there is nothing to remove, no time comes
    // back.
    EXPECT_EQ(s.log_count(), 3u);
    EXPECT_EQ(s.acknowledge(0), std::nullopt);
    EXPECT_EQ(s.acknowledge(3), 104u);
    EXPECT_EQ(s.log_count(), 0u);
}

TEST(Session, HandshakeAsTheTypingModelDrivesIt)
{
    // The typing model offers with HELLO itself and sets state 1.
    Session s;
    s.clear(0);
    const std::uint32_t offered = 0x70000;
    s.set_offered(offered);
    s.set_state(State::Offered);
    EXPECT_TRUE(std::holds_alternative<NotReady>(*s.send(page(0x100), 0, area)));

    // A hello control within the offer makes it ready; then RESIZE 40 x 25.
    const std::vector<std::uint8_t> control { 0xFF, 0x01, 0x02, 0x80, 0x80, 0x04 };
    const auto record = control::read_body(control);
    ASSERT_TRUE(record);
    const auto& caps = std::get<control::Control::Capabilities>(record->value);
    ASSERT_EQ(caps.version, 2u);
    // 0x10000 is one of the bits in 0x70000, so nothing beyond the offer is granted. The test
    // makes this check itself and then tells the session the result.
    ASSERT_EQ(caps.capabilities & ~offered, 0u);
    s.set_state(State::Ready);
    s.set_granted(caps.capabilities);
    const InputEvent resize { InputEvent::Resize { .columns = 40, .rows = 25 } };
    EXPECT_GT(sent(s.send(resize, 10, area)), 0u);
    // The page tried while the state was Offered took no number.
    EXPECT_EQ(s.sequence(), 1);
    EXPECT_GT(sent(s.send(page(0x100), 11, area)), 0u);
}

TEST(Session, SendingAllocatesNothing)
{
    Session s = ready();
    const auto before = brimtal_base::testing::allocation_count();
    // Runs past the rate limit within 500 ms, so dropped sends are measured as well as encoded
    // ones.
    for (std::uint32_t i = 0; i < 500; ++i) {
        (void)s.send(key(KeyAction::Press, 'a'), i, area);
        (void)s.send(text("abc"), i, area);
        (void)s.send(move(i % 40, 2), i, area);
    }
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

} // namespace

} // namespace session_test
} // namespace brimtal_input::session
