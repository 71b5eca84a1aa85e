// The failures of the input-event encoding and of the cursor and control
// records. They carry no display text: each caller words them itself (the
// interface channel, the input session, the fetcher writer, the input trace).
#pragma once

#include "brimtal_base/field_word.hpp"

#include <cstdint>
#include <string_view>

namespace brimtal_input::error {

// The failure of one wire primitive (varint, zigzag varint, string).
enum class WireError : std::uint8_t {
    EndsEarly, // the bytes ran out inside the field
    BadNumber, // a varint longer than 32 bits or in an over-long form
    TooLong,   // a string longer than its limit
    NotUtf8,   // a string that is not well-formed UTF-8
    NoRoom,    // a writer's area is full
};

// A constant text naming the broken field ("key action", "page").
using FieldWord = brimtal_base::FieldWord;

struct InputError {
    enum class Kind : std::uint8_t {
        Wire,             // a primitive failed: `wire`
        BadByte,          // a text run holds a byte that never occurs in UTF-8: `byte`
        UnknownType,      // an event or record type byte that is not known: `byte`
        ReservedBits,     // a flags byte with bits its kind does not define
        ControlCharacter, // U+0000 to U+001F or U+007F to U+009F where none may be
        Invalid,          // a field breaks its kind's rule: `field`
        Length,           // a message or extension body too long, or an event cut short
    };

    Kind kind = Kind::Wire;
    WireError wire = WireError::EndsEarly; // Wire
    std::uint8_t byte = 0;                 // BadByte, UnknownType
    std::uint8_t unused_[5] = {};          // no padding, so that copies are fully defined
    FieldWord field = "";                  // Invalid

    [[nodiscard]] static constexpr InputError of(WireError e) { return { .kind = Kind::Wire, .wire = e }; }
    [[nodiscard]] static constexpr InputError bad_byte(std::uint8_t b) { return { .kind = Kind::BadByte, .byte = b }; }
    [[nodiscard]] static constexpr InputError unknown_type(std::uint8_t type)
    {
        return { .kind = Kind::UnknownType, .byte = type };
    }
    [[nodiscard]] static constexpr InputError reserved_bits() { return { .kind = Kind::ReservedBits }; }
    [[nodiscard]] static constexpr InputError control_character() { return { .kind = Kind::ControlCharacter }; }
    [[nodiscard]] static constexpr InputError invalid(FieldWord field)
    {
        return { .kind = Kind::Invalid, .field = field };
    }
    [[nodiscard]] static constexpr InputError length() { return { .kind = Kind::Length }; }

    // Kinds compare with the fields that kind carries.
    friend constexpr bool operator==(const InputError& a, const InputError& b)
    {
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case Kind::Wire:
            return a.wire == b.wire;
        case Kind::BadByte:
        case Kind::UnknownType:
            return a.byte == b.byte;
        case Kind::Invalid:
            return a.field == b.field;
        case Kind::ReservedBits:
        case Kind::ControlCharacter:
        case Kind::Length:
            return true;
        }
        return false;
    }
};

// Short names for the errors most callers compare against.
[[nodiscard]] constexpr InputError ends_early() { return InputError::of(WireError::EndsEarly); }
[[nodiscard]] constexpr InputError no_room() { return InputError::of(WireError::NoRoom); }

} // namespace brimtal_input::error
