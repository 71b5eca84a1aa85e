/*
 * Turns a UTF-8 text and a style into positioned glyphs. lay_out checks its input, chooses the
 * primary face and scans the bytes for hard breaks, handing each stretch between them to
 * LineBuilder::line. That cuts the stretch into items of one face and one size, and shape runs
 * HarfBuzz on each item and appends a run and its glyphs to the shared Layout. A line's baseline
 * depends on all the faces used in it, so glyphs are first placed relative to the baseline and
 * moved down once the line is finished.
 */
#include "draw_cpu/shaping.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace draw_cpu::shaping {

namespace {

using interface_core::canvas::Style;

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// A line break at some byte: how many bytes it takes, 0 when there is none.
// The hard breaks: LF, VT, FF, CR (with a following LF, one break), NEL,
// LINE SEPARATOR and PARAGRAPH SEPARATOR.
std::size_t break_length(std::string_view text, std::size_t at)
{
    // Reads as 0 past the end, which matches no case below, so a sequence cut off by the end of
    // the text is no break.
    const auto byte
        = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0U; };
    switch (byte(at)) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
        return 1;
    case 0x0D:
        return byte(at + 1) == 0x0A ? 2 : 1;
    case 0xC2:
        return byte(at + 1) == 0x85 ? 2 : 0; // U+0085
    case 0xE2:
        return byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9) ? 3
                                                                                      : 0; // U+2028, U+2029
    default:
        return 0;
    }
}

// The next code point from `at`, which moves past it; ill-formed bytes give
// the replacement character.
char32_t next_code_point(std::string_view text, std::size_t end, std::size_t& at)
{
    // The casts to 32 bits hold because lay_out refuses longer texts. U8_NEXT moves on by at least
    // one byte even over ill-formed input, so a loop that calls this comes to an end.
    auto i = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(end), c);
    at = static_cast<std::size_t>(i);
    return c < 0 ? REPLACEMENT_CHARACTER : static_cast<char32_t>(c);
}

// Where the trailing white space of text[begin, end) starts.
std::size_t trailing_space_start(std::string_view text, std::size_t begin, std::size_t end)
{
    auto i = static_cast<std::int32_t>(end);
    const auto start = static_cast<std::int32_t>(begin);
    while (i > start) {
        // `before` is a trial position: `i` takes it over only once the character is known to be
        // white space. A line of nothing but white space gives `begin`.
        std::int32_t before = i;
        UChar32 c = 0;
        U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), start, before, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        i = before;
    }
    return static_cast<std::size_t>(i);
}

