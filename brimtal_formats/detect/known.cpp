#include "brimtal_formats/detect/known.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <variant>

namespace brimtal_formats::detect::known {

namespace {

// One or more ASCII digits within 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || failed != std::errc {} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Whether detection can find this format with this variant and skip: a
// T42 framing starts within one record, a page file after a byte-order
// mark, every other stream at its first byte.
bool detectable(const scoring::Found& found)
{
    switch (found.format) {
    case Format::T42: {
        constexpr std::array<std::size_t, 4> RECORD_BYTES { 42, 42, 43, 45 };
        return found.variant < RECORD_BYTES.size() && found.skip < RECORD_BYTES[found.variant];
    }
    case Format::Ts:
        return found.variant < TS_PACKET_SIZES.size() && found.skip == 0;
    case Format::Pes:
        return found.variant == 0 && found.skip == 0;
    case Format::Sliced:
        return found.variant <= static_cast<std::uint8_t>(SlicedVariant::BigEndian) && found.skip == 0;
    case Format::Tti:
        return found.variant == 0 && (found.skip == 0 || found.skip == 3);
    }
    return false;
}

} // namespace

std::string to_text(const scoring::Found& found)
{
    return std::to_string(static_cast<unsigned>(found.format)) + ',' + std::to_string(found.variant) + ','
        + std::to_string(found.skip);
}

std::optional<scoring::Found> from_text(std::string_view text)
{
    std::array<std::uint64_t, 3> numbers {};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const bool last = i + 1 == numbers.size();
        const std::size_t comma = last ? std::string_view::npos : text.find(',');
        if (!last && comma == std::string_view::npos) return std::nullopt;
        const auto number = decimal(text.substr(0, comma));
        if (!number) return std::nullopt;
        numbers[i] = *number;
        text = last ? std::string_view() : text.substr(comma + 1);
    }
    if (numbers[0] > static_cast<std::uint8_t>(Format::Tti) || numbers[1] > 255 || numbers[2] > 255)
        return std::nullopt;
    const scoring::Found found { .format = static_cast<Format>(numbers[0]),
        .variant = static_cast<std::uint8_t>(numbers[1]),
        .skip = static_cast<std::size_t>(numbers[2]) };
    if (!detectable(found)) return std::nullopt;
    return found;
}

std::optional<scoring::Found> of_stream(std::span<const std::uint8_t> bytes)
{
    const auto end = bytes.size() <= scoring::DETECTION_BYTES ? scoring::EndOfInput::Yes : scoring::EndOfInput::No;
    const scoring::Detection detection
        = scoring::detect(bytes.first(std::min(bytes.size(), scoring::DETECTION_BYTES)), end);
    if (const auto* found = std::get_if<scoring::Found>(&detection)) return *found;
    return std::nullopt;
}

} // namespace brimtal_formats::detect::known
