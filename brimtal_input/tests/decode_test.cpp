/*
 * Feeds literal byte strings to the event reader and checks the events, the lengths consumed and
 * the exact errors. A byte 0xFF followed by a type byte starts an event; other bytes form a text
 * run that lasts until the next 0xFF or the end. read takes one item from the front, and
 * read_message walks a whole message and hands its items to a visitor. The helpers one, event_of
 * and message wrap these calls for the tables. Decoded text and extension bodies are views, so the
 * input bytes must outlive the events compared with them.
 */
#include "brimtal_input/event/decode.hpp"

#include "support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brimtal_input::event::decode {
namespace decode_test {
namespace {

using error::ends_early;
using testing::bytes_of;
using testing::concat;
using Bytes = std::vector<std::uint8_t>;

// Reads the first item and passes a failure on as it is. Give it at least one byte: empty input is
// a success that holds no item, which RunThenEvent checks by calling read itself. The item may
// view into the argument, so keep the bytes in a variable when the item is used after the full
// expression.
std::expected<Item, InputError> one(const Bytes& bytes)
{
    auto r = read(bytes);
    if (!r)
        return std::unexpected(r.error());
    EXPECT_TRUE(r->has_value());
    return **r;
}

// Expects the input to be exactly one item: length_bytes must equal the input size, so an event
// that stops short of its bytes fails the test. After a recorded decode failure it returns a
// default event so that the remaining checks still run. Temporary bytes passed inside an EXPECT_EQ
// live until the comparison is done, which keeps the views valid.
InputEvent event_of(const Bytes& bytes)
{
    auto item = one(bytes);
    EXPECT_TRUE(item.has_value()) << ::testing::PrintToString(bytes) << " "
                                  << ::testing::PrintToString(item.error());
    if (!item)
        return {};
    EXPECT_EQ(item->length_bytes, bytes.size()) << ::testing::PrintToString(bytes);
    return item->event;
}

// Collects what read_message visits. On failure the events seen so far are dropped, so tests that
// care about them call read_message directly.
std::expected<std::vector<InputEvent>, InputError> message(const Bytes& bytes)
{
    std::vector<InputEvent> seen;
    auto r = read_message(bytes, [&](const InputEvent& e) { seen.push_back(e); });
    if (!r)
        return std::unexpected(r.error());
    return seen;
}

TEST(DecodeText, RunThenEvent)
{
    const Bytes bytes { 'a', 'b', 'c', 0xFF, 0x05 };
    const auto first = one(bytes);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->event, (InputEvent { InputEvent::Text { "abc" } }));
    EXPECT_EQ(first->length_bytes, 3u);
    // Starting at the first item's length of 3 lands on the 0xFF, the way a caller steps from item
    // to item. The temporary vector is gone after this line, which is harmless because FocusIn
    // holds no view.
    const auto second = one(Bytes(bytes.begin() + 3, bytes.end()));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->event, (InputEvent { InputEvent::FocusIn {} }));
    EXPECT_EQ(second->length_bytes, 2u);

    // The text is a view into the message, not a copy.
    const auto& text = std::get<InputEvent::Text>(first->event.value).text;
    EXPECT_EQ(static_cast<const void*>(text.data()), static_cast<const void*>(bytes.data()));

    // Empty input is not an error: the outer result succeeds and the inner optional is empty.
    const auto nothing = read(Bytes {});
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->has_value());
}

