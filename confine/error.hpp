// The one error of the broker link, its descriptor passing and the
// confined start: what went wrong on a socket, a pipe or in a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace confine::error {

// A constant text naming a fault ("message ends early"). Only string
// literals can make one.
class Text {
public:
    consteval Text(const char* text)
        : m_text(text)
    {
    }
    [[nodiscard]] constexpr std::string_view view() const { return m_text; }
    friend bool operator==(Text a, Text b) { return a.view() == b.view(); }

private:
    const char* m_text;
};

struct Error {
    enum class Kind : std::uint8_t {
        InvalidData,   // the peer broke the wire
        InvalidInput,  // a writer refused what it was given
        UnexpectedEnd, // the link ended inside a message
        System,        // a system call failed with `code`
        Other,         // a refusal or a misuse, in `text` or `reason`
    };

    Kind kind = Kind::Other;
    Text text = "";
    int code = 0;       // errno, for Kind::System
    std::string reason; // the launcher's own refusal text (Kind::Other only)

    [[nodiscard]] static Error make(Kind kind, Text text, int code = 0)
    {
        Error e;
        e.kind = kind;
        e.text = text;
        e.code = code;
        return e;
    }
    [[nodiscard]] static Error invalid_data(Text t) { return make(Kind::InvalidData, t); }
    [[nodiscard]] static Error invalid_input(Text t) { return make(Kind::InvalidInput, t); }
    [[nodiscard]] static Error unexpected_end() { return make(Kind::UnexpectedEnd, ""); }
    [[nodiscard]] static Error system(int code) { return make(Kind::System, "", code); }
    [[nodiscard]] static Error other(Text t) { return make(Kind::Other, t); }
    // A refusal whose words come from the peer, passed on unchanged.
    [[nodiscard]] static Error refused(std::string reason)
    {
        Error e = make(Kind::Other, "");
        e.reason = std::move(reason);
        return e;
    }

    // The text, the refusal reason, the system's wording of `code`, or
    // "unexpected end of file".
    [[nodiscard]] std::string display() const;

    friend bool operator==(const Error&, const Error&) = default;
};

} // namespace confine::error
