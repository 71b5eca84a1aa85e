// The version mark: the bytes 0x01 "brimtal-version" 0x01, a version text,
// 0x01, embedded once in the `brimtal` executable so that the updater and
// the launcher can tell which version a file holds.
#pragma once

#include "update/refusal.hpp"
#include "update/version.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace update::mark {

// Bytes between the opener and the closing 0x01: the longest version text.
inline constexpr std::size_t MAX_MARK_TEXT_BYTES = version::MAX_TEXT_BYTES;

struct Refused {
    FixedText message;

    [[nodiscard]] std::string_view display() const { return message.text(); }
    friend bool operator==(const Refused&, const Refused&) = default;
};

// This program's own mark, 0x01 "brimtal-version" 0x01 "0.1.0" 0x01. The
// bytes are stored once in the executable; nothing else in it holds the
// opener, which is why the opener is taken from this array (see opener()).
[[nodiscard]] std::span<const std::uint8_t> own_mark_bytes();

// The opener 0x01 "brimtal-version" 0x01, a view into the own mark.
[[nodiscard]] std::span<const std::uint8_t> opener();

// The one version mark in the bytes (a whole executable, for instance).
[[nodiscard]] std::expected<version::Version, Refused> find(std::span<const std::uint8_t> bytes);

// The version of this program's own mark.
[[nodiscard]] std::expected<version::Version, Refused> own(std::span<const std::uint8_t> own_mark);

} // namespace update::mark
