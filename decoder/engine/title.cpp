#include "decoder/engine/title.hpp"

#include "brimtal_core/charset/charset.hpp"
#include "protocol/text.hpp"

#include <unicode/uchar.h>

#include <vector>

namespace decoder::engine::title {

namespace {

using brimtal_core::render::Cell;

constexpr std::size_t FIRST_ROW = 1;
constexpr std::size_t LAST_ROW = 23;
// A row is text when its text cells are at least this many times its mosaics.
constexpr std::size_t TEXT_TO_MOSAIC = 3;
// A title needs more letters and digits than this.
constexpr std::size_t MIN_ALNUM_EXCLUSIVE = 2;

enum class CellKind : std::uint8_t { Text, Mosaic, NotCounted };

// By the glyph class: the character forms are text, blanks count as neither.
CellKind kind_of(const Cell& cell)
{
    using brimtal_core::render::GlyphClass;
    switch (cell.glyph.glyph_class) {
    case GlyphClass::ISOLATED:
    case GlyphClass::FINAL:
    case GlyphClass::INITIAL:
    case GlyphClass::MEDIAL: return CellKind::Text;
    case GlyphClass::BLANK: return CellKind::NotCounted;
    case GlyphClass::MOSAIC: return CellKind::Mosaic;
    }
    return CellKind::NotCounted;
}

bool is_text_row(const brimtal_core::compose::CellRow& row)
{
    std::size_t text = 0;
    std::size_t mosaic = 0;
    for (const Cell& cell : row) {
        switch (kind_of(cell)) {
        case CellKind::Text: ++text; break;
        case CellKind::Mosaic: ++mosaic; break;
        case CellKind::NotCounted: break;
        }
    }
    return text >= TEXT_TO_MOSAIC * mosaic;
}

// The characters of the row; hidden cells, mosaics and blanks as spaces.
std::vector<char32_t> row_characters(const brimtal_core::compose::CellRow& row)
{
    std::vector<char32_t> out;
    out.reserve(row.size() * 2);
    for (const Cell& cell : row) {
        const bool character = kind_of(cell) == CellKind::Text;
        if (!character || cell.concealed != 0) {
            out.push_back(U' ');
            continue;
        }
        const auto u = brimtal_core::charset::to_unicode(brimtal_core::render::glyph_key_of(cell.glyph));
        if (!u.mark) {
            out.push_back(u.code_point);
            continue;
        }
        if (const auto composed = brimtal_core::charset::compose(u.code_point, *u.mark)) {
            out.push_back(*composed);
            continue;
        }
        out.push_back(u.code_point);
        out.push_back(*u.mark);
    }
    return out;
}

bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// The row's words joined by single spaces, when they hold enough letters
// and digits.
std::string title_of(const std::vector<char32_t>& text)
{
    std::string title;
    std::size_t alnum = 0;
    bool in_word = false;
    for (const char32_t c : text) {
        if (is_space(c)) {
            in_word = false;
            continue;
        }
        if (!in_word && !title.empty()) title += ' ';
        in_word = true;
        protocol::text::append_utf8(title, c);
        if (u_isalnum(static_cast<UChar32>(c))) ++alnum;
    }
    if (alnum <= MIN_ALNUM_EXCLUSIVE) return {};
    return title;
}

} // namespace

std::string of_page(const render::ComposedPage& page)
{
    for (std::size_t r = FIRST_ROW; r <= LAST_ROW; ++r) {
        if (!is_text_row(page.cells[r])) continue;
        std::string title = title_of(row_characters(page.cells[r]));
        if (!title.empty()) return title;
    }
    return {};
}

} // namespace decoder::engine::title
