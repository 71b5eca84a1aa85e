// The control record a typing page's channel sends in its stream: its answer
// to the core's HELLO (protocol version and the capabilities it grants),
// withdrawn record types, and room for further types. Its body is 0xFF, a
// type byte and the type's fields, 2 to 26 bytes.
#pragma once

#include "brimtal_input/error.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>

namespace brimtal_input::control {

using error::InputError;

// A data-line fragment holds 34 bytes, less the 8 of the record frame.
inline constexpr std::size_t MAX_BODY_BYTES = 26;
// The capability bits a channel may grant: 16 to 19.
inline constexpr std::uint32_t GRANTABLE_CAPABILITIES = 0x000F0000;
inline constexpr std::uint32_t CAPABILITIES_LIMIT = 1u << 20;

enum class Type : std::uint8_t {
    Capabilities = 1,
    // 2, 3 and 4 are withdrawn types; 64 to 127 are further types.
};

inline constexpr std::uint8_t FIRST_WITHDRAWN_TYPE = 2;
inline constexpr std::uint8_t LAST_WITHDRAWN_TYPE = 4;
inline constexpr std::uint8_t FIRST_OTHER_TYPE = 64;
inline constexpr std::uint8_t LAST_OTHER_TYPE = 127;

struct Control {
    struct Capabilities {
        std::uint32_t version = 0;
        std::uint32_t capabilities = 0; // only bits 16 to 19

        friend bool operator==(const Capabilities&, const Capabilities&) = default;
    };
    struct Withdrawn {
        std::uint8_t type = 0; // 2 to 4

        friend bool operator==(const Withdrawn&, const Withdrawn&) = default;
    };
    // A further record type; its bytes are a view into the body read.
    struct Other {
        std::uint8_t type = 0; // 64 to 127
        std::span<const std::uint8_t> bytes;

        friend bool operator==(const Other& a, const Other& b)
        {
            return a.type == b.type && std::ranges::equal(a.bytes, b.bytes);
        }
    };

    std::variant<Capabilities, Withdrawn, Other> value;

    friend bool operator==(const Control&, const Control&) = default;
};

// Reads a control body without allocating.
[[nodiscard]] std::expected<Control, InputError> read_body(std::span<const std::uint8_t> body);

// Writes a body at the start of the area and gives its length, once it has
// read back as the same control. Withdrawn types cannot be written.
[[nodiscard]] std::expected<std::size_t, InputError> write_body(const Control& control, std::span<std::uint8_t> area);

// The data-line stream of control records.
inline constexpr std::uint8_t CONTROL_STREAM = 5;
// A control record's body fills at most one fragment: 34 bytes less the
// frame's header and CRC.
inline constexpr std::size_t MAX_PACKET_BODY_BYTES = 26;

// A control record carried in one data-line packet: the only fragment of
// its frame, on stream 5, a frame of kind 5 within the 34 payload bytes.
// Nothing when the packet is no such fragment. The control's byte views
// point into the packet.
[[nodiscard]] std::expected<std::optional<Control>, InputError> from_packet(std::span<const std::uint8_t, 42> packet);

} // namespace brimtal_input::control
