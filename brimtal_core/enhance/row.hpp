// Decoding one row at levels 2.5 and 3.5: the row's level 1 codes merged
// with what the enhancement walk wrote into it, column by column, and the
// decoded columns turned into cells with double-width halves paired and
// double-height upper halves carried into the next row.
#pragma once

#include "brimtal_core/enhance/sink.hpp"
#include "brimtal_core/level1/page.hpp"
#include "brimtal_core/render/cell.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_core::enhance::row {

// Spacing-state flash modes (the triplet's flash mode numbers).
enum class FlashMode : std::uint8_t { None = 0, Normal = 1, InvertedPhase = 2, AdjacentTable = 3 };

struct HeldMosaic {
    std::uint8_t sextants = 0;
    bool separated = false;

    friend constexpr bool operator==(const HeldMosaic&, const HeldMosaic&) = default;
};

// The attribute state carried along a row.
struct SpacingState {
    bool box = false;
    bool double_height = false;
    bool double_width = false;
    FlashMode flash_mode = FlashMode::None;
    std::uint8_t flash_rate = 0;
    std::uint8_t flash_start = 0;  // the column where the flash was set
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    bool conceal = false;          // level 1 Conceal
    bool mosaics = false;
    bool separated = false;
    bool hold = false;
    bool second_g0 = false;        // ESC selected the second G0 set
    bool row_double_height = false;
    std::optional<HeldMosaic> held {};
    std::optional<SetPair> designation {};  // from a modified designation write
    std::uint8_t last_colour_digit = 7;
    // From Display Attributes.
    bool display_conceal = false;
    bool display_invert = false;
    bool display_underline = false;  // separated, for mosaics
};

// A G0 set with its national option byte (0xFF none; 0xFE in the second
// set: no second G0 set).
struct G0Choice {
    std::uint8_t national_option = 1;
    std::uint8_t g0_set = 0;
};

inline constexpr std::uint8_t NO_SECOND_G0 = 0xFE;

struct RowAttributes {
    bool black_background_substitution = false;
    bool boxed_page = false;
    bool strict_start_box = true;
    bool double_height_allowed = false;  // rows 1 to 22 only
    std::uint8_t g2_set = 0;
    G0Choice first_g0 {};
    G0Choice second_g0 { NO_SECOND_G0, 0 };
    std::uint8_t foreground_table = 0;  // 0 to 3
    std::uint8_t background_table = 0;
    std::uint8_t row_colour = 0;
};

// Values of DecodedColumn::size.
namespace size_code {
inline constexpr std::uint8_t DOUBLE_WIDTH = 1;  // bit 0
inline constexpr std::uint8_t NO_COLUMN = 2;     // the column was not decoded
} // namespace size_code

// A decoded column: its cell as shown (the height part is set when the
// column is finished), whether it shows a double-height character, and its
// size code.
struct DecodedColumn {
    render::Cell cell {};
    bool double_height = false;
    std::uint8_t size = size_code::NO_COLUMN;

    friend constexpr bool operator==(const DecodedColumn&, const DecodedColumn&) = default;
};

using DecodedColumns = std::array<DecodedColumn, WALK_COLUMNS>;
using CellColumns = std::array<std::optional<render::Cell>, WALK_COLUMNS>;

// The state carried from column to column and from row to row.
struct CarriedState {
    std::array<bool, WALK_COLUMNS> covered {};       // this row: the cell above is an upper half
    std::array<bool, WALK_COLUMNS> covered_next {};  // the same for the next row
    CellColumns cells {};                            // this row, as finished
    CellColumns last_row {};                         // the last row written
    DecodedColumns columns {};
    WalkSink walk {};  // the row-mode walk's output for the last row walked
};

// Decodes the columns [first, end) of a row into `out`. `codes` is none for
// the lower half of a double-height row: only enhancement characters are
// decoded there.
void decode_columns(SpacingState& state, const level1::page::RowCodes* codes, std::uint8_t first, std::uint8_t end,
                    std::span<const ColumnWrites, WALK_COLUMNS> writes, std::span<const AdaptiveSpan> spans,
                    const RowAttributes& attributes, DecodedColumns& out);

// The same as decode_columns with no writes in any column and no spans:
// the columns of a row that no enhancement write reaches.
void decode_unwritten_columns(SpacingState& state, const level1::page::RowCodes* codes, std::uint8_t first,
                              std::uint8_t end, const RowAttributes& attributes, DecodedColumns& out);

// Turns the decoded columns [first, end) into cells.
void finish_cells(CarriedState& carried, std::uint8_t first, std::uint8_t end, bool double_height_allowed);

struct GlyphOf {
    render::Glyph glyph {};
    bool cannot_be_shown = false;

    friend constexpr bool operator==(const GlyphOf&, const GlyphOf&) = default;
};

// The glyph of an enhancement character. `second_set` is the G2 (or G3) set
// in force; for G0 characters it only decides the hook-above mark.
GlyphOf glyph_of(CharacterKind kind, std::uint8_t code, std::uint8_t mark, std::uint8_t g0_set,
                 std::uint8_t second_set, bool separated);

} // namespace brimtal_core::enhance::row
