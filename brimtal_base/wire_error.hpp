// The one error of every wire reader and writer, the byte cursor's among
// them.
#pragma once

#include "brimtal_base/field_word.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brimtal_base::wire_error {

// A failed read or write on a pipe: the system's error number, or the end
// of input where more bytes were due.
struct IoError {
    enum class Kind : std::uint8_t { System, UnexpectedEnd };
    Kind kind = Kind::System;
    int code = 0; // errno, for Kind::System

    [[nodiscard]] static IoError system(int code) { return { Kind::System, code }; }
    [[nodiscard]] static IoError unexpected_end() { return { Kind::UnexpectedEnd, 0 }; }
    [[nodiscard]] std::string display() const;

    friend bool operator==(const IoError&, const IoError&) = default;
};

// Every payload on every channel between the processes is at most this long.
inline constexpr std::size_t MAX_PAYLOAD_BYTES = 262'144;

struct ProtocolError {
    enum class Kind : std::uint8_t { Io, TooLong, UnexpectedKind, WrongLength, Invalid };

    Kind kind;
    IoError io {};                 // Io
    std::size_t length_bytes = 0;  // TooLong, WrongLength
    std::uint8_t message_kind = 0; // UnexpectedKind, WrongLength
    FieldWord field = "";          // Invalid

    [[nodiscard]] static ProtocolError io_failed(IoError e) { return { .kind = Kind::Io, .io = e }; }
    [[nodiscard]] static ProtocolError too_long(std::size_t length_bytes)
    {
        return { .kind = Kind::TooLong, .length_bytes = length_bytes };
    }
    [[nodiscard]] static ProtocolError unexpected_kind(std::uint8_t kind)
    {
        return { .kind = Kind::UnexpectedKind, .message_kind = kind };
    }
    [[nodiscard]] static ProtocolError wrong_length(std::uint8_t kind, std::size_t length_bytes)
    {
        return { .kind = Kind::WrongLength, .length_bytes = length_bytes, .message_kind = kind };
    }
    [[nodiscard]] static ProtocolError invalid(FieldWord field)
    {
        return { .kind = Kind::Invalid, .field = field };
    }

    // "pipe input or output failed: ...", "payload of N bytes exceeds 262144",
    // "message kind K is not accepted here", "message kind K cannot be N bytes",
    // "invalid value: FIELD".
    [[nodiscard]] std::string display() const;

    friend bool operator==(const ProtocolError&, const ProtocolError&) = default;
};

// The readers' shorthand for ProtocolError::invalid.
[[nodiscard]] inline ProtocolError invalid(FieldWord field)
{
    return ProtocolError::invalid(field);
}

} // namespace brimtal_base::wire_error
