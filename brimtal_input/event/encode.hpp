// Writing one item of an input message into a caller's fixed area. Every
// encoding is decoded again and compared before its length is given, so
// bytes that leave here read back as the event they came from.
#pragma once

#include "brimtal_input/event.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace brimtal_input::event::encode {

// Writes the item at the start of the area and gives the number of bytes
// written. On failure the area may hold partial bytes, which must not be
// sent. Allocates nothing.
[[nodiscard]] std::expected<std::size_t, InputError> write(const InputEvent& event, std::span<std::uint8_t> area);

} // namespace brimtal_input::event::encode
