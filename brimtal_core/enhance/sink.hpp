// What the enhancement walk collects. In page mode: the screen colour, the
// full row colours and which rows some write reaches. In row mode: for each
// of the 72 columns of one row, what the local enhancement data and each kind
// of object wrote there, and the columns each adaptive object spans.
#pragma once

#include "brimtal_core/charset/charset.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace brimtal_core::enhance {

inline constexpr std::size_t WALK_ROWS = 25;      // rows 0 to 24
inline constexpr std::size_t WALK_COLUMNS = 72;   // main page 0-39 and side panels 40-71
inline constexpr std::size_t MAIN_COLUMNS = 40;
inline constexpr std::uint8_t LAST_ROW = 24;
// At most this many adaptive objects are followed across one row: each
// object type may be invoked 127 times.
inline constexpr std::size_t MAX_ADAPTIVE_SPANS = 127;

enum class WalkMode : std::uint8_t { Page, Row };

// Character kinds of an enhancement character.
enum class CharacterKind : std::uint8_t {
    G0 = 0,
    AtSign = 1,  // a G0 character with diacritical mark of code 0x2A and no mark
    G1 = 2,
    G2 = 3,
    G3 = 4,
};

// A G0 and G2 set pair named by a Modified G0 and G2 Character Set
// Designation.
using SetPair = charset::SetPair;

struct CharacterWrite {
    CharacterKind kind = CharacterKind::G0;
    std::uint8_t code = 0x20;
    std::uint8_t mark = 0;

    friend constexpr bool operator==(const CharacterWrite&, const CharacterWrite&) = default;
};

// Flash mode (0 steady, 1 normal, 2 inverted phase, 3 adjacent colour
// table) and rate (0 slow, 1 to 3 fast phases, 4 incremental, 5
// decremental).
struct Flash {
    std::uint8_t mode = 0;
    std::uint8_t rate = 0;

    friend constexpr bool operator==(const Flash&, const Flash&) = default;
};

// The display attribute bits of a Display Attributes triplet.
namespace display {
inline constexpr std::uint8_t DOUBLE_HEIGHT = 1U << 0;
inline constexpr std::uint8_t BOX = 1U << 1;
inline constexpr std::uint8_t CONCEAL = 1U << 2;
inline constexpr std::uint8_t INVERT = 1U << 4;
inline constexpr std::uint8_t UNDERLINE = 1U << 5;  // separated, for mosaics
inline constexpr std::uint8_t DOUBLE_WIDTH = 1U << 6;
inline constexpr std::uint8_t ALL = DOUBLE_HEIGHT | BOX | CONCEAL | INVERT | UNDERLINE | DOUBLE_WIDTH;
} // namespace display

// Attribute changes made at one column by one kind of source; each is
// absent when that source set nothing of the kind there.
struct AttributeChanges {
    std::optional<std::uint8_t> foreground {};
    std::optional<std::uint8_t> background {};
    std::optional<Flash> flash {};
    std::optional<std::uint8_t> display {};  // display:: bits
    std::optional<SetPair> designation {};

    bool any() const { return foreground || background || flash || display || designation; }

    friend constexpr bool operator==(const AttributeChanges&, const AttributeChanges&) = default;
};

// The attribute state an adaptive or passive object carries.
struct ObjectAttributes {
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    Flash flash {};
    std::uint8_t display = 0;  // display:: bits

    friend constexpr bool operator==(const ObjectAttributes&, const ObjectAttributes&) = default;
};

// A passive object's character, shown with the object's own attributes.
struct PassiveWrite {
    CharacterWrite character {};
    ObjectAttributes attributes {};
    std::optional<SetPair> designation {};

    friend constexpr bool operator==(const PassiveWrite&, const PassiveWrite&) = default;
};

struct AdaptiveCharacter {
    CharacterWrite character {};
    std::optional<SetPair> designation {};  // in force in the object

    friend constexpr bool operator==(const AdaptiveCharacter&, const AdaptiveCharacter&) = default;
};

// Everything written at one column of the collected row.
struct ColumnWrites {
    std::optional<CharacterWrite> local {};
    std::optional<CharacterWrite> active {};
    std::optional<AdaptiveCharacter> adaptive {};
    std::optional<PassiveWrite> passive {};
    // By the local enhancement data or an active object.
    AttributeChanges changes {};
    // The adaptive object that wrote here, and its attribute changes.
    std::optional<std::uint16_t> adaptive_object {};
    AttributeChanges adaptive_changes {};

    friend constexpr bool operator==(const ColumnWrites&, const ColumnWrites&) = default;
};

// The columns one adaptive object wrote to in the collected row.
struct AdaptiveSpan {
    std::uint16_t object = 0;
    std::uint8_t first = 0;
    std::uint8_t last = 0;

    friend constexpr bool operator==(const AdaptiveSpan&, const AdaptiveSpan&) = default;
};

struct WalkSink {
    WalkMode mode = WalkMode::Page;
    std::uint8_t row = 0;  // the collected row, in row mode
    // The last row that colours for this and the following rows reach: 24
    // when row 24 takes part, else 23.
    std::uint8_t last_row = LAST_ROW;

    // Page mode.
    std::optional<std::uint8_t> screen_colour {};
    std::array<std::optional<std::uint8_t>, WALK_ROWS> row_colours {};
    std::uint32_t row_mask = 0;  // bit r: some write reaches row r

    // Row mode.
    std::array<ColumnWrites, WALK_COLUMNS> columns {};
    std::array<AdaptiveSpan, MAX_ADAPTIVE_SPANS> spans {};
    std::uint8_t span_count = 0;

    static WalkSink page(std::uint8_t last_row) { return WalkSink { .mode = WalkMode::Page, .last_row = last_row }; }

    // Ready for a row-mode walk of `row`: every column write absent, no spans.
    void reset_row(std::uint8_t collected_row, std::uint8_t last)
    {
        mode = WalkMode::Row;
        row = collected_row;
        last_row = last;
        screen_colour.reset();
        row_colours.fill(std::nullopt);
        row_mask = 0;
        columns.fill(ColumnWrites {});
        span_count = 0;
    }
};

} // namespace brimtal_core::enhance
