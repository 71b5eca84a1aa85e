// The dot glyphs of Bedstead 3.261, the teletext font by Ben Harris (CC0),
// generated at build time from fonts/bedstead/bedstead-glyphs.tsv.
#pragma once

#include <span>

#include "brimtal_core/glyphs/dot_glyph.hpp"

namespace brimtal_core::glyphs::bedstead {

// Every glyph of the font that fits the 5 x 9 dot grid, sorted by ascending
// code point without duplicates (U+0020 to U+1FBCA).
extern const std::span<const GlyphRecord> GLYPHS;

} // namespace brimtal_core::glyphs::bedstead
