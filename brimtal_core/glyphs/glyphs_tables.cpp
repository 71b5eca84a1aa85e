// The built-in glyph set and its dot-glyph table (generated from the Bedstead
// font's list at build time).
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "brimtal_core/glyphs/glyphs.hpp"
#include "brimtal_core/glyphs/bedstead.hpp"

namespace brimtal_core::glyphs {

namespace {

#include "brimtal_core/glyphs/bedstead_glyphs.inc"

constexpr bool sorted_without_duplicates()
{
    // Looks for a neighbouring pair that does not strictly ascend. Because equal code points also
    // match, a duplicate fails the check just as a wrong order does.
    return std::ranges::adjacent_find(BEDSTEAD_RECORDS, [](const GlyphRecord& a, const GlyphRecord& b) {
               return a.code_point >= b.code_point;
           }) == BEDSTEAD_RECORDS.end();
}

constexpr bool rows_fit_five_columns()
{
    return std::ranges::all_of(BEDSTEAD_RECORDS, [](const GlyphRecord& record) {
        return std::ranges::all_of(record.rows, [](std::uint8_t row) { return (row & ~DOT_COLUMNS_MASK) == 0; });
    });
}

// Repeats the lookup at compile time so that the assertions below can test real records; it relies
// on the sorted order asserted first.
constexpr std::optional<GlyphRows> rows_of(std::uint32_t code_point)
{
    const auto* found = std::ranges::lower_bound(BEDSTEAD_RECORDS, code_point, {}, &GlyphRecord::code_point);
    if (found == BEDSTEAD_RECORDS.end() || found->code_point != code_point)
        return std::nullopt;
    return found->rows;
}

static_assert(sorted_without_duplicates(), "lookup is a binary search");
static_assert(rows_fit_five_columns());
static_assert(BEDSTEAD_RECORDS.front().code_point == 0x20 && BEDSTEAD_RECORDS.back().code_point <= 0x1FBCA);
static_assert(rows_of(0x20) == GlyphRows {});
// Pins the bit order with the letter A: 0x04 is the single middle dot of the apex, 0x11 the two
// outer columns, 0x1F the full crossbar.
static_assert(rows_of(0x41) == GlyphRows {0x04, 0x0A, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x00, 0x00});

} // namespace

constexpr std::span<const GlyphRecord> bedstead::GLYPHS {BEDSTEAD_RECORDS};

// constinit makes the compiler reject any start-up initialisation, so initialisers in other source
// files can already read the set. Taking the address of the extern G3 table still counts as
// constant.
constinit const GlyphSet GLYPH_SET {
    .glyphs = BEDSTEAD_RECORDS,
    .glyphs_name = "Bedstead 3.261",
    .g3_name = "brimtal G3 smooth mosaics and line drawing, 12 x 20",
    .g3 = &g3::G3,
    .fonts = {},
};

} // namespace brimtal_core::glyphs