TEST(DecodeText, RunErrors)
{
    struct Case {
        Bytes bytes;
        InputError error;
    };
    // The rows fix a precedence within a run: a byte that can't occur in UTF-8, then a malformed
    // sequence, then a control character. Control characters include tab, 0x7F and the two-byte C2
    // 85, which is U+0085. A character cut off by the end or by 0xFF counts as ending early, not
    // as malformed. The zero byte needs an explicit length, since a plain literal would be taken
    // to end at it.
    const Case cases[] = {
        // A byte that is never UTF-8 is found first, even after a bad sequence.
        { bytes_of("a\xE2\x28z\xC0"), InputError::bad_byte(0xC0) },
        { bytes_of("\xC1"), InputError::bad_byte(0xC1) },
        { bytes_of("ab\xF5"), InputError::bad_byte(0xF5) },
        { bytes_of("a\xE2\x28z"), InputError::of(error::WireError::NotUtf8) },
        { bytes_of("\x80"), InputError::of(error::WireError::NotUtf8) },
        { bytes_of("\xED\xA0\x80"), InputError::of(error::WireError::NotUtf8) }, // a surrogate
        { bytes_of("\xE0\x80\x80"), InputError::of(error::WireError::NotUtf8) }, // over-long
        // A bad sequence wins over a control character before it.
        { bytes_of("\x01\xE2\x28"), InputError::of(error::WireError::NotUtf8) },
        { bytes_of("a\tb"), InputError::control_character() },
        { bytes_of("a\x7F"), InputError::control_character() },
        { bytes_of("\xC2\x85"), InputError::control_character() },
        { bytes_of(std::string_view("\0", 1)), InputError::control_character() },
        { bytes_of("\xE2\x82"), ends_early() },
        { bytes_of("\xF0\x9F\x98\xFF\x05"), ends_early() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(one(c.bytes).error(), c.error) << ::testing::PrintToString(c.bytes);
}

TEST(DecodeText, RunCutInsideACharacterGivesTheTextBefore)
{
    // E2 82 are the first two bytes of a three-byte character. read gives the whole characters
    // before the cut, "ab" with length 2, and only the next read, starting at the cut, fails.
    const Bytes bytes = bytes_of("ab\xE2\x82");
    const auto first = one(bytes);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->event, (InputEvent { InputEvent::Text { "ab" } }));
    EXPECT_EQ(first->length_bytes, 2u);
    EXPECT_EQ(one(Bytes(bytes.begin() + 2, bytes.end())).error(), ends_early());

    std::vector<InputEvent> seen;
    // read_message turns the early end into a length error, but by then the visitor has already
    // received "ab".
    EXPECT_EQ(read_message(bytes, [&](const InputEvent& e) { seen.push_back(e); }).error(), InputError::length());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], first->event);

    // A whole character before an event is no cut.
    EXPECT_EQ(event_of(bytes_of("\xE2\x82\xAC")), (InputEvent { InputEvent::Text { "\xE2\x82\xAC" } }));
}

TEST(DecodeEvent, Keys)
{
    using K = InputEvent::Key;
    // The byte after the type packs the key's layout: the low two bits are the action, 0x04 marks
    // a named key, and 0x08, 0x10 and 0x20 say that modifiers, text and base follow, in that
    // order.
    EXPECT_EQ(event_of({ 0xFF, 0x01, 0x00, 'A' }), (InputEvent { K { .value = 'A' } }));
    EXPECT_EQ(event_of({ 0xFF, 0x01, 0x06, 0x07 }),
        (InputEvent { K { .action = KeyAction::Release, .named = true, .value = 7 } }));
    // Numbers carry seven bits per byte, lowest first, with the top bit set while more follow: EB
    // 01 is 0x6B + 1 * 128 = 235, the highest named code accepted here.
    EXPECT_EQ(event_of({ 0xFF, 0x01, 0x04, 0xEB, 0x01 }), (InputEvent { K { .named = true, .value = 235 } }));
    // Every field: repeat, named ArrowLeft, modifiers 5, text "hi", base 'a'.
    EXPECT_EQ(event_of({ 0xFF, 0x01, 0x3D, 0x07, 0x05, 0x02, 'h', 'i', 'a' }),
        (InputEvent { K { .action = KeyAction::Repeat,
            .named = true,
            .value = 7,
            .modifiers = 5,
            .text = "hi",
            .base = 'a' } }));
    // A character beyond the Basic Multilingual Plane, and an empty text.
    EXPECT_EQ(event_of({ 0xFF, 0x01, 0x10, 0x80, 0xF6, 0x07, 0x00 }),
        (InputEvent { K { .value = 0x1FB00, .text = "" } }));
}

