// The one copy of this program's version mark. Its bytes must appear
// nowhere else in the executable, so this file defines them and no other
// code spells them out.
#include "update/mark.hpp"

namespace update::mark {

namespace {

// The opener is 17 bytes, the version "0.1.0" 5, and the closing 0x01 1.
constexpr std::size_t OPENER_BYTES = 17;

} // namespace

// Not constexpr and defined only here, so no other translation unit can
// fold the bytes into a copy of its own.
extern const std::uint8_t brimtal_own_version_mark[];
[[gnu::used]] const std::uint8_t brimtal_own_version_mark[] = "\x01"
                                                              "brimtal-version"
                                                              "\x01"
                                                              "0.1.0"
                                                              "\x01";

std::span<const std::uint8_t> own_mark_bytes()
{
    // Without the terminating zero of the literal.
    return { brimtal_own_version_mark, sizeof brimtal_own_version_mark - 1 };
}

std::span<const std::uint8_t> opener()
{
    return own_mark_bytes().first(OPENER_BYTES);
}

} // namespace update::mark
