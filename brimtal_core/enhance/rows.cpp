/*
 * Produces one finished row of cells: it gathers the row's enhancement writes, decodes its codes
 * with them and finishes the result, first for the main columns and then for the side panels. The
 * work passes through CarriedState, which keeps the double-height cover from one row to the next,
 * so rows have to be handled in order, top to bottom, with the same object. The returned flag
 * tells the caller whether the row has upper halves.
 */
#include "brimtal_core/enhance/rows.hpp"

#include "brimtal_core/level1/page.hpp"

namespace brimtal_core::enhance {

namespace {

namespace decode = brimtal_core::enhance::row;

inline constexpr std::uint8_t CLUT_SIZE = 8;

// `r` indexes row_colours unchecked, so it must be a valid row there.
decode::RowAttributes row_attributes(const Rows& rows, std::uint8_t r)
{
    const auto& d = rows.designation;
    return decode::RowAttributes {
        .black_background_substitution = rows.presentation.black_background_substitution,
        .boxed_page = rows.boxed_page,
        .strict_start_box = rows.options.strict_start_box,
        .double_height_allowed = r >= FIRST_DOUBLE_HEIGHT_ROW && r <= LAST_DOUBLE_HEIGHT_ROW,
        .g2_set = d.g2_set,
        .first_g0 = { d.national_option, d.g0_set },
        .second_g0 = { d.second_national_option, d.second_g0_set },
        .foreground_table = rows.presentation.foreground_table,
        .background_table = rows.presentation.background_table,
        .row_colour = rows.row_colours[r],
    };
}

// Starts with digit 7 of the foreground table, so table 3 gives 31. The background must follow the
// same rule as starting_background in the decoder, or BLACK_BACKGROUND would not return to the
// colour the row began with.
decode::SpacingState starting_state(const decode::RowAttributes& attributes)
{
    decode::SpacingState state;
    state.foreground = static_cast<std::uint8_t>(CLUT_SIZE * attributes.foreground_table + 7);
    state.background = attributes.black_background_substitution
        ? attributes.row_colour
        : static_cast<std::uint8_t>(CLUT_SIZE * attributes.background_table);
    state.last_colour_digit = 7;
    return state;
}

} // namespace

bool Rows::row(std::uint8_t r, bool lower_half, decode::CarriedState& carried) const
{
    // The writes for this row; a row that no write reaches is decoded
    // without any, and the walk's columns are left as the last walk wrote
    // them.
    const bool written = r < WALK_ROWS && ((row_mask >> r) & 1U) != 0;
    // The sink is reset before the walk, so no writes or spans of an earlier row remain in it.
    if (written) {
        carried.walk.reset_row(r, last_row);
        Walker walker(context);
        walker.walk(carried.walk);
    }
    // On an unwritten row these may still be an earlier walk's spans; decode_range passes them on
    // only when the row was written.
    const std::span<const AdaptiveSpan> spans(carried.walk.spans.data(), carried.walk.span_count);
    const auto decode_range = [&](decode::SpacingState& state, const level1::page::RowCodes* codes,
                                    std::uint8_t first, std::uint8_t end, const decode::RowAttributes& attributes) {
        if (written)
            decode::decode_columns(state, codes, first, end, carried.walk.columns, spans, attributes, carried.columns);
        else
            decode::decode_unwritten_columns(state, codes, first, end, attributes, carried.columns);
    };

    // The level 1 codes; a lower half shows none of its own.
    level1::page::RowCodes codes {};
    if (!lower_half)
        codes = level1::page::row_codes(r, context.page, packets, options, overlay);
    const level1::page::RowCodes* row_codes = lower_half ? nullptr : &codes;

    // Decode and finish the main columns, then the side panels.
    const decode::RowAttributes attributes = row_attributes(*this, r);
    decode::SpacingState state = starting_state(attributes);
    decode_range(state, row_codes, 0, MAIN_COLUMNS, attributes);
    decode::finish_cells(carried, 0, MAIN_COLUMNS, attributes.double_height_allowed);

    const std::uint8_t right = presentation.right_panel_columns;
    const std::uint8_t left = presentation.left_panel_columns;
    // Row 0 has no side panels.
    if (right > 0 && r > 0) {
        const auto end = static_cast<std::uint8_t>(std::min<unsigned>(MAIN_COLUMNS + right, WALK_COLUMNS));
        // Each panel starts from a fresh state, so colours and sizes set in the main columns do
        // not run into it.
        decode::SpacingState panel = starting_state(attributes);
        decode_range(panel, nullptr, MAIN_COLUMNS, end, attributes);
        decode::finish_cells(carried, MAIN_COLUMNS, end, attributes.double_height_allowed);
    }
    if (left > 0 && r > 0) {
        // The left panel sits at the end of the walk columns: a width of 16 starts 16 columns
        // before the end. The clamp keeps it out of the main columns.
        const auto first = static_cast<std::uint8_t>(WALK_COLUMNS - std::min<unsigned>(left, WALK_COLUMNS - MAIN_COLUMNS));
        decode::SpacingState panel = starting_state(attributes);
        decode_range(panel, nullptr, first, WALK_COLUMNS, attributes);
        decode::finish_cells(carried, first, WALK_COLUMNS, attributes.double_height_allowed);
    }

    // The upper halves of this row cover the next one.
    carried.covered = carried.covered_next;
    carried.covered_next.fill(false);

    // Whether the row holds upper halves of double-height characters.
    return state.row_double_height;
}

} // namespace brimtal_core::enhance
