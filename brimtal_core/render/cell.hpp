// One cell of a composed page: what it shows (its glyph), its two colours and
// its display attributes. Everything that draws a page or reads its text works
// on these cells.
#pragma once

#include <cstdint>

namespace brimtal_core::render {

// What a glyph is: its values are the first glyph byte.
enum class GlyphClass : std::uint8_t {
    ISOLATED = 0,  // a character in its isolated (or only) form
    FINAL = 1,     // contextual forms: only the glyph lookup
    INITIAL = 2,   //   tells these apart
    MEDIAL = 3,
    BLANK = 4,     // the other glyph bytes are not read
    MOSAIC = 6,    // a G1 mosaic
};

// Values of Glyph::table for characters (0 to 18 name a national option
// sub-set applied to G0 set 0).
namespace glyph_table {
inline constexpr std::uint8_t NATIONAL_OPTION_COUNT = 19;  // sub-sets 0 to 18
inline constexpr std::uint8_t NO_NATIONAL_OPTION = 0xFF;   // plain G0 set
inline constexpr std::uint8_t G2 = 19;                     // `set` names a G2 set
inline constexpr std::uint8_t G3 = 20;                     // any table of 20 or above
inline constexpr std::uint8_t SEPARATED_MOSAIC = 1;        // with GlyphClass::MOSAIC
} // namespace glyph_table

// Sextant bits of a mosaic glyph's `set`.
namespace sextant {
inline constexpr std::uint8_t TOP_LEFT = 1U << 0;
inline constexpr std::uint8_t TOP_RIGHT = 1U << 1;
inline constexpr std::uint8_t MIDDLE_LEFT = 1U << 2;
inline constexpr std::uint8_t MIDDLE_RIGHT = 1U << 3;
inline constexpr std::uint8_t BOTTOM_LEFT = 1U << 4;
inline constexpr std::uint8_t BOTTOM_RIGHT = 1U << 5;
inline constexpr std::uint8_t ALL = 0x3F;
} // namespace sextant

// The five glyph bytes. For a character: `table` is the national option
// sub-set (0 to 18, 0xFF none), 19 for a G2 set or 20 and above for the G3
// set; `set` the G0 set (0 to 28) or G2 set (0 to 7); `code` 0x20 to 0x7F;
// `mark` the diacritical mark (0 none, 1 to 16). For a mosaic: `table` 1 when
// separated, `set` the six sextant bits.
struct Glyph {
    GlyphClass glyph_class = GlyphClass::BLANK;
    std::uint8_t table = 0;
    std::uint8_t set = 0;
    std::uint8_t code = 0;
    std::uint8_t mark = 0;

