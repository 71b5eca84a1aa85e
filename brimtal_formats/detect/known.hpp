// The format detection finds on a whole stream held in memory.
#pragma once

#include "brimtal_formats/detect/scoring.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_formats::detect::known {

// What detection decides on a whole stream's first bytes (all of them when
// it is no longer than the detection window), as the automatic reader
// decides once its buffer is full or the stream has ended.
[[nodiscard]] std::optional<scoring::Found> of_stream(std::span<const std::uint8_t> bytes);

} // namespace brimtal_formats::detect::known
