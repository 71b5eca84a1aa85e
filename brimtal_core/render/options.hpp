// The settings that page composition reads. They are part of the decoder's
// acquisition settings record; the decoder fills them once and never changes
// them.
#pragma once

#include "brimtal_core/level.hpp"

#include <cstdint>
#include <optional>

namespace brimtal_core::render {

namespace level = brimtal_core::level;

// When the stored page's row 24 is shown.
enum class Row24Rule : std::uint8_t {
    LinkControl = 0,  // when packet 27/0 sets its link-control flag
    Received = 1,     // when row 24 was received
    Never = 2,
};

struct CompositionOptions {
    PresentationLevel level = PresentationLevel::LEVEL_3_5;
    // Which row bytes count as received: 0 any byte ever received with
    // correct parity, 1 and 2 only a byte now held with correct parity
    // (2 also fills missing bytes with 0x7F instead of a space).
    std::uint8_t parity_mode = 0;
    // When row 24 of the stored page is shown.
    Row24Rule row24_rule = Row24Rule::LinkControl;
    // When set, its 3-bit value replaces the page's national option bits.
    std::optional<std::uint8_t> fixed_national_option {};
    // Character-set group used when the page and magazine designate none.
    std::uint8_t default_group = 0;
    // The header shows the clock of the latest header of any magazine.
    bool rolling_clock = true;
    // A box starts only at a doubled Start Box code.
    bool strict_start_box = true;
    // Codes 0x00 and 0x10 act as black alphanumerics and black mosaics.
    bool black_foreground = true;
    // With control bit C7, keep the eight label cells of the header.
    bool keep_label = false;
    // The level 1.5 pass reads packet 26 with designation code 15.
    bool include_designation_15 = true;
    // At level 1.5 only three row triplet kinds move the active row.
    bool strict_row_triplets = false;
    // At level 1.5 a placement before the previous one is dropped.
    bool refuse_backward_placements = false;

    friend constexpr bool operator==(const CompositionOptions&, const CompositionOptions&) = default;
};

// The values the decoder process composes with.
inline constexpr CompositionOptions DECODER_COMPOSITION_OPTIONS {};

} // namespace brimtal_core::render