    friend constexpr bool operator==(const Glyph&, const Glyph&) = default;
};

// The five glyph bytes as one little-endian 40-bit number, `glyph_class` in
// the lowest byte: the key of the character lookup with its mark.
using GlyphKey = std::uint64_t;

inline constexpr GlyphKey GLYPH_KEY_MASK = 0xFF'FFFF'FFFFULL;  // 40 bits

constexpr GlyphKey glyph_key_of(const Glyph& glyph)
{
    return static_cast<GlyphKey>(glyph.glyph_class)
         | static_cast<GlyphKey>(glyph.table) << 8
         | static_cast<GlyphKey>(glyph.set) << 16
         | static_cast<GlyphKey>(glyph.code) << 24
         | static_cast<GlyphKey>(glyph.mark) << 32;
}

// The low 32 bits of the key: the glyph without its mark.
constexpr std::uint32_t glyph_base_key_of(const Glyph& glyph)
{
    return static_cast<std::uint32_t>(glyph_key_of(glyph));
}

constexpr Glyph glyph_from_key(GlyphKey key)
{
    return Glyph {
        .glyph_class = static_cast<GlyphClass>(static_cast<std::uint8_t>(key)),
        .table = static_cast<std::uint8_t>(key >> 8),
        .set = static_cast<std::uint8_t>(key >> 16),
        .code = static_cast<std::uint8_t>(key >> 24),
        .mark = static_cast<std::uint8_t>(key >> 32),
    };
}

// Bits of Cell::attributes.
namespace cell_attr {
inline constexpr std::uint16_t DOUBLE_WIDTH_MASK = 0x0003;   // bits 0-1: 0 none, 1 left, 2 right half
inline constexpr std::uint16_t DOUBLE_WIDTH_LEFT = 1;
inline constexpr std::uint16_t DOUBLE_WIDTH_RIGHT = 2;
inline constexpr unsigned FLASH_MODE_SHIFT = 2;              // bits 2-3: 0 normal, 1 inverted phase,
inline constexpr std::uint16_t FLASH_MODE_MASK = 0x000C;     //   2 adjacent colour table
inline constexpr unsigned FLASH_PHASE_SHIFT = 4;             // bits 4-5: 0 slow, 1-3 fast phases
inline constexpr std::uint16_t FLASH_PHASE_MASK = 0x0030;
inline constexpr std::uint16_t UNDERLINE = 0x0040;           // bit 6 (separated, for mosaics)
inline constexpr std::uint16_t INVERTED = 0x0080;            // bit 7: colours swapped
inline constexpr unsigned SOURCE_SHIFT = 8;                  // bits 8-10: where the character came from
inline constexpr std::uint16_t SOURCE_MASK = 0x0700;
} // namespace cell_attr

// Values of the source field (bits 8-10) of Cell::attributes: where the
// cell's character came from.
enum class CellSource : std::uint8_t {
    LEVEL1 = 0,
    LOCAL_ENHANCEMENT = 1,
    ACTIVE_OBJECT = 2,
    ADAPTIVE_OBJECT = 3,
    PASSIVE_OBJECT = 4,
};

// The source field as it is kept in Cell::attributes.
constexpr std::uint16_t source_bits(CellSource source)
{
    return static_cast<std::uint16_t>(static_cast<unsigned>(source) << cell_attr::SOURCE_SHIFT);
}

// Which part of a character a cell shows.
enum class HeightPart : std::uint8_t {
    NORMAL = 0,
    UPPER = 1,  // upper half of a double-height character
    LOWER = 2,  // its lower half, on the row below
};

struct Cell {
    std::uint16_t attributes = 0;
    std::uint8_t foreground = 7;  // colour index 0-31 into the page's colour map
    std::uint8_t background = 0;  // colour index 0-31
    Glyph glyph {};
    HeightPart height_part = HeightPart::NORMAL;
    std::uint8_t flashing = 0;
    std::uint8_t concealed = 0;    // shown only when the view reveals
    std::uint8_t boxed = 0;
    std::uint8_t held_mosaic = 0;  // a spacing attribute's cell showing the held mosaic
    std::uint8_t code_missing = 0; // the row byte of this column was not received
    std::uint8_t reserved = 0;

    friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

static_assert(sizeof(Cell) == 16);

// Where a cell's character came from. Composition writes only the five
// sources into the field.
constexpr CellSource source_of(const Cell& cell)
{
    return static_cast<CellSource>((cell.attributes & cell_attr::SOURCE_MASK) >> cell_attr::SOURCE_SHIFT);
}

// White on black, blank glyph, nothing else set.
inline constexpr Cell BLANK_CELL {};

// A blank cell in the colours and box of the cell above it: what a column
// that an enhanced row leaves empty shows.
[[nodiscard]] constexpr Cell blank_in_colours_of(const Cell& above)
{
    Cell blank = BLANK_CELL;
    blank.foreground = above.foreground;
    blank.background = above.background;
    blank.boxed = above.boxed;
    return blank;
}

// The blank under a cell of a double-height row that holds no upper half: the
// colours, box, attributes, flashing, concealing and missing mark of the
// cell above.
[[nodiscard]] constexpr Cell blank_below(const Cell& above)
{
    Cell blank = blank_in_colours_of(above);
    blank.attributes = above.attributes;
    blank.flashing = above.flashing;
    blank.concealed = above.concealed;
    blank.code_missing = above.code_missing;
    return blank;
}

} // namespace brimtal_core::render
