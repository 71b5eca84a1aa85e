// The glyph set: the read-only data the rasteriser draws characters from. The
// dot glyphs of the Bedstead font, the G3 geometry and the spacing forms of the
// combining diacritical marks. One glyph set is built in; nothing changes at
// run time.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brimtal_core/glyphs/dot_glyph.hpp"
#include "brimtal_core/glyphs/g3.hpp"

namespace brimtal_core::glyphs {

// A glyph of a loaded font: 20 line masks of 12 bits, like the G3 geometry.
struct FontGlyph {
    std::uint32_t code_point = 0;
    std::array<std::uint16_t, g3::CELL_LINES> lines {};
};

// 56 slots chosen per character set and one general slot.
inline constexpr std::size_t FONT_SLOTS = 57;

struct GlyphSet {
    std::span<const GlyphRecord> glyphs;   // sorted by code point
    std::string_view glyphs_name;          // the font and its version
    std::string_view g3_name;
    const g3::Geometry* g3 = nullptr;      // never null in a usable set
    // Loaded fonts, each sorted by code point; an empty span is an empty slot.
    std::array<std::span<const FontGlyph>, FONT_SLOTS> fonts {};

    // The dot rows of the record whose code point is exactly `code_point`.
    [[nodiscard]] std::optional<GlyphRows> lookup(char32_t code_point) const;

    [[nodiscard]] bool has_fonts() const;
};

// The glyph set built into the decoder: Bedstead 3.261, the system's G3
// geometry, no loaded fonts.
extern const GlyphSet GLYPH_SET;

// The combining marks that have a spacing form, and that form.
struct SpacingMark {
    char32_t combining;
    char32_t spacing;
};

inline constexpr std::array<SpacingMark, 16> SPACING_MARKS {{
    {U'\u0300', U'\u0060'},  // grave
    {U'\u0301', U'\u00B4'},  // acute
    {U'\u0302', U'\u02C6'},  // circumflex
    {U'\u0303', U'\u02DC'},  // tilde
    {U'\u0304', U'\u00AF'},  // macron
    {U'\u0306', U'\u02D8'},  // breve
    {U'\u0307', U'\u02D9'},  // dot above
    {U'\u0308', U'\u00A8'},  // diaeresis
    {U'\u0309', U'\u02C0'},  // hook above
    {U'\u030A', U'\u02DA'},  // ring above
    {U'\u030B', U'\u02DD'},  // double acute
    {U'\u030C', U'\u02C7'},  // caron
    {U'\u0323', U'\u002E'},  // dot below
    {U'\u0327', U'\u00B8'},  // cedilla
    {U'\u0328', U'\u02DB'},  // ogonek
    {U'\u0332', U'\u005F'},  // low line
}};

static_assert(std::ranges::is_sorted(SPACING_MARKS, {}, &SpacingMark::combining));

// The spacing form of a combining mark, or nothing for any other code point.
[[nodiscard]] constexpr std::optional<char32_t> spacing_mark(char32_t mark)
{
    const auto* found = std::ranges::lower_bound(SPACING_MARKS, mark, {}, &SpacingMark::combining);
    if (found == SPACING_MARKS.end() || found->combining != mark)
        return std::nullopt;
    return found->spacing;
}

static_assert(spacing_mark(U'\u0308') == U'\u00A8');
static_assert(!spacing_mark(U'\u0305').has_value());

} // namespace brimtal_core::glyphs
