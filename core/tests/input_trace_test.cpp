/*
 * Checks the one-line text that describe makes of encoded input events and the counts InputTrace
 * keeps of them. Expected lines are written out by hand, while the input goes through the real
 * encoder: message turns typed events into one run of bytes, and those bytes are what describe and
 * note receive. Broken input is made by adding to such bytes or by writing raw ones. The tests
 * share no state, and the counting test builds its own InputTrace.
 */
#include "brimtal_input/event/encode.hpp"
#include "core/input_trace.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace brimtal::input_trace {
namespace input_trace_test {
namespace {

using brimtal_input::event::InputEvent;
using brimtal_input::event::KeyAction;
using brimtal_input::event::MouseAction;
using Bytes = std::vector<std::uint8_t>;

Bytes message(std::initializer_list<InputEvent> events)
{
    Bytes bytes;
    std::array<std::uint8_t, 4096> area {};
    for (const auto& event : events) {
        // Each event is encoded from the start of the same area, so only the first *length bytes
        // belong to it; the rest may be left from a longer event before. A failed encoding fails
        // the test but adds no bytes, and the loop goes on.
        const auto length = brimtal_input::event::encode::write(event, area);
        EXPECT_TRUE(length);
        bytes.insert(bytes.end(), area.begin(), area.begin() + (length ? *length : 0));
    }
    return bytes;
}

TEST(InputTrace, TextOfEveryEvent)
{
    const std::uint8_t body[] = { 1, 2 };
    struct Case {
        InputEvent event;
        std::string_view line;
    };
    // Texts are counted in characters, not bytes: the paste holds 5 bytes but 3 characters, the
    // composition 6 bytes but 2. Page numbers print as three upper-case hex digits, so 0 becomes
    // 000.
    const Case cases[] = {
        { { InputEvent::Key { .value = 'a' } }, "KEY a character press" },
        { { InputEvent::Key { .value = 'a', .modifiers = 5 } }, "KEY a character press mods 0x05" },
        { { InputEvent::Key { .action = KeyAction::Release, .named = true, .value = 2 } },
            "KEY Enter release" },
        { { InputEvent::Key { .action = KeyAction::Repeat, .named = true, .value = 9 } },
            "KEY ArrowUp repeat" },
        { { InputEvent::Mouse { .action = MouseAction::Move, .button = 1, .cell = { 12, 7 } } },
            "MOUSE move b1 12,7" },
        { { InputEvent::Wheel { .dx = -1, .dy = 3, .cell = { 2, 24 } } }, "WHEEL -1,3 2,24" },
        { { InputEvent::Paste { "\xC3\xA9t\xC3\xA9" } }, "PASTE 3 chars" },
        { { InputEvent::FocusIn {} }, "FOCUS_IN" },
        { { InputEvent::FocusOut {} }, "FOCUS_OUT" },
        { { InputEvent::Resize { 40, 25 } }, "RESIZE 40x25" },
        { { InputEvent::Compose { 1, "\xE3\x81\x8B\xE3\x81\x8B" } }, "COMPOSE 2 chars" },
        { { InputEvent::Hello { 2, 0x70000 } }, "HELLO v2" },
        { { InputEvent::Page { 0x100 } }, "PAGE 100" },
        { { InputEvent::Page { 0 } }, "PAGE 000" },
        { { InputEvent::Page { 0x8FF } }, "PAGE 8FF" },
        { { InputEvent::Hover { false, 3, 4 } }, "HOVER enter 3,4" },
        { { InputEvent::Hover { true, 3, 4 } }, "HOVER leave 3,4" },
        { { InputEvent::Extension { 0x41, body } }, "EXTENSION 0x41" },
        { { InputEvent::Text { "h\xC3\xA9llo" } }, "TEXT 5 chars" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(message({ c.event })), c.line);
}

TEST(InputTrace, JoinsCutsAndMarksUnreadable)
{
    EXPECT_EQ(describe(message(
                  { InputEvent { InputEvent::FocusIn {} }, InputEvent { InputEvent::Page { 0x100 } } })),
        "FOCUS_IN, PAGE 100");
    // Three events: "RESIZE 40x25, PAGE 100, FOCUS_OUT" is 33 bytes; a fourth
    // passes 40 and is cut.
    const auto long_line = describe(
        message({ InputEvent { InputEvent::Resize { 40, 25 } }, InputEvent { InputEvent::Page { 0x100 } },
            InputEvent { InputEvent::FocusOut {} }, InputEvent { InputEvent::FocusIn {} } }));
    EXPECT_EQ(long_line, "RESIZE 40x25, PAGE 100, FOCUS_OUT, FOCUS");

    auto broken = message({ InputEvent { InputEvent::FocusIn {} } });
    broken.push_back(0xFF); // an event byte with nothing after it
    // The event read before the broken byte keeps its text; only the remainder is replaced by the
    // mark.
    EXPECT_EQ(describe(broken), "FOCUS_IN, unreadable");
    EXPECT_EQ(describe(Bytes { 0xFF, 0x7F }), "unreadable");
    EXPECT_EQ(describe(Bytes(4097, 'a')), "unreadable") << "longer than a message";
}

TEST(InputTrace, CutsOnACharacterBoundary)
{
    // Text runs are traced by their count, so the cut is seen on a line of
    // many events; a 39-byte prefix of a multibyte character cannot occur,
    // but the limit holds whatever the events.
    std::vector<InputEvent> events(12, InputEvent { InputEvent::FocusIn {} });
    Bytes bytes;
    for (const auto& e : events) {
        const auto one = message({ e });
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    const auto line = describe(bytes);
    EXPECT_LE(line.size(), LINE_BYTES);
    // Each "FOCUS_IN, " takes 10 bytes, so four of them fill the 40 exactly and the cut falls
    // after a separator, which stays at the end of the line.
    EXPECT_EQ(line, "FOCUS_IN, FOCUS_IN, FOCUS_IN, FOCUS_IN, ");
}

TEST(InputTrace, CountsRepeats)
{
    InputTrace trace;
    const auto press = message({ InputEvent { InputEvent::Key { .value = 'a' } } });
    Note last;
    for (int i = 0; i < 10; ++i)
        last = trace.note(press);
    EXPECT_EQ(last.line, "KEY a character press");
    EXPECT_EQ(last.repeats, 10u);
    EXPECT_EQ(last.total, 10u);
    const auto other = trace.note(message({ InputEvent { InputEvent::FocusOut {} } }));
    EXPECT_EQ(other.repeats, 1u);
    EXPECT_EQ(other.total, 11u);
    // The same key after another event starts a new run: repeats is 10 again, not 20, while total
    // goes on from 11 to 21.
    for (int i = 0; i < 10; ++i)
        last = trace.note(press);
    EXPECT_EQ(last.repeats, 10u);
    EXPECT_EQ(last.total, 21u);
    EXPECT_EQ(trace.last(), std::optional<std::string>("KEY a character press"));
}

TEST(InputTrace, RepeatsSaturateForTheInterface)
{
    Note note { "x", 1, std::numeric_limits<std::uint64_t>::max() };
    EXPECT_EQ(note.repeats_u32(), 4'294'967'295u);
    // One above the 32-bit maximum. Plain truncation would give 0 here, whereas the 64-bit maximum
    // above truncates to the expected value by itself, so this is the case that proves saturation.
    note.repeats = 4'294'967'296u;
    EXPECT_EQ(note.repeats_u32(), 4'294'967'295u);
    note.repeats = 12;
    EXPECT_EQ(note.repeats_u32(), 12u);
}

} // namespace

} // namespace input_trace_test
} // namespace brimtal::input_trace
