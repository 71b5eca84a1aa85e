// Log lines of page files (LG): a level letter, a comma and a short text
// that a page's author leaves for the developer console.
#pragma once

#include "brimtal_base/log_level.hpp"
#include "brimtal_formats/page/issues.hpp"

#include <cstdint>
#include <expected>
#include <string_view>

namespace brimtal_formats::log {

// E, W and I.
using Level = brimtal_base::log_level::Level;

// A log text may hold at most this many bytes (the console's entry width).
inline constexpr std::size_t MAX_TEXT_BYTES = 200;

// Why a log line is refused; the values are those of the page issue it is
// recorded as.
enum class Refusal : std::uint8_t {
    Form = 0,               // not "E,", "W," or "I," first
    Empty = 1,              // nothing after the level
    TooLong = 2,            // over 200 bytes
    NotUtf8 = 3,
    ForbiddenCharacter = 4, // controls, direction marks, embeddings, overrides, isolates
};

[[nodiscard]] std::string_view describe(Refusal refusal);
[[nodiscard]] constexpr page::issues::IssueKind issue_kind(Refusal refusal)
{
    return static_cast<page::issues::IssueKind>(refusal);
}
static_assert(issue_kind(Refusal::Form) == page::issues::IssueKind::LogForm);
static_assert(issue_kind(Refusal::ForbiddenCharacter) == page::issues::IssueKind::LogForbiddenCharacter);

struct Line {
    std::string_view text; // a view into the text given to read
    Level level = Level::Information;
};

// Splits "E,text" (or W, I) into its level and checked text.
[[nodiscard]] std::expected<Line, Refusal> read(std::string_view text);

// The bytes as text when they are 1 to 200 bytes of valid UTF-8 without a
// forbidden character.
[[nodiscard]] std::expected<std::string_view, Refusal> check(std::string_view bytes);

// Code points below U+0020, U+007F to U+009F, U+061C, U+200E, U+200F,
// U+202A to U+202E and U+2066 to U+2069.
[[nodiscard]] bool is_forbidden(char32_t code_point);

} // namespace brimtal_formats::log
