/*
 * Finds the character of a key position from its name: letters and digits are computed from the
 * name's last character, the other twelve positions come from a small table, and a name that fits
 * neither gives nothing.
 */
#include "brimtal_input/keys/us_layout.hpp"

#include <array>
#include <utility>

namespace brimtal_input::keys::us_layout {

std::optional<char32_t> us_base(std::string_view name)
{
    constexpr std::string_view KEY = "Key";
    constexpr std::string_view DIGIT = "Digit";
    // The exact length keeps out longer names such as "KeyAB". "KeyC" gives 'C' - 'A' + 'a', which
    // is 'c'.
    if (name.size() == KEY.size() + 1 && name.starts_with(KEY)) {
        const char c = name.back();
        if (c >= 'A' && c <= 'Z') return static_cast<char32_t>(c - 'A' + 'a');
        return std::nullopt;
    }
    if (name.size() == DIGIT.size() + 1 && name.starts_with(DIGIT)) {
        const char c = name.back();
        if (c >= '0' && c <= '9') return static_cast<char32_t>(c);
        return std::nullopt;
    }
    static constexpr std::array<std::pair<std::string_view, char32_t>, 12> PUNCTUATION { {
        { "Minus", U'-' },
        { "Equal", U'=' },
        { "Quote", U'\'' },
        { "Comma", U',' },
        { "Slash", U'/' },
        { "Space", U' ' },
        { "Period", U'.' },
        { "Backquote", U'`' },
        { "Backslash", U'\\' },
        { "Semicolon", U';' },
        { "BracketLeft", U'[' },
        { "BracketRight", U']' },
    } };
    // Whole names are compared, case included, so "minus" finds nothing.
    for (const auto& [code_name, character] : PUNCTUATION)
        if (code_name == name) return character;
    return std::nullopt;
}

} // namespace brimtal_input::keys::us_layout
