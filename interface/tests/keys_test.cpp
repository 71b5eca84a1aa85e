/*
 * Checks how key events become key parts: text, key, base character, action and modifier bits.
 * Window events go through parts() and are compared with a table of rows, while phone keys arrive
 * as a pressed flag and a name and go through phone_parts(). The SDL tests cover the step before,
 * where scancodes, keycodes and modifier masks become the physical names, logical keys and
 * modifier state that parts() takes. The last test walks SDL's scancodes and looks their names up
 * in brimtal_input. The tests share constants and small helpers but no changing state, so their
 * order is free.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_input/keys.hpp"
#include "brimtal_input/keys/us_layout.hpp"
#include "interface/keys.hpp"
#include "interface/sdl_keys.hpp"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal_interface::keys {
namespace keys_test {
namespace {

using Kind = LogicalKey::Kind;

// A row holds the arguments of parts() except the action, which the loop sets to PRESS, and the
// result. The label is printed on a mismatch and is what finds the failing row.
struct Case {
    std::string_view label;
    LogicalKey logical;
    // The expected key follows this field and not the logical one: with Option and Shift on Digit2
    // the logical key is x, the plain key is 2, and the result is KeyChar 2.
    LogicalKey plain;
    // The position on the keyboard. A base character is expected only where the position has a US
    // character that differs from the key: q on KeyA gives base a, while a on KeyA gives none.
    std::optional<std::string_view> physical;
    std::optional<std::string_view> text;
    ModifierState state;
    // Empty means that parts() refuses the event, as for a logical key of two characters. A key
    // with an unknown name is not refused: it gets key code 128.
    std::optional<KeyParts> expected;
};

constexpr ModifierState NONE {};
constexpr ModifierState SHIFT_HELD { .shift = true };
constexpr ModifierState CONTROL_HELD { .control = true };
constexpr ModifierState OPTION_HELD { .option = true };
// With both held and printable text, the table expects no modifier bits at all, whereas Control
// alone gives 4.
constexpr ModifierState OPTION_CONTROL { .control = true, .option = true };
constexpr ModifierState COMMAND_HELD { .command = true };

// Builds the result of a press. The modifiers are a sum of bits, 1 for Shift, 2 for Option and 4
// for Control; Command has no bit, so holding it leaves 0.
KeyParts expect(
    std::optional<std::string> text, Key key, std::optional<char32_t> base, std::uint8_t modifiers)
{
    return KeyParts { std::move(text), key, base, PRESS, modifiers };
}

TEST(Keys, PartsOfWindowKeys)
{
    const auto ch = LogicalKey::character;
    const auto named = LogicalKey::named;
    // Text survives only as well-formed UTF-8 without control characters: a carriage return, DEL,
    // a C1 control, a cut sequence, a surrogate or an overlong form empties the text, but the key
    // is still reported. Option loses its bit when it changed what was typed: 2 typed as the trade
    // mark sign gives 0, but a typed as a, or as A, keeps 2. Shift keeps its bit even then, so the
    // same sign with Shift gives 1.
    const std::vector<Case> cases = {
        { "a", ch("a"), ch("a"), "KeyA", "a", NONE, expect("a", KeyChar { U'a' }, std::nullopt, 0) },
        { "Shift a", ch("A"), ch("a"), "KeyA", "A", SHIFT_HELD,
            expect("A", KeyChar { U'a' }, std::nullopt, 1) },
        { "q on A's place", ch("q"), ch("q"), "KeyA", "q", NONE, expect("q", KeyChar { U'q' }, U'a', 0) },
        { "Control a", ch("a"), ch("a"), "KeyA", "\x01", CONTROL_HELD,
            expect(std::nullopt, KeyChar { U'a' }, std::nullopt, 4) },
        { "Option 2 types TM", ch("\u2122"), ch("2"), "Digit2", "\u2122", OPTION_HELD,
            expect("\u2122", KeyChar { U'2' }, std::nullopt, 0) },
        { "Option a", ch("a"), ch("a"), "KeyA", "a", OPTION_HELD,
            expect("a", KeyChar { U'a' }, std::nullopt, 2) },
        { "Option A", ch("A"), ch("a"), "KeyA", "A", OPTION_HELD,
            expect("A", KeyChar { U'a' }, std::nullopt, 2) },
        { "Option Shift TM", ch("x"), ch("2"), "Digit2", "\u2122", { .shift = true, .option = true },
            expect("\u2122", KeyChar { U'2' }, std::nullopt, 1) },
        { "Option Control q", ch("q"), ch("q"), "KeyA", "q", OPTION_CONTROL,
            expect("q", KeyChar { U'q' }, U'a', 0) },
        { "Option without text", ch("a"), ch("a"), "KeyA", std::nullopt, OPTION_HELD,
            expect(std::nullopt, KeyChar { U'a' }, std::nullopt, 2) },
        { "Command not carried", ch("t"), ch("t"), "KeyT", "t", COMMAND_HELD,
            expect("t", KeyChar { U't' }, std::nullopt, 0) },
        { "Enter", named("Enter"), named("Enter"), "Enter", "\r", NONE,
            expect(std::nullopt, KeyCode { 2 }, std::nullopt, 0) },
        { "ShiftLeft", named("Shift"), named("Shift"), "ShiftLeft", std::nullopt, SHIFT_HELD,
            expect(std::nullopt, KeyCode { 80 }, std::nullopt, 1) },
        { "ShiftRight", named("Shift"), named("Shift"), "ShiftRight", std::nullopt, SHIFT_HELD,
            expect(std::nullopt, KeyCode { 86 }, std::nullopt, 1) },
        { "Space", named("Space"), named("Space"), "Space", " ", NONE,
            expect(" ", KeyChar { U' ' }, std::nullopt, 0) },
        { "Numpad1", ch("1"), ch("1"), "Numpad1", "1", NONE, expect("1", KeyCode { 61 }, std::nullopt, 0) },
        { "unknown name", named("Soft1"), named("Soft1"), "F13", std::nullopt, NONE,
            expect(std::nullopt, KeyCode { 128 }, std::nullopt, 0) },
        { "unidentified", LogicalKey::unidentified(), LogicalKey::unidentified(), "KeyQ", std::nullopt, NONE,
            expect(std::nullopt, KeyCode { 128 }, U'q', 0) },
        { "dead key", LogicalKey::dead(), LogicalKey::dead(), "Quote", "\u00B4", NONE,
            expect("\u00B4", KeyCode { 175 }, U'\'', 0) },
        { "two-character key", ch("ab"), ch("ab"), "KeyA", "ab", NONE, std::nullopt },
        { "no physical key", ch("\u00E9"), ch("\u00E9"), std::nullopt, "\u00E9", NONE,
            expect("\u00E9", KeyChar { U'\u00E9' }, std::nullopt, 0) },
        { "arrow", named("ArrowLeft"), named("ArrowLeft"), "ArrowLeft", std::nullopt, NONE,
            expect(std::nullopt, KeyCode { 7 }, std::nullopt, 0) },
        { "DEL is a control", ch("a"), ch("a"), "KeyA", "\x7F", NONE,
            expect(std::nullopt, KeyChar { U'a' }, std::nullopt, 0) },
        { "C1 control", ch("a"), ch("a"), "KeyA", "a\u0085", NONE,
            expect(std::nullopt, KeyChar { U'a' }, std::nullopt, 0) },
        { "empty text", ch("a"), ch("a"), "KeyA", "", NONE,
            expect(std::nullopt, KeyChar { U'a' }, std::nullopt, 0) },
        { "text cut inside a character", ch("a"), ch("a"), "KeyA", "a\xC3", NONE,
            expect(std::nullopt, KeyChar { U'a' }, std::nullopt, 0) },
        { "a surrogate's bytes", ch("a"), ch("a"), "KeyA", "\xED\xA0\x80", NONE,
            expect(std::nullopt, KeyChar { U'a' }, std::nullopt, 0) },
        { "an overlong form", ch("a"), ch("a"), "KeyA", "\xC0\xAF", NONE,
            expect(std::nullopt, KeyChar { U'a' }, std::nullopt, 0) },
        { "a four-byte character", ch("\U0001F600"), ch("\U0001F600"), std::nullopt, "\U0001F600", NONE,
            expect("\U0001F600", KeyChar { U'\U0001F600' }, std::nullopt, 0) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parts(PRESS, c.logical, c.plain, c.physical, c.text, c.state), c.expected) << c.label;

    // The table holds presses only, so a release is tried here. The ASSERT must come before the
    // result is dereferenced, since parts() may return nothing.
    const auto released = parts(RELEASE, ch("a"), ch("a"), "KeyA", std::nullopt, NONE);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->action, RELEASE);
}

// phone_parts() gets no plain key, position or modifier state, so the name alone decides. A single
// character is lower-cased for the key and kept as it came for the text: A gives key a, text A and
// modifiers 0.
TEST(Keys, PhoneParts)
{
    EXPECT_EQ(phone_parts(true, "A"), (KeyParts { "A", KeyChar { U'a' }, std::nullopt, PRESS, 0 }));
    // A release names the same key as its press but carries no text.
    EXPECT_EQ(
        phone_parts(false, "A"), (KeyParts { std::nullopt, KeyChar { U'a' }, std::nullopt, RELEASE, 0 }));
    EXPECT_EQ(
        phone_parts(true, "ArrowUp"), (KeyParts { std::nullopt, KeyCode { 9 }, std::nullopt, PRESS, 0 }));
    // Lower-casing reaches beyond ASCII: U+00C9 gives the key U+00E9.
    EXPECT_EQ(
        phone_parts(true, "\u00C9"), (KeyParts { "\u00C9", KeyChar { U'\u00E9' }, std::nullopt, PRESS, 0 }));
    // An unknown name gives nothing here, while parts() turns the same Soft1 into key code 128.
    // The empty name and the tab, a control character, are refused too.
    EXPECT_EQ(phone_parts(true, "Soft1"), std::nullopt);
    EXPECT_EQ(phone_parts(true, ""), std::nullopt);
    EXPECT_EQ(phone_parts(true, "\t"), std::nullopt);
}

TEST(Keys, PartsAllocateOnlyTheTextCopy)
{
    const auto ch = LogicalKey::character;
    // Taken before the logical keys are built, so that making them is measured along with both
    // conversions. Checks on the results wait until the count has been compared.
    const std::size_t before = brimtal_base::testing::allocation_count();
    const auto p = parts(PRESS, ch("q"), ch("q"), "KeyA", "q", NONE);
    const auto named = parts(
        PRESS, LogicalKey::named("ArrowUp"), LogicalKey::named("ArrowUp"), "ArrowUp", std::nullopt, NONE);
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before, 0U); // short texts live inside the string
    EXPECT_TRUE(p && named);
}

// SDL's physical and logical keys in the standard naming.
TEST(Keys, SdlTables)
{
    using sdl_keys::physical_name;
    const std::pair<SDL_Scancode, std::optional<std::string_view>> physical[] = {
        { SDL_SCANCODE_A, "KeyA" },
        { SDL_SCANCODE_Z, "KeyZ" },
        { SDL_SCANCODE_1, "Digit1" },
        { SDL_SCANCODE_0, "Digit0" },
        { SDL_SCANCODE_KP_1, "Numpad1" },
        { SDL_SCANCODE_KP_0, "Numpad0" },
        { SDL_SCANCODE_LSHIFT, "ShiftLeft" },
        { SDL_SCANCODE_RSHIFT, "ShiftRight" },
        { SDL_SCANCODE_LCTRL, "ControlLeft" },
        { SDL_SCANCODE_RALT, "AltRight" },
        { SDL_SCANCODE_RETURN, "Enter" },
        { SDL_SCANCODE_KP_ENTER, "NumpadEnter" },
        { SDL_SCANCODE_GRAVE, "Backquote" },
        { SDL_SCANCODE_SPACE, "Space" },
        { SDL_SCANCODE_UP, "ArrowUp" },
        { SDL_SCANCODE_F12, "F12" },
        { SDL_SCANCODE_UNKNOWN, std::nullopt },
    };
    for (const auto& [scancode, name] : physical)
        EXPECT_EQ(physical_name(scancode), name) << SDL_GetScancodeName(scancode);

    // Room for the longest UTF-8 character, four bytes, as U+1F600 needs. The rows share this
    // buffer, so a key is checked before the next call can write to it.
    std::array<char, 4> text {};
    struct Logical {
        SDL_Keycode keycode;
        // Matters for keypad keys that have two meanings: keypad 1 is the character 1 with the
        // lock on and End with it off, while keypad plus stays a plus.
        bool num_lock;
        Kind kind;
        std::string_view value;
    };
    // SDL's keycode for a character is its code point, so 0xE9 and 0x20AC stand for themselves.
    // Space is printable but is still expected as a named key.
    const Logical logical[] = {
        { SDLK_a, true, Kind::Character, "a" },
        { SDLK_1, true, Kind::Character, "1" },
        { SDLK_SPACE, true, Kind::Named, "Space" },
        { SDLK_RETURN, true, Kind::Named, "Enter" },
        { SDLK_KP_ENTER, true, Kind::Named, "Enter" },
        { SDLK_ESCAPE, true, Kind::Named, "Escape" },
        { SDLK_LEFT, true, Kind::Named, "ArrowLeft" },
        { SDLK_F11, true, Kind::Named, "F11" },
        { SDLK_LSHIFT, true, Kind::Named, "Shift" },
        { SDLK_KP_1, true, Kind::Character, "1" },
        { SDLK_KP_1, false, Kind::Named, "End" },
        { SDLK_KP_PLUS, false, Kind::Character, "+" },
        { 0xE9, true, Kind::Character, "\u00E9" },
        { 0x20AC, true, Kind::Character, "\u20AC" },
        { 0x1F600, true, Kind::Character, "\U0001F600" },
        { 0xD800, true, Kind::Unidentified, "" }, // a surrogate is no character
        { 0x85, true, Kind::Unidentified, "" },   // nor is a C1 control
        { SDLK_UNKNOWN, true, Kind::Unidentified, "" },
        { SDLK_DELETE, true, Kind::Named, "Delete" },
    };
    for (const auto& l : logical) {
        const LogicalKey key = sdl_keys::logical_key(l.keycode, l.num_lock, text);
        EXPECT_EQ(key.kind, l.kind) << l.value;
        EXPECT_EQ(key.value, l.value);
    }

    // The control flag stays false although the left Control bit is in the mask. The second mask
    // shows that the GUI bits alone set none of the four flags, so command here does not come from
    // GUI by itself.
    const auto m = sdl_keys::modifiers(KMOD_LCTRL | KMOD_RALT | KMOD_LSHIFT | KMOD_LGUI);
    EXPECT_TRUE(m.command);
    EXPECT_TRUE(m.option);
    EXPECT_TRUE(m.shift);
    EXPECT_FALSE(m.control);
    const auto super_only = sdl_keys::modifiers(KMOD_GUI);
    EXPECT_FALSE(super_only.command || super_only.option || super_only.shift || super_only.control);
}

// Every physical name SDL gives has a key code or a US character, or both
// (none is misspelt).
TEST(Keys, SdlPhysicalNamesAreKnownNames)
{
    // Scancode numbers without a name are passed over, so the walk can cover the whole range below
    // SDL_NUM_SCANCODES.
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        const auto name = sdl_keys::physical_name(static_cast<SDL_Scancode>(s));
        if (!name) continue;
        const bool known_code = brimtal_input::keys::code(*name).has_value();
        const bool us = brimtal_input::keys::us_layout::us_base(*name).has_value();
        // Names accepted without a key code or a US character. A new physical name that has
        // neither must be added here, or the check below fails and prints it.
        const bool other = name->starts_with("Intl") || *name == "NumpadComma" || name->starts_with("Audio")
            || name->starts_with("Media") || *name == "Power" || *name == "Help" || *name == "Again"
            || *name == "Undo" || *name == "Cut" || *name == "Copy" || *name == "Paste" || *name == "Find";
        EXPECT_TRUE(known_code || us || other) << *name;
    }
}

} // namespace

} // namespace keys_test
} // namespace brimtal_interface::keys
