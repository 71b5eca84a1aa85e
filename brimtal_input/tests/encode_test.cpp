/*
 * Pins the byte form of the events and checks that the writer and the reader agree.
 * canonical_events pairs sample events with their encodings; the tests write them into fixed
 * areas, compare the bytes and read them back through decode. Other tests cover areas that are too
 * small, events that break a rule, and the promise that writing and reading allocate no memory.
 * write returns the number of bytes used, which callers need to find the end of the event in a
 * larger area.
 */
#include "brimtal_input/event/encode.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/try.hpp"
#include "brimtal_input/event/decode.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <array>

namespace brimtal_input::event::encode {
namespace encode_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Kept at namespace scope because an Extension only views its body, and canonical_events returns
// events that must stay valid after it ends.
const std::array<std::uint8_t, 3> EXTENSION_BODY { 1, 2, 3 };

// One event of every kind with its exact encoding.
struct Canonical {
    InputEvent event;
    Bytes bytes;
};

std::vector<Canonical> canonical_events()
{
    using K = InputEvent::Key;
    // The numbers sit at the edges of the format. 0x10FFFF, the last code point, becomes FF FF 43,
    // and pixel 300 becomes AC 02 (0x2C + 2 * 128). INT32_MIN and INT32_MAX map to 0xFFFFFFFF and
    // 0xFFFFFFFE, which take five bytes. Modifiers are one raw byte, so 0x81 has no continuation.
    // Mouse and wheel modifiers of 0 are left out and their flag stays clear, although the reader
    // also accepts a 0 that is present.
    return {
        { { InputEvent::Text { "abc" } }, { 'a', 'b', 'c' } },
        { { InputEvent::Text { "\xC3\xA9\xE2\x82\xAC" } }, { 0xC3, 0xA9, 0xE2, 0x82, 0xAC } },
        { { K { .value = 'A' } }, { 0xFF, 0x01, 0x00, 'A' } },
        { { K { .action = KeyAction::Repeat, .named = true, .value = 7, .modifiers = 5, .text = "hi", .base = 'a' } },
            { 0xFF, 0x01, 0x3D, 0x07, 0x05, 0x02, 'h', 'i', 'a' } },
        { { K { .action = KeyAction::Release, .named = true, .value = 235 } }, { 0xFF, 0x01, 0x06, 0xEB, 0x01 } },
        { { K { .value = 0x10FFFF, .text = "" } }, { 0xFF, 0x01, 0x10, 0xFF, 0xFF, 0x43, 0x00 } },
        { { InputEvent::Mouse { .action = MouseAction::Move, .button = 2, .cell = { .column = 71, .row = 24 } } },
            { 0xFF, 0x02, 0x02, 0x02, 0x47, 0x18 } },
        { { InputEvent::Mouse { .button = 1, .cell = { 3, 4, Pixel { 300, 5 }, 0x81 } } },
            { 0xFF, 0x02, 0x0C, 0x01, 0x03, 0x04, 0xAC, 0x02, 0x05, 0x81 } },
        { { InputEvent::Wheel { .dx = -1, .dy = 1, .cell = { .column = 5, .row = 6 } } },
            { 0xFF, 0x03, 0x00, 0x01, 0x02, 0x05, 0x06 } },
        { { InputEvent::Wheel { .dx = INT32_MIN, .dy = INT32_MAX, .cell = { 0, 0, Pixel { 0, 0 }, 0 } } },
            { 0xFF, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00, 0x00 } },
        { { InputEvent::Paste { "a\tb" } }, { 0xFF, 0x04, 0x03, 'a', '\t', 'b' } },
        { { InputEvent::FocusIn {} }, { 0xFF, 0x05 } },
        { { InputEvent::FocusOut {} }, { 0xFF, 0x06 } },
        { { InputEvent::Resize { 72, 25, 0, 0 } }, { 0xFF, 0x07, 72, 25, 0, 0 } },
        { { InputEvent::Compose { 2, "ab" } }, { 0xFF, 0x08, 0x02, 0x02, 'a', 'b' } },
        { { InputEvent::Hello { 1, 0x10000, std::nullopt } }, { 0xFF, 0x09, 0x01, 0x80, 0x80, 0x04 } },
        { { InputEvent::Hello { 1, 0x80000, "" } }, { 0xFF, 0x09, 0x01, 0x80, 0x80, 0x20, 0x00 } },
        { { InputEvent::Hello { 3, 0x90000, "brimtal/0.1" } },
            { 0xFF, 0x09, 0x03, 0x80, 0x80, 0x24, 0x0B, 'b', 'r', 'i', 'm', 't', 'a', 'l', '/', '0', '.', '1' } },
        { { InputEvent::Page { 0 } }, { 0xFF, 0x0A, 0x00 } },
        { { InputEvent::Page { 0x8FF } }, { 0xFF, 0x0A, 0xFF, 0x11 } },
        { { InputEvent::Hover { false, 71, 24 } }, { 0xFF, 0x43, 0x03, 0x00, 0x47, 0x18 } },
        { { InputEvent::Hover { true, 0, 0 } }, { 0xFF, 0x43, 0x03, 0x01, 0x00, 0x00 } },
        { { InputEvent::Extension { 0x50, EXTENSION_BODY } }, { 0xFF, 0x50, 0x03, 1, 2, 3 } },
        { { InputEvent::Extension { 0x7F, {} } }, { 0xFF, 0x7F, 0x00 } },
    };
}

TEST(Encode, EveryKindWritesItsBytesAndReadsBack)
{
    for (const Canonical& c : canonical_events()) {
        // The longest encoding in the list takes 18 bytes, so room is never the issue here.
        std::array<std::uint8_t, 64> area {};
        const auto length = write(c.event, area);
        ASSERT_TRUE(length) << ::testing::PrintToString(c.bytes) << " " << ::testing::PrintToString(length.error());
        EXPECT_EQ(Bytes(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(*length)), c.bytes);
        // Only the written part may be read. The zeros after it would join a text run and be
        // refused as control characters.
        const auto back = decode::read(std::span(area).first(*length));
        ASSERT_TRUE(back && *back);
        EXPECT_EQ((*back)->event, c.event);
    }
}

TEST(Encode, AnAreaOneByteShortHasNoRoom)
{
    for (const Canonical& c : canonical_events()) {
        Bytes exact(c.bytes.size());
        // An area of exactly the encoded size is enough; the writer needs no spare room.
        EXPECT_EQ(write(c.event, exact), c.bytes.size());
        Bytes short_area(c.bytes.size() - 1);
        EXPECT_EQ(write(c.event, short_area).error(), error::no_room()) << ::testing::PrintToString(c.bytes);
    }
    // The shortest encoding above is two bytes, so the loop never tries an empty area. This line
    // does.
    EXPECT_EQ(write({ InputEvent::FocusIn {} }, std::span<std::uint8_t> {}).error(), error::no_room());
}

TEST(Encode, RefusesEventsThatBreakARule)
{
    using K = InputEvent::Key;
    // Larger than the longest body below with its header, so a refusal comes from the rule and not
    // from a lack of room.
    std::array<std::uint8_t, 5000> big {};
    // One byte over the extension limit of 4096.
    const std::array<std::uint8_t, 4097> long_body {};
    struct Case {
        InputEvent event;
        InputError error;
    };
    // Most errors are the ones the reader gives for the same fault. "does not read back" covers
    // events whose bytes would mean something else: an empty text has no bytes, and the 0xFF in
    // "a\xFF" would start an event. A Hello must keep its 0x80000 bit and its agent in step, so
    // either one without the other is refused. The body 1, 2, 3 under type 0x43 is a valid hover,
    // which is not the Extension that was given, while its first two bytes are too few for one.
    const Case cases[] = {
        { { InputEvent::Text { "a\x01" } }, InputError::control_character() },
        { { InputEvent::Text { "\xC2\x9F" } }, InputError::control_character() },
        { { InputEvent::Text { "" } }, InputError::invalid("does not read back") },
        { { InputEvent::Text { "a\xFF" } }, InputError::invalid("does not read back") },
        { { InputEvent::Text { "\xE2\x82" } }, error::ends_early() },
        { { K { .action = static_cast<KeyAction>(3), .value = 'A' } }, InputError::invalid("key action") },
        { { K { .named = true, .value = 56 } }, InputError::invalid("functional code") },
        { { K { .value = 0x85 } }, InputError::invalid("key") },
        { { K { .value = 'A', .text = "\x1B" } }, InputError::control_character() },
        { { K { .value = 'A', .text = "0123456789012345678901234567890123" } }, InputError::of(error::WireError::TooLong) },
        { { K { .value = 'A', .base = 0xD800 } }, InputError::invalid("base") },
        { { InputEvent::Mouse { .cell = { .column = 72 } } }, InputError::invalid("cell") },
        { { InputEvent::Mouse { .action = static_cast<MouseAction>(3) } }, InputError::invalid("mouse action") },
        { { InputEvent::Wheel { .cell = { .row = 25 } } }, InputError::invalid("cell") },
        { { InputEvent::Resize { 73, 25, 0, 0 } }, InputError::invalid("size") },
        { { InputEvent::Compose { 3, "ab" } }, InputError::invalid("compose cursor") },
        { { InputEvent::Hello { 1, 0x80000, std::nullopt } }, InputError::invalid("agent without its capability") },
        { { InputEvent::Hello { 1, 0, "x" } }, InputError::invalid("agent without its capability") },
        { { InputEvent::Hello { 1, 0x80000, "a\x7F" } }, InputError::invalid("agent") },
        { { InputEvent::Page { 0x900 } }, InputError::invalid("page") },
        { { InputEvent::Page { 0x0FF } }, InputError::invalid("page") },
        { { InputEvent::Hover { false, 72, 0 } }, InputError::invalid("hover") },
        { { InputEvent::Extension { 0x3F, {} } }, InputError::unknown_type(0x3F) },
        { { InputEvent::Extension { 0x80, {} } }, InputError::unknown_type(0x80) },
        { { InputEvent::Extension { 0x50, long_body } }, InputError::length() },
        // HOVER's type cannot carry an arbitrary body.
        { { InputEvent::Extension { 0x43, EXTENSION_BODY } }, InputError::invalid("does not read back") },
        { { InputEvent::Extension { 0x43, std::span(EXTENSION_BODY).first(2) } }, error::ends_early() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(write(c.event, big).error(), c.error) << ::testing::PrintToString(c.error);

    // A text longer than the area has no room.
    std::array<std::uint8_t, 2> small {};
    EXPECT_EQ(write({ InputEvent::Text { "abc" } }, small).error(), error::no_room());
}

TEST(Encode, WritingAndReadingAllocateNothing)
{
    // Built before the count is taken, since its vectors allocate. From there to the second count,
    // only fixed arrays and counters are used.
    const auto events = canonical_events();
    std::array<std::uint8_t, 4096> message {};
    const auto before = brimtal_base::testing::allocation_count();
    std::size_t length = 0;
    for (const Canonical& c : events) {
        // Each write gets the rest of the area, so the events end up back to back as one message.
        const auto n = write(c.event, std::span(message).subspan(length));
        ASSERT_TRUE(n);
        length += *n;
        // A text run next to a text run would read as one: keep them apart.
        length += MUST(write({ InputEvent::FocusIn {} }, std::span(message).subspan(length)));
    }
    std::size_t seen = 0;
    const auto r = decode::read_message(std::span(message).first(length), [&](const InputEvent&) { ++seen; });
    // Compared before the result is checked, directly after the read, so the count covers just the
    // writing and reading.
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    ASSERT_TRUE(r);
    // Every event is followed by one FocusIn, hence twice the number. Without the separators the
    // two text events at the head of the list would merge into one item.
    EXPECT_EQ(seen, 2 * events.size());
}

} // namespace

} // namespace encode_test
} // namespace brimtal_input::event::encode
