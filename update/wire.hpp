// The updater's pipe, as the core speaks it: frames of a kind byte, a
// big-endian u32 payload length and a payload of at most 512 bytes.
//
// A version field is one length byte (at most 17) and that many bytes of
// "major.minor.patch" text.
#pragma once

#include "update/refusal.hpp"
#include "update/version.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace update::wire {

// A payload on this pipe is at most this long.
inline constexpr std::size_t MAX_PAYLOAD_BYTES = 512;
// A failure's reason text is at most this long.
inline constexpr std::size_t MAX_REASON_BYTES = 300;
inline constexpr std::size_t HEADER_BYTES = 5;

// An input or output error of this pipe.
struct Error {
    enum class Kind : std::uint8_t {
        InvalidData,  // the updater sent what it may not: `text`
        InvalidInput, // a message this side cannot send: `text`
        System,       // the system refused: `code` is the errno
    };
    Kind kind = Kind::InvalidData;
    FixedText text = "";
    int code = 0;

    [[nodiscard]] std::string display() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// An invalid-data error with this text.
[[nodiscard]] Error bad(FixedText text);

struct ToUpdater {
    enum class Kind : std::uint8_t { Check = 1, Download = 2 };
    struct Check {
        friend bool operator==(const Check&, const Check&) = default;
    };
    struct Download {
        version::Version version;
        friend bool operator==(const Download&, const Download&) = default;
    };
    std::variant<Check, Download> value;
    friend bool operator==(const ToUpdater&, const ToUpdater&) = default;
};

struct FromUpdater {
    enum class Kind : std::uint8_t { Checked = 11, Staged = 12, Failed = 13 };
    struct Checked {
        std::optional<version::Version> newest; // the newest version offered
        std::uint64_t stamp = 0;                // read, not used
        friend bool operator==(const Checked&, const Checked&) = default;
    };
    struct Staged {
        version::Version version; // runs at the next start
        friend bool operator==(const Staged&, const Staged&) = default;
    };
    struct Failed {
        std::string reason;
        std::optional<std::uint64_t> stamp; // present when its flag is 1; not used
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Checked, Staged, Failed> value;
    friend bool operator==(const FromUpdater&, const FromUpdater&) = default;
};

// The whole frame; a payload over 512 bytes is "a message too long".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> encode_to_updater(const ToUpdater& message);
[[nodiscard]] std::expected<FromUpdater, Error> decode_from_updater(
    std::uint8_t kind, std::span<const std::uint8_t> payload);

// What a decoded message holds on the heap beyond the value itself, counted
// as the allocator's blocks: what it costs the core while it waits to be
// handled. Allocates nothing.
[[nodiscard]] std::uint64_t held_bytes(const FromUpdater& message);

// The updater's side, for peers and tests.
[[nodiscard]] std::vector<std::uint8_t> encode_from_updater(const FromUpdater& message);

} // namespace update::wire
