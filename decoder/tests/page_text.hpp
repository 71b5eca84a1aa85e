// Test helper: a composed page read back as text, one string a row.
#pragma once

#include "brimtal_core/charset/charset.hpp"
#include "decoder/engine/render/compose.hpp"
#include "protocol/text.hpp"

#include <string>

namespace decoder::testing {

// One row of a composed page as text: characters as themselves (with their
// mark composed where a composed form exists), mosaics as '#'.
inline std::string row_text(const engine::render::ComposedPage& page, std::size_t row)
{
    std::string text;
    for (const auto& cell : page.cells[row]) {
        if (cell.glyph.glyph_class == brimtal_core::render::GlyphClass::MOSAIC) {
            text += '#';
            continue;
        }
        const auto u = brimtal_core::charset::to_unicode(brimtal_core::render::glyph_key_of(cell.glyph));
        char32_t c = u.code_point;
        if (u.mark)
            c = brimtal_core::charset::compose(c, *u.mark).value_or(c);
        protocol::text::append_utf8(text, c);
    }
    return text;
}

} // namespace decoder::testing
