// A format found by detection as a short text, so that a process that
// looked at a stream's first bytes can tell another the result: the
// format, the variant and the skip in decimal, separated by commas
// ("0,1,0": bit-reversed T42 from the first byte).
#pragma once

#include "brimtal_formats/detect/scoring.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimtal_formats::detect::known {

[[nodiscard]] std::string to_text(const scoring::Found& found);

// The found format the text names; none unless it is three decimal numbers
// of a format, a variant and a skip that detection can give together.
[[nodiscard]] std::optional<scoring::Found> from_text(std::string_view text);

// What detection decides on a whole stream's first bytes (all of them when
// it is no longer than the detection window), as the automatic reader
// decides once its buffer is full or the stream has ended.
[[nodiscard]] std::optional<scoring::Found> of_stream(std::span<const std::uint8_t> bytes);

} // namespace brimtal_formats::detect::known
