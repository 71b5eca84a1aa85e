#include "brimtal_formats/detect/known.hpp"

#include <algorithm>
#include <cstdint>
#include <variant>

namespace brimtal_formats::detect::known {

std::optional<scoring::Found> of_stream(std::span<const std::uint8_t> bytes)
{
    const auto end = bytes.size() <= scoring::DETECTION_BYTES ? scoring::EndOfInput::Yes : scoring::EndOfInput::No;
    const scoring::Detection detection
        = scoring::detect(bytes.first(std::min(bytes.size(), scoring::DETECTION_BYTES)), end);
    if (const auto* found = std::get_if<scoring::Found>(&detection)) return *found;
    return std::nullopt;
}

} // namespace brimtal_formats::detect::known
