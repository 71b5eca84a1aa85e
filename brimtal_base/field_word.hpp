// A constant text naming a broken field or fault ("page number", "payload
// ends early"): the word an error carries without allocating. Only string
// literals can make one.
#pragma once

#include <string_view>

namespace brimtal_base {

class FieldWord {
public:
    consteval FieldWord(const char* text)
        : m_text(text)
    {
    }
    [[nodiscard]] constexpr const char* text() const { return m_text; }
    friend constexpr bool operator==(FieldWord a, FieldWord b) { return std::string_view(a.m_text) == b.m_text; }

private:
    const char* m_text;
};

} // namespace brimtal_base
