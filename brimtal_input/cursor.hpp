// The cursor record a typing page's channel sends in its stream: where the
// page's text cursor stands and how typed characters are echoed. Its body
// is 8 bytes: page (u16 BE), acknowledged (u16 BE), row, column, width, flags.
#pragma once

#include "brimtal_input/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace brimtal_input::cursor {

using error::InputError;

inline constexpr std::size_t BODY_BYTES = 8;
// The row byte that says the page has no cursor.
inline constexpr std::uint8_t NO_CURSOR_ROW = 255;

// Flag bits.
inline constexpr std::uint8_t ECHO = 0x01;   // typed characters are shown
inline constexpr std::uint8_t MASKED = 0x02; // shown masked; only with echo
inline constexpr std::uint8_t CARRIED = 0x04; // no meaning here, carried unchanged

struct Position {
    std::uint8_t row = 0;    // 1 to 23
    std::uint8_t column = 0; // 0 to 39

    friend bool operator==(const Position&, const Position&) = default;
};

struct Cursor {
    std::uint16_t page = 0;         // 0x100 to 0x8FF
    std::uint16_t acknowledged = 0; // the last input sequence number the channel took in
    std::optional<Position> position {};
    std::uint8_t width = 0; // cells of the input field; column + width at most 40
    std::uint8_t flags = 0; // below 8

    // The 8 body bytes; no position is row 255 with column 0.
    [[nodiscard]] std::array<std::uint8_t, BODY_BYTES> body() const;

    friend bool operator==(const Cursor&, const Cursor&) = default;
};

// Reads a body given as one 64-bit value in byte order (the first byte is
// the most significant). Fails with `Invalid` and a field word.
[[nodiscard]] std::expected<Cursor, InputError> from_body(std::uint64_t body);

// The same from the 8 bytes themselves.
[[nodiscard]] std::expected<Cursor, InputError> from_bytes(const std::array<std::uint8_t, BODY_BYTES>& bytes);

// The data-line stream of cursor records.
inline constexpr std::uint8_t CURSOR_STREAM = 4;

// A cursor record carried in one data-line packet: the only fragment of its
// frame, on stream 4, whose first 16 payload bytes are a frame of kind 4
// with an 8-byte body. Nothing when the packet is no such fragment; the
// body's own refusals as from_body gives them.
[[nodiscard]] std::expected<std::optional<Cursor>, InputError> from_packet(std::span<const std::uint8_t, 42> packet);

} // namespace brimtal_input::cursor