TEST(DecodeEvent, PointerAndWheel)
{
    using M = InputEvent::Mouse;
    using W = InputEvent::Wheel;
    // Modifiers present and 0 are taken as they are for the pointer.
    EXPECT_EQ(event_of({ 0xFF, 0x02, 0x08, 0x01, 0x47, 0x18, 0x00 }),
        (InputEvent { M { .button = 1, .cell = { .column = 71, .row = 24 } } }));
    // Flags 0x0E are action 2 (Move) plus 0x04 for a pixel and 0x08 for modifiers. The pixel comes
    // after the cell, with 80 01 giving x = 128, and the modifiers byte is last.
    EXPECT_EQ(event_of({ 0xFF, 0x02, 0x0E, 0x03, 0x05, 0x06, 0x80, 0x01, 0x02, 0x40 }),
        (InputEvent { M { .action = MouseAction::Move,
            .button = 3,
            .cell = { .column = 5, .row = 6, .pixel = Pixel { 128, 2 }, .modifiers = 0x40 } } }));
    // Wheel steps are signed and alternate around zero: 0, 1, 2, 3 stand for 0, -1, 1, -2. Small
    // moves in either direction thus fit in one byte.
    EXPECT_EQ(event_of({ 0xFF, 0x03, 0x00, 0x01, 0x02, 0x05, 0x06 }),
        (InputEvent { W { .dx = -1, .dy = 1, .cell = { .column = 5, .row = 6 } } }));
    EXPECT_EQ(event_of({ 0xFF, 0x03, 0x0C, 0x03, 0x00, 0x00, 0x00, 0x07, 0x08, 0x01 }),
        (InputEvent { W { .dx = -2, .cell = { .pixel = Pixel { 7, 8 }, .modifiers = 1 } } }));
}

TEST(DecodeEvent, OtherKinds)
{
    // A paste has a length prefix, so it may hold control characters that a text run refuses. The
    // literal is split because "\x01b" would read the b as another hex digit.
    EXPECT_EQ(event_of({ 0xFF, 0x04, 0x03, 'a', 0x01, 'b' }), (InputEvent { InputEvent::Paste { "a\x01" "b" } }));
    EXPECT_EQ(event_of({ 0xFF, 0x05 }), (InputEvent { InputEvent::FocusIn {} }));
    EXPECT_EQ(event_of({ 0xFF, 0x06 }), (InputEvent { InputEvent::FocusOut {} }));
    EXPECT_EQ(event_of({ 0xFF, 0x07, 72, 25, 0x00, 0x80, 0x01 }),
        (InputEvent { InputEvent::Resize { 72, 25, 0, 128 } }));
    EXPECT_EQ(event_of({ 0xFF, 0x08, 0x02, 0x02, 'a', 'b' }), (InputEvent { InputEvent::Compose { 2, "ab" } }));
    // The compose cursor counts characters, not bytes: C3 A9 is one character, so 1 is its end,
    // and the error table refuses 2 for the same text.
    EXPECT_EQ(event_of({ 0xFF, 0x08, 0x01, 0x02, 0xC3, 0xA9 }),
        (InputEvent { InputEvent::Compose { 1, "\xC3\xA9" } }));
    // 80 80 20 is 0x20 shifted left by 14, or 0x80000. That bit announces an agent text, here
    // present but empty. With 0x10000 below the bit is clear, nothing follows, and the agent is
    // nullopt, which differs from "".
    EXPECT_EQ(event_of({ 0xFF, 0x09, 0x01, 0x80, 0x80, 0x20, 0x00 }),
        (InputEvent { InputEvent::Hello { 1, 0x80000, "" } }));
    EXPECT_EQ(event_of({ 0xFF, 0x09, 0x02, 0x80, 0x80, 0x24, 0x03, 'x', '/', '1' }),
        (InputEvent { InputEvent::Hello { 2, 0x90000, "x/1" } }));
    EXPECT_EQ(event_of({ 0xFF, 0x09, 0x01, 0x80, 0x80, 0x04 }),
        (InputEvent { InputEvent::Hello { 1, 0x10000, std::nullopt } }));
    // Builds the shortest encoding by hand, as a padded number is refused. Page 0 takes one byte;
    // 0x8FF takes two, FF then 0x8FF >> 7 = 0x11. The cast keeps the low eight bits, and OR with
    // 0x80 sets the continuation bit.
    for (const std::uint16_t page : { 0x000, 0x100, 0x1FF, 0x8FF }) {
        Bytes bytes { 0xFF, 0x0A };
        if (page < 0x80)
            bytes.push_back(static_cast<std::uint8_t>(page));
        else
            bytes.insert(bytes.end(), { static_cast<std::uint8_t>(page | 0x80), static_cast<std::uint8_t>(page >> 7) });
        EXPECT_EQ(event_of(bytes), (InputEvent { InputEvent::Page { page } })) << page;
    }
    EXPECT_EQ(event_of({ 0xFF, 0x43, 0x03, 0x00, 0x47, 0x18 }), (InputEvent { InputEvent::Hover { false, 71, 24 } }));
    EXPECT_EQ(event_of({ 0xFF, 0x43, 0x03, 0x01, 0x00, 0x00 }), (InputEvent { InputEvent::Hover { true, 0, 0 } }));
}

