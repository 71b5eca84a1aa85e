#include "interface/keys.hpp"

#include "brimtal_input/keys.hpp"
#include "brimtal_input/keys/us_layout.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace brimtal_interface::keys {

namespace {

// Decodes the character at the start of text; its length, 0 when ill-formed.
std::size_t decode(std::string_view text, char32_t& out)
{
    if (text.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
        least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    out = c;
    return length;
}

bool has_control(std::string_view text)
{
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t n = decode(text, c);
        if (n == 0) return true; // ill-formed bytes type nothing either
        if (is_control(c)) return true;
        text.remove_prefix(n);
    }
    return false;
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
    char32_t c = 0;
    const std::size_t n = decode(text, c);
    if (n == 0 || n != text.size()) return std::nullopt;
    return c;
}

std::optional<KeyParts> parts(std::uint8_t action, const LogicalKey& logical, const LogicalKey& plain,
    std::optional<std::string_view> physical, std::optional<std::string_view> text, ModifierState state)
{
    namespace input_keys = brimtal_input::keys;

    // 1. The text, unless empty or holding a control character.
    std::optional<std::string> typed;
    if (text && !text->empty() && !has_control(*text)) typed.emplace(*text);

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
        char32_t first = *c;
        if (decode(lower, first) == 0) first = *c;
        std::optional<std::string> text;
        if (pressed) text.emplace(key);
        return KeyParts { std::move(text), KeyChar { first }, std::nullopt, action, 0 };
    }
    if (const auto code = brimtal_input::keys::code(key))
        return KeyParts { std::nullopt, KeyCode { *code }, std::nullopt, action, 0 };
    return std::nullopt;
}

} // namespace brimtal_interface::keys
