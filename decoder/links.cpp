/*
 * Turns the spans declared for a page into link candidates that match what the rendered grid
 * shows. `find` takes the spans in order, clips each to the grid of 25 rows by 40 columns, shrinks
 * it to its outermost visible cells and reads the height and background from the first of those.
 * The entries are copied without a check against the page.
 */
#include "decoder/links.hpp"

#include "brimtal_core/charset/charset.hpp"

#include <algorithm>
#include <optional>

namespace decoder::links {

namespace {

using brimtal_core::render::Cell;
using brimtal_core::render::GlyphClass;
using brimtal_core::render::HeightPart;

constexpr std::size_t LAST_ROW = brimtal_core::compose::PAGE_ROWS - 1;       // 24
constexpr std::size_t LAST_COLUMN = brimtal_core::compose::PAGE_COLUMNS - 1; // 39

// Above half of the full luminance of 255.
constexpr float LIGHT_LUMINANCE = 127.5F;

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c)
{
    return (c >= U'\u0009' && c <= U'\u000D') || c == U' ' || c == U'\u0085' || c == U'\u00A0' || c == U'\u1680'
        || (c >= U'\u2000' && c <= U'\u200A') || c == U'\u2028' || c == U'\u2029' || c == U'\u202F'
        || c == U'\u205F' || c == U'\u3000';
}

} // namespace

bool is_visible(const Cell& cell)
{
    if (cell.concealed != 0)
        return false;
    if (cell.glyph.glyph_class == GlyphClass::BLANK)
        return false;
    if (cell.glyph.glyph_class == GlyphClass::MOSAIC)
        return cell.glyph.set != 0;
    const char32_t code_point = brimtal_core::charset::to_unicode(brimtal_core::render::glyph_key_of(cell.glyph)).code_point;
    return !is_white_space(code_point);
}

bool is_light(Rgb colour)
{
    // Pure green gives 0.7152 * 255 = 182.4 and is light; pure red gives 54.2 and pure blue 18.4,
    // so neither is.
    const float luminance = 0.2126F * static_cast<float>(colour.red) + 0.7152F * static_cast<float>(colour.green)
                          + 0.0722F * static_cast<float>(colour.blue);
    return luminance > LIGHT_LUMINANCE;
}

Found find(const brimtal_core::compose::ComposedPage& page, std::span<const Rgb> palette, const Lines* lines)
{
    Found found;
    if (lines == nullptr)
        return found;

    for (const Span& span : lines->spans) {
        if (span.row > LAST_ROW || span.length == 0 || span.column > LAST_COLUMN)
            continue;
        const auto& row = page.cells[span.row];
        // The span clipped to the grid: columns first to last, inclusive.
        const std::size_t first = span.column;
        // Column 38 with length 5 would end at 42 and is cut to 39. The sum is made in
        // std::size_t, so it cannot wrap at 255, and length 0 was ruled out above, so last is
        // never before first.
        const std::size_t last = std::min<std::size_t>(first + span.length - 1, LAST_COLUMN);

        std::optional<std::size_t> first_visible;
        for (std::size_t c = first; c <= last && !first_visible; ++c) {
            if (is_visible(row[c]))
                first_visible = c;
        }
        if (!first_visible)
            continue;
        std::size_t last_visible = last;
        // Needs no lower bound: `first_visible` is a visible cell at or before `last`, so the walk
        // back stops there at the latest.
        while (!is_visible(row[last_visible]))
            --last_visible;

        const Cell& cell = row[*first_visible];
        const bool light = cell.background < palette.size() && is_light(palette[cell.background]);
        found.candidates.push_back({
            .target = span.target,
            .double_height = cell.height_part == HeightPart::UPPER,
            .light_background = light,
            .row = span.row,
            .column = static_cast<std::uint8_t>(*first_visible),
            .width = static_cast<std::uint8_t>(last_visible - *first_visible + 1),
        });
    }
    found.entries = lines->entries;
    return found;
}

} // namespace decoder::links
