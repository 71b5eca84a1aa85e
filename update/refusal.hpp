// A refusal that is one fixed English sentence, made only from a string
// literal, so that a refusal never allocates.
#pragma once

#include <string_view>

namespace update {

class FixedText {
public:
    consteval FixedText(const char* text)
        : m_text(text)
    {
    }
    [[nodiscard]] constexpr std::string_view text() const { return m_text; }
    friend bool operator==(FixedText a, FixedText b) { return a.text() == b.text(); }

private:
    const char* m_text;
};

} // namespace update
