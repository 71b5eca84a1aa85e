// Unicode Normalization Form C of typed text, into a caller's fixed area:
// what the core sends a page is the precomposed form, whatever the
// keyboard or input method produced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brimtal::typing::nfc {

// The longest text normalised: one input message.
inline constexpr std::size_t MAX_TEXT_BYTES = 4096;

// Room for the decomposed code points of a text of MAX_TEXT_BYTES (each
// byte gives at most one code point before composition; decomposition may
// add a few more, which this margin holds for any text that could fit a
// message after composing again).
inline constexpr std::size_t MAX_CODE_POINTS = 2 * MAX_TEXT_BYTES;

// The working area of the normaliser; reused from call to call, so that
// normalising allocates nothing.
struct Area {
    std::array<std::int32_t, MAX_CODE_POINTS> code_points {};
};

// The NFC form of a well-formed UTF-8 text. Gives the text itself when it
// is ASCII or already in NFC; else a view into `area`, valid until its
// next use. Nothing when the text is not UTF-8 or its decomposition does
// not fit the area.
[[nodiscard]] std::optional<std::string_view> normalize(std::string_view text, Area& area);

} // namespace brimtal::typing::nfc
