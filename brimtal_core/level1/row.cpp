/*
 * Turns 40 codes into cells in one pass from left to right, with a RowState carried from column to
 * column. Each column follows a fixed order: set_at applies the codes that act on their own cell,
 * the cell is filled from the state, then set_after applies the codes that act from the next
 * column on. The state starts afresh in each call, so no attribute runs over into another row.
 */
#include "brimtal_core/level1/row.hpp"

#include "brimtal_core/level1/attributes.hpp"

#include <optional>

namespace brimtal_core::level1::row {

namespace {

using render::Cell;
using render::Glyph;

using namespace level1::attributes;

// The last mosaic, kept with the separation it was drawn with, so a later Contiguous or Separated
// code does not alter its held copy.
struct HeldMosaic {
    std::uint8_t sextants;
    bool separated;
};

struct RowState {
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    bool mosaics = false;
    bool separated = false;
    bool hold = false;
    std::optional<HeldMosaic> held {};
    bool flash = false;
    bool conceal = false;
    bool box = false;
    bool double_height = false;
    bool second_g0 = false;
};

// Codes 0x40 to 0x5F have bit 5 clear and stay characters in mosaics mode: 0x41 is a letter, 0x61
// a mosaic.
bool is_mosaic_code(std::uint8_t code, const RowState& state)
{
    return state.mosaics && code >= FIRST_CHARACTER && (code & 0x20) != 0;
}

Glyph mosaic_glyph(std::uint8_t sextants, bool separated)
{
    return Glyph { render::GlyphClass::MOSAIC, separated ? render::glyph_table::SEPARATED_MOSAIC : std::uint8_t { 0 },
                   sextants, 0, 0 };
}

// Sextant bits of a mosaic code: bits 0-4 as they are, bit 6 moved to bit 5.
std::uint8_t sextants_of(std::uint8_t code)
{
    // Code 0x75 gives 0x15 | 0x20 = 0x35, and code 0x35 gives 0x15.
    return static_cast<std::uint8_t>((code & 0x1F) | ((code & 0x40) >> 1));
}

void set_at(std::uint8_t code, RowState& state)
{
    switch (code) {
    case STEADY: state.flash = false; break;
    case NORMAL_SIZE:
        // Only a real change of size drops the held mosaic; a repeated Normal Size code keeps it.
        if (state.double_height)
            state.held.reset();
        state.double_height = false;
        break;
    case CONCEAL: state.conceal = true; break;
    case CONTIGUOUS: state.separated = false; break;
    case SEPARATED: state.separated = true; break;
    case BLACK_BACKGROUND: state.background = 0; break;
    // Copies the colour of this moment; a later colour code leaves the background as it is.
    case NEW_BACKGROUND: state.background = state.foreground; break;
    case HOLD: state.hold = true; break;
    default: break;
    }
}

void set_after(std::uint8_t code, std::uint8_t next_code, RowState& state, const RowContext& context,
               bool& row_double_height)
{
    if (code <= ALPHA_WHITE) {
        // When black is not allowed the code is ignored whole: it neither leaves mosaics mode nor
        // ends conceal.
        if (code == ALPHA_BLACK && !context.black_foreground)
            return;
        if (state.mosaics)
            state.held.reset();
        state.foreground = code;
        state.mosaics = false;
        state.conceal = false;
        return;
    }
    if (code >= MOSAIC_BLACK && code <= MOSAIC_WHITE) {
        if (code == MOSAIC_BLACK && !context.black_foreground)
            return;
        // A change of colour within mosaics mode keeps the held mosaic; only coming from
        // alphanumerics drops it.
        if (!state.mosaics)
            state.held.reset();
        state.foreground = code & 0x07;
        state.mosaics = true;
        state.conceal = false;
        return;
    }
    switch (code) {
    case FLASH: state.flash = true; break;
    case END_BOX: state.box = false; break;
    case START_BOX:
        // With the strict rule a box starts only at the second of two Start
        // Box codes (next_code is 0 after column 39).
        if (!context.strict_start_box || next_code == START_BOX)
            state.box = true;
        break;
    case DOUBLE_HEIGHT:
        if (!context.double_height_allowed)
            break;
        if (!state.double_height)
            state.held.reset();
        state.double_height = true;
        row_double_height = true;
        break;
    // A second ESC returns to the first set. The toggle runs even without a second set, and
    // decode_row then stays with the first.
    case ESC: state.second_g0 = !state.second_g0; break;
    case RELEASE: state.hold = false; break;
    default: break;
    }
}

} // namespace

DecodedRow decode_row(std::span<const std::uint8_t, ROW_COLUMNS> codes, std::uint64_t missing,
                      const RowContext& context)
{
    DecodedRow row;
    RowState state;
    bool second_designated = context.second_g0.national_option != 0xFE;
    for (std::size_t c = 0; c < ROW_COLUMNS; ++c) {
        std::uint8_t code = codes[c] & 0x7F;
        set_at(code, state);

        Cell& cell = row.cells[c];
        cell = Cell {};
        bool mosaic = is_mosaic_code(code, state);
        if (mosaic) {
            cell.glyph = mosaic_glyph(sextants_of(code), state.separated);
        } else if (code >= FIRST_CHARACTER) {
            const G0Choice& set = state.second_g0 && second_designated ? context.second_g0 : context.first_g0;
            cell.glyph = Glyph { render::GlyphClass::ISOLATED, set.national_option, set.g0_set, code, 0 };
        } else if (state.hold && state.mosaics && state.held) {
            // Only codes below 0x20 get here. The held shape takes the colours now in force, set
            // just below.
            cell.glyph = mosaic_glyph(state.held->sextants, state.held->separated);
            cell.held_mosaic = 1;
        }
        // Read before set_after runs, so a colour code in column 5 still shows the old colour
        // there and the new one from column 6.
        cell.foreground = state.foreground;
        cell.background = state.background;
        cell.height_part = state.double_height ? render::HeightPart::UPPER : render::HeightPart::NORMAL;
        cell.flashing = state.flash ? 1 : 0;
        cell.concealed = state.conceal ? 1 : 0;
        cell.boxed = state.box ? 1 : 0;
        cell.code_missing = (missing >> c) & 1U;

        // Stored even while hold is off, so a Hold code in the next column can already show this
        // mosaic in its own cell.
        if (mosaic)
            state.held = HeldMosaic { sextants_of(code), state.separated };
        // Lets the strict box rule look ahead: with Start Box in columns 5 and 6, column 6 is the
        // first boxed cell.
        std::uint8_t next_code = c + 1 < ROW_COLUMNS ? codes[c + 1] & 0x7F : 0;
        set_after(code, next_code, state, context, row.double_height);
    }
    return row;
}

} // namespace brimtal_core::level1::row
