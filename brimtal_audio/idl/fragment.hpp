// Data-line fragments: teletext packets of magazine 4, packet 31, each
// carrying 34 bytes of a record frame (sound records and input records).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace brimtal_audio::idl {

inline constexpr std::size_t PACKET_BYTES = 42;
inline constexpr std::size_t FRAGMENT_DATA_BYTES = 34;
inline constexpr std::uint8_t MAX_INDEX = 30; // a frame of 1,024 bytes takes 31 fragments

// One parsed fragment. `data` views the packet it came from.
struct Fragment {
    bool first = false;       // fragment 0 of its frame
    bool last = false;        // the frame's final fragment
    std::uint8_t stream = 0;  // 0 to 7, from the format byte
    std::uint8_t record = 0;  // ties the fragments of one frame together
    std::uint8_t index = 0;   // 0 to 30
    std::span<const std::uint8_t, FRAGMENT_DATA_BYTES> data;
};

// A damaged data-line packet, in the order the checks are made.
enum class FragmentError : std::uint8_t {
    Hamming, // the format or flags byte cannot be corrected
    Format,  // format bit 3 clear
    Flags,   // flag bits 2 or 3 set, or the first flag and index 0 disagree
    Index,   // index above 30
    Crc,     // the CRC-16 of bytes 4 to 39 does not match
};

// Nothing when the packet is not a data-line packet (its address bytes do
// not decode to magazine 4, packet 31): it belongs to page acquisition.
[[nodiscard]] std::expected<std::optional<Fragment>, FragmentError> fragment(
    std::span<const std::uint8_t, PACKET_BYTES> packet);

// The fragment CRC: polynomial 0x0291, most significant bit first, initial
// value 0, no final inversion.
[[nodiscard]] std::uint16_t crc16(std::span<const std::uint8_t> bytes);

} // namespace brimtal_audio::idl