// Characters that go with the character before them whatever face covers
// them: combining marks, joiners and variation selectors.
bool joins_previous(char32_t c)
{
    const auto category_mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (category_mask & U_GC_M_MASK) != 0
        || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool in_ranges(std::span<const ByteRange> ranges, std::size_t at)
{
    return std::any_of(
        ranges.begin(), ranges.end(), [at](const ByteRange& r) { return r.start <= at && at < r.end; });
}

// A stretch of bytes to be shaped in one call; a null face means that no stretch is open.
struct Item {
    std::size_t start = 0;
    std::size_t end = 0;
    const fonts::Face* face = nullptr;
    float size = 0.0F;
};

struct LineBuilder {
    fonts::FontSet& fonts;
    Context& context;
    std::string_view text;
    Style style;
    std::span<const ByteRange> reduced;
    fonts::Family family;
    const fonts::Face* primary;
    Layout& out;

    // Marks and joiners stay with the current face, so that an accent is not cut off from its base
    // by a change of face. White space and control characters never ask for a fallback, so a space
    // between two words in a fallback face goes to the primary face and makes three runs.
    const fonts::Face* face_for(char32_t c, const fonts::Face* current)
    {
        if (current != nullptr && joins_previous(c)) return current;
        if (primary->covers(c)) return primary;
        if (u_isUWhiteSpace(static_cast<UChar32>(c)) || u_iscntrl(static_cast<UChar32>(c))) return primary;
        const fonts::Face* other = fonts.fallback(c, family, style.bold);
        return other != nullptr ? other : primary;
    }

    void shape(const Item& item, std::size_t trailing, float& pen, float& content)
    {
        hb_buffer_t* buffer = context.buffer;
        hb_buffer_clear_contents(buffer);
        // The whole text is passed with the item's offset, so HarfBuzz sees the neighbouring
        // characters and cluster values are byte offsets into `text`, comparable with `trailing`
        // below.
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()),
            static_cast<unsigned>(item.start), static_cast<int>(item.end - item.start));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(item.face->shaper, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
        // Font units to logical pixels: with 1000 units per em and size 16, an advance of 520
        // becomes 8.32 and is then rounded to 8.
        const float scale = item.size / item.face->units_per_em;

        out.runs.push_back(
            Run { item.face, item.size, static_cast<std::uint32_t>(out.glyphs.size()), count });
        // Glyph positions fall on whole pixels: the renderer draws glyphs at
        // whole device pixels, so fractional pens would make uneven gaps.
        for (unsigned g = 0; g < count; ++g) {
            const float advance = std::round(static_cast<float>(positions[g].x_advance) * scale);
            // HarfBuzz counts y upwards and cairo downwards, hence the minus.
            out.glyphs.push_back(cairo_glyph_t { infos[g].codepoint,
                pen + std::round(static_cast<float>(positions[g].x_offset) * scale),
                -std::round(static_cast<float>(positions[g].y_offset) * scale) });
            pen += advance;
            if (infos[g].cluster < trailing) content += advance;
        }
    }

    void line(std::size_t begin, std::size_t end)
    {
        Line line;
        line.top = out.height;
        line.first_run = static_cast<std::uint32_t>(out.runs.size());
        const std::size_t first_glyph = out.glyphs.size();
        const std::size_t trailing = trailing_space_start(text, begin, end);

        float ascent = 0.0F;
        float descent = 0.0F;
        float gap = 0.0F;
        const auto grow_metrics = [&](const fonts::Face& face, float size) {
            ascent = std::max(ascent, face.metrics.ascent * size);
            descent = std::max(descent, face.metrics.descent * size);
            gap = std::max(gap, face.metrics.gap * size);
        };

        float pen = 0.0F;
        float content = 0.0F;
        Item item;
        for (std::size_t at = begin; at < end;) {
            const std::size_t start = at;
            const char32_t c = next_code_point(text, end, at);
            const float size = in_ranges(reduced, start) ? style.size * SMALL_CAPS_SCALE : style.size;
            const fonts::Face* face = face_for(c, item.face);
            // A change of face or size closes the open item at the end of the character before
            // this one, and this one starts the next item.
            if (item.face != nullptr && (face != item.face || size != item.size)) {
                shape(item, trailing, pen, content);
                grow_metrics(*item.face, item.size);
                item = Item {};
            }
            if (item.face == nullptr) item = Item { start, start, face, size };
            item.end = at;
        }
        if (item.face != nullptr) {
            shape(item, trailing, pen, content);
            grow_metrics(*item.face, item.size);
        }
        // No item was shaped, so there are no metrics yet: the primary face at full size gives the
        // line its height.
        if (out.runs.size() == line.first_run) grow_metrics(*primary, style.size); // an empty line

        // Line metrics fall on whole pixels.
        ascent = std::round(ascent);
        descent = std::round(descent);
        gap = std::round(gap);
        line.height = ascent + descent + gap;
        // Half the gap goes above the text: ascent 12, descent 4 and gap 2 give height 18 and a
        // baseline 13 below the top.
        line.baseline = line.top + gap / 2.0F + ascent;
        line.width = content;
        line.run_count = static_cast<std::uint32_t>(out.runs.size() - line.first_run);
        for (std::size_t g = first_glyph; g < out.glyphs.size(); ++g)
            out.glyphs[g].y += line.baseline;

        out.lines.push_back(line);
        out.height += line.height;
        out.width = std::max(out.width, line.width);
    }
};

} // namespace

Context::Context()
    : buffer(hb_buffer_create())
{
}

Context::~Context()
{
    hb_buffer_destroy(buffer);
}

std::optional<Layout> lay_out(fonts::FontSet& fonts, Context& context, std::string_view text, Style style,
    std::span<const ByteRange> reduced)
{
    // HarfBuzz and ICU index texts with 32-bit signed numbers.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    // Written as a negation so that NaN, which compares false, is refused too.
    if (!(style.size > 0.0F) || !std::isfinite(style.size)) return std::nullopt;
    const fonts::Family family = style.mono ? fonts::Family::Mono : fonts::Family::Interface;
    const fonts::Face* primary = fonts.primary(family, style.bold);
    if (primary == nullptr) return std::nullopt;

    Layout layout;
    LineBuilder builder { fonts, context, text, style, reduced, family, primary, layout };
    std::size_t line_start = 0;
    // Goes one step past the last byte so that the end closes the final line: an empty text gives
    // one line, and "a\n" gives two, the second empty.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t length = at < text.size() ? break_length(text, at) : 0;
        if (at == text.size() || length > 0) {
            builder.line(line_start, at);
            if (at == text.size()) break;
            at += length;
            line_start = at;
            continue;
        }
        // Going byte by byte is enough: the bytes that start a break never occur as continuation
        // bytes of well-formed UTF-8.
        ++at;
    }
    return layout;
}

} // namespace draw_cpu::shaping
