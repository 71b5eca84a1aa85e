// Helpers shared by the input tests: byte vectors and readable failures.
#pragma once

#include "brimtal_input/error.hpp"
#include "brimtal_input/event.hpp"

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

namespace brimtal_input::error {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// InputError.
inline void PrintTo(const InputError& e, std::ostream* os)
{
    // Indexed by the numeric value of kind, so the order must match the enumerators; the same goes
    // for wires and e.wire. A new enumerator needs its name added, or the index runs off the end.
    static constexpr const char* kinds[]
        = { "Wire", "BadByte", "UnknownType", "ReservedBits", "ControlCharacter", "Invalid", "Length" };
    static constexpr const char* wires[] = { "EndsEarly", "BadNumber", "TooLong", "NotUtf8", "NoRoom" };
    *os << kinds[static_cast<int>(e.kind)];
    switch (e.kind) {
    case InputError::Kind::Wire:
        *os << "(" << wires[static_cast<int>(e.wire)] << ")";
        break;
    case InputError::Kind::BadByte:
    case InputError::Kind::UnknownType:
        *os << "(0x" << std::hex << int { e.byte } << std::dec << ")";
        break;
    case InputError::Kind::Invalid:
        *os << "(\"" << e.field.text() << "\")";
        break;
    case InputError::Kind::ReservedBits:
    case InputError::Kind::ControlCharacter:
    case InputError::Kind::Length:
        break;
    }
}

} // namespace brimtal_input::error

namespace brimtal_input::event {

// Prints just the index of the alternative held, not its contents.
inline void PrintTo(const InputEvent& e, std::ostream* os) { *os << "InputEvent kind " << e.value.index(); }

} // namespace brimtal_input::event

namespace brimtal_input::testing {

// Bytes of 0x80 and above keep their value even where char is signed, because the conversion to an
// unsigned byte wraps.
inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return { text.begin(), text.end() }; }

inline std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace brimtal_input::testing