TEST(DecodeEvent, ExtensionsAreViewsOfTheirBodies)
{
    // 80 20 encodes 0x20 * 128 = 4096, the longest body allowed. The header takes four bytes, so
    // the body view must start at offset 4.
    Bytes bytes { 0xFF, 0x50, 0x80, 0x20 }; // 4,096
    bytes.resize(bytes.size() + 4096, 0xAB);
    const auto item = one(bytes);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->length_bytes, bytes.size());
    const auto& ext = std::get<InputEvent::Extension>(item->event.value);
    EXPECT_EQ(ext.kind, 0x50);
    EXPECT_EQ(ext.body.size(), 4096u);
    EXPECT_EQ(ext.body.data(), bytes.data() + 4);

    // The body is complete here, so the error comes from the limit and not from missing bytes.
    Bytes longer { 0xFF, 0x50, 0x81, 0x20 }; // 4,097
    longer.resize(longer.size() + 4097, 0xAB);
    EXPECT_EQ(one(longer).error(), InputError::length());

    EXPECT_EQ(event_of({ 0xFF, 0x7F, 0x00 }), (InputEvent { InputEvent::Extension { 0x7F, {} } }));
    // A 0xFF inside a body is plain data and doesn't start a new event, because the length decides
    // where the body ends.
    EXPECT_EQ(event_of({ 0xFF, 0x40, 0x01, 0xFF }),
        (InputEvent { InputEvent::Extension { 0x40, std::span<const std::uint8_t>(Bytes { 0xFF }) } }));
}

