/*
 * Finds dot rows by binary search in a glyph set and tells whether at least one font slot is
 * filled.
 */
#include "brimtal_core/glyphs/glyphs.hpp"

#include <algorithm>

namespace brimtal_core::glyphs {

std::optional<GlyphRows> GlyphSet::lookup(char32_t code_point) const
{
    const auto found = std::ranges::lower_bound(glyphs, static_cast<std::uint32_t>(code_point), {},
                                                &GlyphRecord::code_point);
    // The search stops at the first code point not below the wanted one, so a gap lands on a
    // neighbour.
    if (found == glyphs.end() || found->code_point != code_point)
        return std::nullopt;
    return found->rows;
}

bool GlyphSet::has_fonts() const
{
    return std::ranges::any_of(fonts, [](std::span<const FontGlyph> slot) { return !slot.empty(); });
}

} // namespace brimtal_core::glyphs
