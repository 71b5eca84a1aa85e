#include "interface/keys.hpp"

#include "brimtal_base/utf8.hpp"
#include "brimtal_input/keys.hpp"
#include "brimtal_input/keys/us_layout.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace brimtal_interface::keys {

namespace {

// A text that types nothing: one holding a control character or bytes that
// are not UTF-8.
bool types_nothing(std::string_view text)
{
    return !brimtal_base::utf8::is_valid(text) || brimtal_base::utf8::has_control(text);
}

// The full case mapping of one character, in UTF-8 (ß in upper case is "SS").
std::string mapped(char32_t c, bool upper)
{
    icu::UnicodeString s(static_cast<UChar32>(c));
    if (upper)
        s.toUpper(icu::Locale::getRoot());
    else
        s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::optional<std::uint32_t> physical_code(std::optional<std::string_view> physical)
{
    if (!physical) return std::nullopt;
    return brimtal_input::keys::code(*physical);
}

} // namespace

std::optional<char32_t> single_character(std::string_view text)
{
    const auto character = brimtal_base::utf8::decode_first(text);
    if (!character || character->length_bytes != text.size()) return std::nullopt;
    return character->code_point;
}

std::optional<KeyParts> parts(std::uint8_t action, const LogicalKey& logical, const LogicalKey& plain,
    std::optional<std::string_view> physical, std::optional<std::string_view> text, ModifierState state)
{
    namespace input_keys = brimtal_input::keys;

    // 1. The text, unless empty or holding a control character.
    std::optional<std::string> typed;
    if (text && !text->empty() && !types_nothing(*text)) typed.emplace(*text);

    // 2. The plain character.
    std::optional<char32_t> c;
    if (plain.kind == LogicalKey::Kind::Character) c = single_character(plain.value);

    // 3. Modifiers; Command is not carried.
    std::uint8_t m = (state.shift ? SHIFT : 0) | (state.option ? OPTION : 0) | (state.control ? CONTROL : 0);

    // 4. A text typed with Option is the key's own only when it is the plain
    //    character in either case; otherwise Option made the text.
    if (typed) {
        if (state.option && state.control) {
            m &= SHIFT;
        } else if (state.option && c) {
            if (*typed != mapped(*c, false) && *typed != mapped(*c, true)) m &= SHIFT;
        }
    }

    // 5. The key.
    Key key;
    switch (logical.kind) {
    case LogicalKey::Kind::Named:
        if (logical.value == "Space") {
            key = KeyChar { U' ' };
        } else if (const auto p = physical_code(physical); p && input_keys::is_modifier(*p)) {
            key = KeyCode { *p };
        } else {
            key = KeyCode { input_keys::code(logical.value).value_or(input_keys::unidentified()) };
        }
        break;
    case LogicalKey::Kind::Character: {
        const auto p = physical_code(physical);
        if (p && physical->starts_with("Numpad")) {
            key = KeyCode { *p };
        } else if (c) {
            key = KeyChar { *c };
        } else {
            return std::nullopt;
        }
        break;
    }
    case LogicalKey::Kind::Unidentified:
        key = KeyCode { input_keys::unidentified() };
        break;
    case LogicalKey::Kind::Dead:
        key = KeyCode { input_keys::code("Dead").value_or(input_keys::unidentified()) };
        break;
    }

    // 6. The base: the US character of the key's position, unless it is the
    //    key's own character.
    std::optional<char32_t> b;
    if (physical) b = input_keys::us_layout::us_base(*physical);
    if (const auto* ch = std::get_if<KeyChar>(&key); ch && b == ch->character) b.reset();

    return KeyParts { std::move(typed), key, b, action, m };
}

std::optional<KeyParts> phone_parts(bool pressed, std::string_view key)
{
    const std::uint8_t action = pressed ? PRESS : RELEASE;
    if (const auto c = single_character(key); c && !is_control(*c)) {
        const std::string lower = mapped(*c, false);
        const auto lower_first = brimtal_base::utf8::decode_first(lower);
        const char32_t first = lower_first ? lower_first->code_point : *c;
        std::optional<std::string> text;
        if (pressed) text.emplace(key);
        return KeyParts { std::move(text), KeyChar { first }, std::nullopt, action, 0 };
    }
    if (const auto code = brimtal_input::keys::code(key))
        return KeyParts { std::nullopt, KeyCode { *code }, std::nullopt, action, 0 };
    return std::nullopt;
}

} // namespace brimtal_interface::keys