TEST(DecodeEvent, EachRuleGivesItsError)
{
    struct Case {
        Bytes bytes;
        InputError error;
    };
    // Many rows stop right after the offending byte, which shows when a check runs: mouse flags
    // 0x03 fail on the action before a button is needed, and a key text length of 0x21 (33) is too
    // long before its text is missed. Columns go up to 71 and rows up to 24, so 0x48 and 0x19 are
    // the first refused. A hover body with fewer than three bytes ends early, while one with a
    // fourth byte is an invalid hover.
    const Case cases[] = {
        { { 0xFF }, ends_early() },
        // KEY
        { { 0xFF, 0x01 }, ends_early() },
        { { 0xFF, 0x01, 0x00 }, ends_early() },
        { { 0xFF, 0x01, 0x03, 'A' }, InputError::invalid("key action") },
        { { 0xFF, 0x01, 0x40, 'A' }, InputError::reserved_bits() },
        { { 0xFF, 0x01, 0x80, 'A' }, InputError::reserved_bits() },
        { { 0xFF, 0x01, 0x00, 0x85, 0x01 }, InputError::invalid("key") },       // U+0085
        { { 0xFF, 0x01, 0x00, 0x1F }, InputError::invalid("key") },
        { { 0xFF, 0x01, 0x00, 0x7F }, InputError::invalid("key") },
        { { 0xFF, 0x01, 0x00, 0x80, 0xB0, 0x03 }, InputError::invalid("key") }, // U+D800
        { { 0xFF, 0x01, 0x00, 0x80, 0x80, 0x44 }, InputError::invalid("key") }, // 0x110000
        { { 0xFF, 0x01, 0x00, 0x80, 0x00 }, InputError::of(error::WireError::BadNumber) },
        { { 0xFF, 0x01, 0x04, 56 }, InputError::invalid("functional code") },
        { { 0xFF, 0x01, 0x04, 0x00 }, InputError::invalid("functional code") },
        { { 0xFF, 0x01, 0x04, 0xEC, 0x01 }, InputError::invalid("functional code") }, // 236
        { { 0xFF, 0x01, 0x08, 'A', 0x00 }, InputError::invalid("mods present and empty") },
        { { 0xFF, 0x01, 0x08, 'A' }, ends_early() },
        { { 0xFF, 0x01, 0x10, 'A', 0x02, 'a', 0x0A }, InputError::control_character() },
        { { 0xFF, 0x01, 0x10, 'A', 0x21 }, InputError::of(error::WireError::TooLong) },
        { { 0xFF, 0x01, 0x10, 'A', 0x02, 'a' }, ends_early() },
        { { 0xFF, 0x01, 0x10, 'A', 0x01, 0xE2 }, InputError::of(error::WireError::NotUtf8) },
        { { 0xFF, 0x01, 0x20, 'A', 0x1F }, InputError::invalid("base") },
        { { 0xFF, 0x01, 0x20, 'A', 0x80, 0x01 }, InputError::invalid("base") },
        { { 0xFF, 0x01, 0x20, 'A' }, ends_early() },
        // MOUSE
        { { 0xFF, 0x02 }, ends_early() },
        { { 0xFF, 0x02, 0x10 }, InputError::reserved_bits() },
        { { 0xFF, 0x02, 0x03 }, InputError::invalid("mouse action") },
        { { 0xFF, 0x02, 0x00 }, ends_early() },
        { { 0xFF, 0x02, 0x00, 0x01, 0x48, 0x00 }, InputError::invalid("cell") },
        { { 0xFF, 0x02, 0x00, 0x01, 0x00, 0x19 }, InputError::invalid("cell") },
        { { 0xFF, 0x02, 0x00, 0x01, 0x00 }, ends_early() },
        { { 0xFF, 0x02, 0x04, 0x01, 0x00, 0x00, 0x05 }, ends_early() },
        { { 0xFF, 0x02, 0x08, 0x01, 0x00, 0x00 }, ends_early() },
        // WHEEL
        { { 0xFF, 0x03 }, ends_early() },
        { { 0xFF, 0x03, 0x01 }, InputError::reserved_bits() },
        { { 0xFF, 0x03, 0x02 }, InputError::reserved_bits() },
        { { 0xFF, 0x03, 0x10 }, InputError::reserved_bits() },
        { { 0xFF, 0x03, 0x00, 0x01, 0x01, 0x48, 0x00 }, InputError::invalid("cell") },
        { { 0xFF, 0x03, 0x00, 0x01 }, ends_early() },
        // PASTE
        { { 0xFF, 0x04 }, ends_early() },
        { { 0xFF, 0x04, 0xA1, 0x1F }, InputError::of(error::WireError::TooLong) }, // 4,001
        // RESIZE
        { { 0xFF, 0x07, 73, 25, 0, 0 }, InputError::invalid("size") },
        { { 0xFF, 0x07, 0, 25, 0, 0 }, InputError::invalid("size") },
        { { 0xFF, 0x07, 40, 26, 0, 0 }, InputError::invalid("size") },
        { { 0xFF, 0x07, 40, 0, 0, 0 }, InputError::invalid("size") },
        { { 0xFF, 0x07, 40, 25, 0 }, ends_early() },
        // COMPOSE
        { { 0xFF, 0x08, 0x03, 0x02, 'a', 'b' }, InputError::invalid("compose cursor") },
        { { 0xFF, 0x08, 0x02, 0x02, 0xC3, 0xA9 }, InputError::invalid("compose cursor") },
        { { 0xFF, 0x08, 0x00, 0x01, 0x1B }, InputError::control_character() },
        // HELLO
        { { 0xFF, 0x09, 0x01, 0x80, 0x80, 0x20, 0x01, 0x7F }, InputError::invalid("agent") },
        { { 0xFF, 0x09, 0x01, 0x80, 0x80, 0x20, 0x02, 0xC3, 0xA9 }, InputError::invalid("agent") },
        { { 0xFF, 0x09, 0x01, 0x80, 0x80, 0x20 }, ends_early() },
        { { 0xFF, 0x09, 0x01, 0x80, 0x80, 0x20, 0x41 }, InputError::of(error::WireError::TooLong) },
        // PAGE
        { { 0xFF, 0x0A, 0xFF, 0x01 }, InputError::invalid("page") },       // 0x0FF
        { { 0xFF, 0x0A, 0x80, 0x12 }, InputError::invalid("page") },       // 0x900
        { { 0xFF, 0x0A, 0x80, 0x80, 0x04 }, InputError::invalid("page") }, // 0x10000
        // HOVER and extensions
        { { 0xFF, 0x43, 0x04, 0x00, 0x47, 0x18, 0x00 }, InputError::invalid("hover") },
        { { 0xFF, 0x43, 0x03, 0x00, 0x48, 0x00 }, InputError::invalid("hover") },
        { { 0xFF, 0x43, 0x03, 0x00, 0x00, 0x19 }, InputError::invalid("hover") },
        { { 0xFF, 0x43, 0x03, 0x02, 0x00, 0x00 }, InputError::invalid("hover flags") },
        { { 0xFF, 0x43, 0x00 }, ends_early() },
        { { 0xFF, 0x43, 0x02, 0x00, 0x47 }, ends_early() },
        { { 0xFF, 0x43, 0x02, 0x00, 0x80 }, ends_early() },
        { { 0xFF, 0x43, 0x03, 0x00, 0x47 }, ends_early() },
        { { 0xFF, 0x50, 0x03, 0x01, 0x02 }, ends_early() },
        { { 0xFF, 0x50 }, ends_early() },
        // Unknown types
        { { 0xFF, 0x00 }, InputError::unknown_type(0x00) },
        { { 0xFF, 0x0B }, InputError::unknown_type(0x0B) },
        { { 0xFF, 0x3F, 0x00 }, InputError::unknown_type(0x3F) },
        { { 0xFF, 0x80, 0x00 }, InputError::unknown_type(0x80) },
        { { 0xFF, 0xFF }, InputError::unknown_type(0xFF) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(one(c.bytes).error(), c.error) << ::testing::PrintToString(c.bytes);
}

TEST(DecodeEvent, BytesAfterTheEventAreNotLookedAt)
{
    // PAGE 0 takes three bytes. The FF 00 behind it is an unknown type, yet it can't fail this
    // read.
    const auto item = one({ 0xFF, 0x0A, 0x00, 0xFF, 0x00 });
    ASSERT_TRUE(item);
    EXPECT_EQ(item->length_bytes, 3u);
}

TEST(DecodeMessage, VisitsEveryItemInOrder)
{
    // The 0x00 belongs to PAGE, so the text run after it starts at 'x' and stops at the next 0xFF.
    const Bytes bytes = concat(bytes_of("hi"), { 0xFF, 0x05, 0xFF, 0x0A, 0x00, 'x', 0xFF, 0x06 });
    const auto seen = message(bytes);
    ASSERT_TRUE(seen);
    const std::vector<InputEvent> want { { InputEvent::Text { "hi" } }, { InputEvent::FocusIn {} },
        { InputEvent::Page { 0 } }, { InputEvent::Text { "x" } }, { InputEvent::FocusOut {} } };
    EXPECT_EQ(*seen, want);
    // An empty message succeeds and visits nothing.
    EXPECT_EQ(message({}), std::vector<InputEvent> {});
}

TEST(DecodeMessage, LengthLimitsAndCutEvents)
{
    // A message may be 4096 bytes long, and a text run has no smaller limit of its own, so this
    // comes back as one item.
    const Bytes full(4096, 'a');
    const auto seen = message(full);
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->size(), 1u);

    const Bytes over(4097, 'a');
    // Stays false because the size is checked before the first visit. The bytes are valid text, so
    // a later check would have visited them.
    bool visited = false;
    EXPECT_EQ(read_message(over, [&](const InputEvent&) { visited = true; }).error(), InputError::length());
    EXPECT_FALSE(visited);

    // An event cut short by the message's end is a length fault; other errors
    // come through as they are, after the items before them were visited.
    EXPECT_EQ(message({ 0xFF, 0x01 }).error(), InputError::length());
    EXPECT_EQ(message({ 'a', 0xFF }).error(), InputError::length());
    std::vector<InputEvent> before;
    // "ab" and FocusIn are good, and the key's action 3 is not. A visitor therefore can't assume
    // that the message is valid as a whole when it is called.
    const Bytes bad = concat(bytes_of("ab"), { 0xFF, 0x05, 0xFF, 0x01, 0x03, 'A' });
    EXPECT_EQ(read_message(bad, [&](const InputEvent& e) { before.push_back(e); }).error(),
        InputError::invalid("key action"));
    EXPECT_EQ(before.size(), 2u);
}

} // namespace

} // namespace decode_test
} // namespace brimtal_input::event::decode
