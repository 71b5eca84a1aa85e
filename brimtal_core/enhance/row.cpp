/*
 * Merges a row's spacing codes with enhancement writes into decoded columns, then turns those
 * columns into cells. The two decode entry points share one left-to-right loop that updates a
 * SpacingState, works out the attributes a column is shown with and picks one source for its
 * character. finish_cells has to run after them on the same range, because it reads the columns
 * they produced. It pairs double-width halves and records in covered_next which columns of the
 * next row are taken by lower halves.
 */
#include "brimtal_core/enhance/row.hpp"

#include "brimtal_core/level1/attributes.hpp"

#include <algorithm>

namespace brimtal_core::enhance::row {

namespace {

using render::Cell;
using render::Glyph;
using render::CellSource;
using render::GlyphClass;
namespace glyph_table = render::glyph_table;
namespace cell_attr = render::cell_attr;

using namespace level1::attributes;
// Colour numbers are 8 * table + digit, so table 2 with digit 5 gives 21.
inline constexpr std::uint8_t CLUT_SIZE = 8;
inline constexpr std::uint8_t HOOK_ABOVE = 12;          // a mark that is drawn as 16 over G2 set 4
inline constexpr std::uint8_t HOOK_ABOVE_VIETNAMESE = 16;
inline constexpr std::uint8_t G2_SET_VIETNAMESE = 4;
inline constexpr std::uint8_t MOSAIC_GLYPH_CODE = 2;
inline constexpr std::uint8_t G3_SET = 0;               // the one G3 set
// Both phase tables are indexed by the distance from the flash start modulo 3, so neighbouring
// columns flash in different phases.
inline constexpr std::array<std::uint8_t, 3> INCREMENTAL_PHASES { 1, 2, 3 };
inline constexpr std::array<std::uint8_t, 3> DECREMENTAL_PHASES { 1, 3, 2 };
inline constexpr std::uint8_t RATE_INCREMENTAL = 4;
inline constexpr std::uint8_t RATE_DECREMENTAL = 5;
inline constexpr std::uint8_t LAST_FAST_RATE = 3;

// Size of the spacing state: double height, double width.
struct Size {
    bool height = false;
    bool width = false;
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

Size size_of(const SpacingState& s) { return { s.double_height, s.double_width }; }

// Every size change made by a spacing code goes through here, because a held mosaic must not
// survive a change of size. Setting the size already in force keeps it.
void resize(SpacingState& s, Size to)
{
    if (size_of(s) != to)
        s.held.reset();
    s.double_height = to.height;
    s.double_width = to.width;
}

// With substitution the row starts on the full row colour; otherwise it starts on entry 0 of the
// background table, so table 3 gives 24. BLACK_BACKGROUND returns to this same value.
std::uint8_t starting_background(const RowAttributes& row)
{
    return row.black_background_substitution ? row.row_colour
                                              : static_cast<std::uint8_t>(CLUT_SIZE * row.background_table);
}

// In mosaics mode only codes with bit 5 set are mosaics. 0x40 to 0x5F have it clear, so capitals
// such as 0x41 are still shown from the G0 set.
bool is_mosaic_code(std::uint8_t code, const SpacingState& s)
{
    return s.mosaics && code >= FIRST_CHARACTER && (code & 0x20) != 0;
}

// Packs the six mosaic bits together: bits 0 to 4 stay and bit 6 moves down to bit 5, which is set
// in every mosaic code and so carries nothing. 0x7F gives 0x3F, and 0x35 gives 0x15.
constexpr std::uint8_t sextants_of(std::uint8_t code)
{
    return static_cast<std::uint8_t>((code & 0x1F) | ((code & 0x40) >> 1));
}

Glyph level1_mosaic(std::uint8_t sextants, bool separated)
{
    return Glyph { GlyphClass::MOSAIC, separated ? glyph_table::SEPARATED_MOSAIC : std::uint8_t { 0 }, sextants, 0, 0 };
}

// Set-after codes: the code of the previous column takes effect now.
void set_after(std::uint8_t previous, std::uint8_t current, std::uint8_t column, SpacingState& s,
               const RowAttributes& row)
{
    if (previous <= ALPHA_WHITE || (previous >= MOSAIC_BLACK && previous <= MOSAIC_WHITE)) {
        // Within this branch a code of at least MOSAIC_BLACK is a mosaic colour, and the rest are
        // alphanumeric colours. A mosaic colour with low bits 3 and foreground table 2 sets
        // foreground 19.
        const bool mosaics = previous >= MOSAIC_BLACK;
        s.foreground = static_cast<std::uint8_t>(CLUT_SIZE * row.foreground_table + (previous & 7));
        // A colour code also ends level 1 Conceal, but not display_conceal, which only a Display
        // Attributes write changes.
        s.conceal = false;
        // The digit is kept without its table because NEW_BACKGROUND combines it with the
        // background table instead.
        s.last_colour_digit = previous & 7;
        // The held mosaic is dropped only when switching between text and mosaics; a change of
        // colour alone keeps it.
        if (s.mosaics != mosaics)
            s.held.reset();
        s.mosaics = mosaics;
        return;
    }
    switch (previous) {
    case FLASH:
        s.flash_mode = FlashMode::Normal;
        s.flash_rate = 0;
        // The phase of the moving flash rates is counted from this column, the one after the code.
        s.flash_start = column;
        break;
    case END_BOX:
        if (row.boxed_page)
            s.box = false;
        break;
    case START_BOX:
        // In strict mode a box opens only at the second of two adjacent START_BOX codes: the
        // previous column and the current one must both hold it.
        if (row.boxed_page && (!row.strict_start_box || current == START_BOX))
            s.box = true;
        break;
    case DOUBLE_HEIGHT:
    case DOUBLE_SIZE:
        // The size changes even on rows where double height is not allowed. There finish_cells
        // ignores the height, and row_double_height stays false.
        resize(s, { true, previous == DOUBLE_SIZE });
        if (row.double_height_allowed)
            s.row_double_height = true;
        break;
    case DOUBLE_WIDTH: resize(s, { false, true }); break;
    case ESC: s.second_g0 = !s.second_g0; break;
    case RELEASE: s.hold = false; break;
    default: break;
    }
}

// Set-at codes of the current column.
void set_at(std::uint8_t code, SpacingState& s, const RowAttributes& row)
{
    switch (code) {
    case STEADY: s.flash_mode = FlashMode::None; break;
    // Being set-at, normal size already applies to the column that holds the code, while the
    // larger sizes start one column later.
    case NORMAL_SIZE: resize(s, { false, false }); break;
    case CONCEAL: s.conceal = true; break;
    case CONTIGUOUS: s.separated = false; break;
    case SEPARATED: s.separated = true; break;
    case BLACK_BACKGROUND: s.background = starting_background(row); break;
    case NEW_BACKGROUND:
        // Takes the last colour digit, not the current foreground, so a foreground written by an
        // enhancement does not reach the background. Digit 4 with background table 1 gives 12.
        s.background = static_cast<std::uint8_t>(CLUT_SIZE * row.background_table + s.last_colour_digit);
        break;
    case HOLD: s.hold = true; break;
    default: break;
    }
}

// Local and active attribute changes, kept for the rest of the row.
void apply_changes(const AttributeChanges& changes, std::uint8_t column, SpacingState& s)
{
    if (changes.foreground)
        s.foreground = *changes.foreground;
    if (changes.background)
        s.background = *changes.background;
    if (changes.flash) {
        // The mask keeps the value within the four FlashMode enumerators.
        s.flash_mode = static_cast<FlashMode>(changes.flash->mode & 3);
        s.flash_rate = changes.flash->rate;
        s.flash_start = column;
    }
    // A display write replaces the whole set of flags: a clear bit switches its attribute off
    // rather than leaving it alone.
    if (changes.display) {
        const std::uint8_t d = *changes.display;
        s.box = (d & display::BOX) != 0;
        s.double_height = (d & display::DOUBLE_HEIGHT) != 0;
        s.double_width = (d & display::DOUBLE_WIDTH) != 0;
        s.display_conceal = (d & display::CONCEAL) != 0;
        s.display_invert = (d & display::INVERT) != 0;
        s.display_underline = (d & display::UNDERLINE) != 0;
        // A write without the conceal bit also ends a Conceal set by a level 1 code; otherwise the
        // character would stay hidden, since the two flags are ORed when shown. The underline bit
        // does the same for separated mosaics below.
        if (!s.display_conceal)
            s.conceal = false;
        if (!s.display_underline)
            s.separated = false;
    }
    if (changes.designation)
        s.designation = changes.designation;
}

// The attribute state of an adaptive span, built from its object's changes.
struct SpanState {
    // The changes pile up from column to column within the span and are lent to the columns it
    // covers, without touching SpacingState. The flash start is kept per span, so a lent flash
    // counts its phase from the column where the span's own flash was set.
    AdaptiveSpan span {};
    AttributeChanges changes {};
    std::uint8_t flash_start = 0;
};

// The attributes one column is shown with.
struct Shown {
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    FlashMode flash_mode = FlashMode::None;
    std::uint8_t flash_rate = 0;
    std::uint8_t flash_start = 0;
    bool box = false;
    bool double_height = false;
    bool double_width = false;
    bool conceal = false;
    bool invert = false;
    bool underline = false;
};

// Level 1 Conceal and the display one are tracked apart, so that each can be cleared by its own
// rules, and are joined only here.
inline Shown shown_from(const SpacingState& s)
{
    return Shown { s.foreground, s.background, s.flash_mode, s.flash_rate, s.flash_start, s.box,
                   s.double_height, s.double_width, s.conceal || s.display_conceal, s.display_invert,
                   s.display_underline };
}

// Overwrites all six flags, so nothing of the row's own display state shows through where a span
// or passive object supplies them.
void lend_display(Shown& shown, std::uint8_t d)
{
    shown.box = (d & display::BOX) != 0;
    shown.double_height = (d & display::DOUBLE_HEIGHT) != 0;
    shown.double_width = (d & display::DOUBLE_WIDTH) != 0;
    shown.conceal = (d & display::CONCEAL) != 0;
    shown.invert = (d & display::INVERT) != 0;
    shown.underline = (d & display::UNDERLINE) != 0;
}

// A passive character takes no attribute from the row. Its flash starts at its own column, so the
// step in phase_selector is 0 and both moving rates select phase 1.
Shown shown_from(const ObjectAttributes& a, std::uint8_t column)
{
    Shown shown { a.foreground, a.background, static_cast<FlashMode>(a.flash.mode & 3), a.flash.rate, column };
    lend_display(shown, a.display);
    return shown;
}

// Rates 0 to 3 are returned unchanged as the phase. The moving rates pick a phase by column: with
// a flash start of 10, column 12 has step 2, giving 3 when incremental and 2 when decremental.
std::uint8_t phase_selector(const Shown& shown, std::uint8_t column)
{
    if (shown.flash_rate <= LAST_FAST_RATE)
        return shown.flash_rate;
    // Adding a multiple of 3 keeps the sum from going negative before the conversion to an
    // unsigned type, without altering the remainder.
    const std::size_t step = static_cast<std::size_t>(column - shown.flash_start + 3 * 72) % 3;
    if (shown.flash_rate == RATE_INCREMENTAL)
        return INCREMENTAL_PHASES[step];
    if (shown.flash_rate == RATE_DECREMENTAL)
        return DECREMENTAL_PHASES[step];
    return 0;  // reserved rates flash slowly
}

} // namespace

// The code is used with its top bit dropped, except for G1, where the ranges are tested on the
// code as given. Positions without a character come back as an empty glyph with cannot_be_shown
// set, as does a kind outside the enumeration.
GlyphOf glyph_of(CharacterKind kind, std::uint8_t code, std::uint8_t mark, std::uint8_t g0_set, std::uint8_t second_set,
                 bool separated)
{
    const GlyphOf blank { Glyph {}, true };
    const auto code7 = static_cast<std::uint8_t>(code & 0x7F);
    switch (kind) {
    case CharacterKind::G0: {
        const std::uint8_t shown_mark = mark == HOOK_ABOVE && second_set == G2_SET_VIETNAMESE ? HOOK_ABOVE_VIETNAMESE : mark;
        return { Glyph { GlyphClass::ISOLATED, glyph_table::NO_NATIONAL_OPTION, g0_set, code7, shown_mark }, false };
    }
    case CharacterKind::AtSign:
        return { Glyph { GlyphClass::ISOLATED, glyph_table::NO_NATIONAL_OPTION, g0_set, 0x40, 0 }, false };
    case CharacterKind::G1:
        // These G1 positions are not mosaics and show the G0 character of the same code. The
        // others pack their sextants the way sextants_of does.
        if (code >= 0x40 && code <= 0x5F)
            return { Glyph { GlyphClass::ISOLATED, glyph_table::NO_NATIONAL_OPTION, g0_set, code, 0 }, false };
        return { Glyph { GlyphClass::MOSAIC, separated ? glyph_table::SEPARATED_MOSAIC : std::uint8_t { 0 },
                         static_cast<std::uint8_t>((code & 0x1F) | ((code >> 1) & 0x20)), MOSAIC_GLYPH_CODE, code },
                 false };
    case CharacterKind::G2:
        // Latin G2 positions without a character.
        if (second_set == 0 && (code7 == 0x59 || code7 == 0x5A || code7 == 0x5B || code7 == 0x65))
            return blank;
        return { Glyph { GlyphClass::ISOLATED, glyph_table::G2, second_set, code7, 0 }, false };
    case CharacterKind::G3:
        if (code7 == 0x6E || code7 == 0x6F || code7 == 0x7E || code7 == 0x7F)
            return blank;
        return { Glyph { GlyphClass::ISOLATED, glyph_table::G3, second_set, code7, 0 }, false };
    }
    return blank;
}

namespace {

// The writes of a column, and of a row, that nothing writes to.
constexpr ColumnWrites NO_COLUMN_WRITES {};
constexpr std::array<ColumnWrites, WALK_COLUMNS> NO_WRITES {};

// Decodes the columns [first, end) with the states of the adaptive spans
// wholly inside them. Without `Written`, no column has writes (`writes` is
// not read) and there are no spans: the row's own codes alone, with the
// enhancement branches left out at compile time.
template <bool Written>
void decode_columns_with(SpacingState& state, const level1::page::RowCodes* codes, std::uint8_t first,
                         std::uint8_t end, std::span<const ColumnWrites, WALK_COLUMNS> writes,
                         std::span<SpanState> span_states, const RowAttributes& row, DecodedColumns& out)
{
    // Zero when nothing is written, so the span loop does not run and lender stays null.
    const std::size_t span_count = Written ? span_states.size() : 0;
    // Columns past the level 1 codes, and a row without codes, read as FIRST_CHARACTER, which is
    // not a spacing code.
    const auto code_at = [&](std::uint8_t c) -> std::uint8_t {
        return codes != nullptr && c < level1::page::ROW_COLUMNS ? codes->codes[c] & 0x7F : FIRST_CHARACTER;
    };
    const G0Choice& first_g0 = row.first_g0;

    for (std::uint8_t c = first; c < end; ++c) {
        const std::uint8_t code = code_at(c);
        const bool has_code = codes != nullptr && c < level1::page::ROW_COLUMNS;
        // Set-after codes of the previous column, set-at codes of this one.
        if (has_code && c > first) {
            // The look back stops at the start of the range, so a code left of `first` has no
            // effect here. A set-after code in the last column of the range likewise never takes
            // effect.
            const std::uint8_t previous = code_at(static_cast<std::uint8_t>(c - 1));
            if (previous < FIRST_CHARACTER)
                set_after(previous, code, c, state, row);
        }
        // Set-at codes come after the previous column's set-after code and so win over it;
        // enhancement changes come last and win over both.
        if (has_code)
            set_at(code, state, row);
        // Local and active changes at this column.
        const ColumnWrites& here = Written ? writes[c] : NO_COLUMN_WRITES;
        if constexpr (Written)
            apply_changes(here.changes, c, state);

        // Adaptive spans: the writer's span takes this column's changes;
        //    the highest-numbered span over the column lends its attributes.
        const SpanState* lender = nullptr;
        for (std::size_t i = 0; i < span_count; ++i) {
            SpanState& s = span_states[i];
            if (c < s.span.first || c > s.span.last)
                continue;
            // Spans are matched to the writer by object number. The changes are merged before a
            // lender is used, so a write already shows in its own column, and fields it leaves out
            // keep their earlier values.
            if (here.adaptive_object && *here.adaptive_object == s.span.object) {
                if (here.adaptive_changes.flash)
                    s.flash_start = c;
                AttributeChanges& into = s.changes;
                const AttributeChanges& from = here.adaptive_changes;
                if (from.foreground) into.foreground = from.foreground;
                if (from.background) into.background = from.background;
                if (from.flash) into.flash = from.flash;
                if (from.display) into.display = from.display;
                if (from.designation) into.designation = from.designation;
            }
            // On equal object numbers the span found first stays the lender.
            if (lender == nullptr || s.span.object > lender->span.object)
                lender = &s;
        }

        // The character shown, by precedence.
        // Built in place: a column copied whole costs a store per field.
        DecodedColumn& column = out[c];
        // The reset leaves the size at NO_COLUMN. A column abandoned by the `continue` below keeps
        // it, and finish_cells then empties its cell.
        column = DecodedColumn {};
        Shown shown = shown_from(state);
        if (lender != nullptr) {
            const AttributeChanges& lent = lender->changes;
            if (lent.foreground) shown.foreground = *lent.foreground;
            if (lent.background) shown.background = *lent.background;
            if (lent.flash) {
                shown.flash_mode = static_cast<FlashMode>(lent.flash->mode & 3);
                shown.flash_rate = lent.flash->rate;
                shown.flash_start = lender->flash_start;
            }
            if (lent.display) lend_display(shown, *lent.display);
        }

        std::optional<CharacterWrite> enhancement {};
        // The designation in force applies to enhancement characters only; level 1 characters take
        // their set from the row's G0 choices.
        std::optional<SetPair> designation = state.designation;
        CellSource source = CellSource::LEVEL1;
        if (!Written) {
            // No enhancement character.
        } else if (here.passive) {
            enhancement = here.passive->character;
            designation = here.passive->designation;
            // Replaces everything gathered so far, including what a span lent.
            shown = shown_from(here.passive->attributes, c);
            source = CellSource::PASSIVE_OBJECT;
        } else if (here.adaptive) {
            enhancement = here.adaptive->character;
            // An adaptive character without a designation of its own keeps the one from the row
            // state.
            if (here.adaptive->designation)
                designation = here.adaptive->designation;
            source = CellSource::ADAPTIVE_OBJECT;
        } else if (here.local) {
            enhancement = here.local;
            source = CellSource::LOCAL_ENHANCEMENT;
        } else if (here.active) {
            enhancement = here.active;
            source = CellSource::ACTIVE_OBJECT;
        }

        bool mosaic_or_g3 = false;
        if (enhancement) {
            const std::uint8_t g0_set = designation ? designation->g0_set : first_g0.g0_set;
            const std::uint8_t g2_set = designation ? designation->g2_set : row.g2_set;
            const bool g3 = enhancement->kind == CharacterKind::G3;
            // Underline means separated when the character is a mosaic. A passive object uses only
            // its own flag, so a level 1 SEPARATED code does not affect it.
            const bool separated = source == CellSource::PASSIVE_OBJECT ? shown.underline
                                                                         : state.separated || shown.underline;
            const GlyphOf g = glyph_of(enhancement->kind, enhancement->code, enhancement->mark, g0_set,
                                       g3 ? G3_SET : g2_set, separated);
            column.cell.glyph = g.cannot_be_shown ? Glyph {} : g.glyph;
            mosaic_or_g3 = g3 || column.cell.glyph.glyph_class == GlyphClass::MOSAIC;
        } else if (!has_code) {
            // A lower half without an enhancement character: no column.
            continue;
        } else if (is_mosaic_code(code, state)) {
            const bool separated = state.separated || state.display_underline;
            column.cell.glyph = level1_mosaic(sextants_of(code), separated);
            // The separation is stored with the shape, so a later CONTIGUOUS or SEPARATED code
            // does not alter a mosaic already held. Columns showing an enhancement character do
            // not reach this line and leave the held mosaic as it was.
            state.held = HeldMosaic { sextants_of(code), separated };
            mosaic_or_g3 = true;
        } else if (code >= FIRST_CHARACTER) {
            // ESC toggles second_g0 even on pages without a second set; the row then goes on using
            // the first one.
            const bool second = state.second_g0 && row.second_g0.national_option != NO_SECOND_G0;
            const G0Choice& set = second ? row.second_g0 : first_g0;
            column.cell.glyph = Glyph { GlyphClass::ISOLATED, set.national_option, set.g0_set, code, 0 };
        } else if (state.hold && state.mosaics && state.held) {
            // Only spacing codes get this far, and with hold on they repeat the last mosaic
            // instead of showing a blank. HOLD is set-at and RELEASE set-after, so the columns of
            // both codes can show it.
            column.cell.glyph = level1_mosaic(state.held->sextants, state.held->separated);
            column.cell.held_mosaic = 1;
            mosaic_or_g3 = true;
        }

        // Flash and the attribute word.
        std::uint16_t attributes = render::source_bits(source);
        if (shown.flash_mode != FlashMode::None) {
            column.cell.flashing = 1;
            // Modes 1 to 3 are stored as 0 to 2. The check for None above keeps the subtraction
            // from wrapping.
            const auto mode = static_cast<std::uint16_t>(static_cast<std::uint8_t>(shown.flash_mode) - 1);
            attributes |= static_cast<std::uint16_t>(mode << cell_attr::FLASH_MODE_SHIFT);
            attributes |= static_cast<std::uint16_t>(phase_selector(shown, c) << cell_attr::FLASH_PHASE_SHIFT);
        }
        if (shown.invert)
            attributes |= cell_attr::INVERTED;
        // For mosaics and G3 characters the flag has served as separation, so no line is drawn
        // under them.
        if (shown.underline && !mosaic_or_g3)
            attributes |= cell_attr::UNDERLINE;

        // The decoded column.
        column.cell.attributes = attributes;
        column.cell.foreground = shown.foreground;
        column.cell.background = shown.background;
        column.cell.concealed = shown.conceal ? 1 : 0;
        column.cell.boxed = shown.box ? 1 : 0;
        // `missing` holds one bit per column, with column 0 in the lowest bit.
        column.cell.code_missing = codes != nullptr && c < level1::page::ROW_COLUMNS ? (codes->missing >> c) & 1U : 0;
        column.double_height = shown.double_height;
        column.size = shown.double_width ? size_code::DOUBLE_WIDTH : 0;
    }
}

} // namespace

void decode_columns(SpacingState& state, const level1::page::RowCodes* codes, std::uint8_t first, std::uint8_t end,
                    std::span<const ColumnWrites, WALK_COLUMNS> writes, std::span<const AdaptiveSpan> spans,
                    const RowAttributes& row, DecodedColumns& out)
{
    end = std::min<std::uint8_t>(end, WALK_COLUMNS);
    // A span that crosses either end of the range is ignored whole, not cut to fit.
    const auto inside = [&](const AdaptiveSpan& span) { return span.first >= first && span.last < end; };
    // Without a span in the range, the array of span states need not be set up.
    if (std::ranges::none_of(spans, inside)) {
        decode_columns_with<true>(state, codes, first, end, writes, {}, row, out);
        return;
    }
    // The adaptive spans wholly inside the range, each with an empty state.
    std::array<SpanState, MAX_ADAPTIVE_SPANS> span_states {};
    std::size_t span_count = 0;
    for (const AdaptiveSpan& span : spans) {
        // Spans beyond the capacity of the array are dropped, the first ones in the list being
        // kept.
        if (span_count == MAX_ADAPTIVE_SPANS)
            break;
        if (inside(span))
            span_states[span_count++] = SpanState { span, {}, span.first };
    }
    decode_columns_with<true>(state, codes, first, end, writes, std::span(span_states).first(span_count), row, out);
}

void decode_unwritten_columns(SpacingState& state, const level1::page::RowCodes* codes, std::uint8_t first,
                              std::uint8_t end, const RowAttributes& row, DecodedColumns& out)
{
    decode_columns_with<false>(state, codes, first, std::min<std::uint8_t>(end, WALK_COLUMNS), NO_WRITES, {}, row,
                               out);
}

void finish_cells(CarriedState& carried, std::uint8_t first, std::uint8_t end, bool double_height_allowed)
{
    end = std::min<std::uint8_t>(end, WALK_COLUMNS);
    for (std::uint8_t c = first; c < end; ++c) {
        // A lower half hides whatever was decoded here and repeats the cell above, so last_row
        // must already hold the row above. This branch leaves covered_next alone, so a
        // double-height character ends after two rows.
        if (carried.covered[c]) {
            carried.cells[c] = carried.last_row[c];
            if (carried.cells[c])
                carried.cells[c]->height_part = render::HeightPart::LOWER;
            continue;
        }
        const DecodedColumn& column = carried.columns[c];
        if (column.size == size_code::NO_COLUMN) {
            carried.cells[c].reset();
            continue;
        }
        // Written where it is kept: a cell built aside and copied costs a
        // store per field.
        const bool upper = column.double_height && double_height_allowed;
        Cell& cell = carried.cells[c].emplace(column.cell);
        cell.height_part = upper ? render::HeightPart::UPPER : render::HeightPart::NORMAL;
        if (upper)
            carried.covered_next[c] = true;

        const std::uint8_t next = static_cast<std::uint8_t>(c + 1);
        // The right half must lie inside the range and must not replace a lower half. Otherwise
        // the character stays at normal width: in column 39 with end 40 it has no partner.
        const bool wide = (column.size & size_code::DOUBLE_WIDTH) != 0 && next < WALK_COLUMNS && next < end
            && !carried.covered[next];
        if (!wide)
            continue;
        const auto halves = static_cast<std::uint16_t>(cell.attributes & ~cell_attr::DOUBLE_WIDTH_MASK);
        cell.attributes = static_cast<std::uint16_t>(halves | cell_attr::DOUBLE_WIDTH_LEFT);
        // Copied after the height part is set, so both halves agree on it. The right column's own
        // decoded character is lost.
        Cell& right = carried.cells[next].emplace(cell);
        right.attributes = static_cast<std::uint16_t>(halves | cell_attr::DOUBLE_WIDTH_RIGHT);
        if (upper)
            carried.covered_next[next] = true;
        // Together with the loop's increment this steps past the right half, which would otherwise
        // be overwritten by its own column.
        c = next;
    }
}

} // namespace brimtal_core::enhance::row
