#include "brimtal_formats/log.hpp"

#include "brimtal_base/try.hpp"
#include "brimtal_base/utf8.hpp"

#include <array>

namespace brimtal_formats::log {

namespace utf8 = brimtal_base::utf8;

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Characters a log line may not hold: they would control the console's
// layout or reorder the text around them.
constexpr std::array<Range, 6> FORBIDDEN { {
    { 0x0000, 0x001F }, // C0 controls
    { 0x007F, 0x009F }, // DEL and C1 controls
    { 0x061C, 0x061C }, // Arabic letter mark
    { 0x200E, 0x200F }, // left-to-right and right-to-left marks
    { 0x202A, 0x202E }, // embeddings, pop, overrides
    { 0x2066, 0x2069 }, // isolates
} };

} // namespace

bool is_forbidden(char32_t code_point)
{
    for (const Range& range : FORBIDDEN) {
        if (code_point >= range.first && code_point <= range.last)
            return true;
    }
    return false;
}

std::string_view describe(Refusal refusal) { return page::issues::describe(issue_kind(refusal)); }

std::expected<std::string_view, Refusal> check(std::string_view bytes)
{
    if (bytes.empty())
        return std::unexpected(Refusal::Empty);
    if (bytes.size() > MAX_TEXT_BYTES)
        return std::unexpected(Refusal::TooLong);
    if (!utf8::is_valid(bytes))
        return std::unexpected(Refusal::NotUtf8);
    for (std::string_view rest = bytes; !rest.empty();) {
        utf8::Character character = *utf8::decode_first(rest);
        if (is_forbidden(character.code_point))
            return std::unexpected(Refusal::ForbiddenCharacter);
        rest.remove_prefix(character.length_bytes);
    }
    return bytes;
}

std::expected<Line, Refusal> read(std::string_view text)
{
    if (text.size() < 2 || text[1] != ',')
        return std::unexpected(Refusal::Form);
    Level level {};
    switch (text[0]) {
    case 'E': level = Level::Error; break;
    case 'W': level = Level::Warning; break;
    case 'I': level = Level::Information; break;
    default: return std::unexpected(Refusal::Form);
    }
    std::string_view checked = TRY(check(text.substr(2)));
    return Line { checked, level };
}

} // namespace brimtal_formats::log
