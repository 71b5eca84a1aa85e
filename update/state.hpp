// The update state file, kept by the updater in the update layout and read
// by the core (through its launcher) to learn which version runs and which
// versions failed. Format:
//
//   brimtal-state 2            (or "brimtal-state 1")
//   current 1.2.3
//   previous 1.2.2             optional
//   trial 1.3.0 F N R          optional; format 1 has "trial 1.3.0 F" only
//   rolled-back 1.2.4          optional
//   bad 1.2.4                  any number up to 32, strictly increasing
//
// F counts failed starts (0-3), N starts that never started (0-4), R is the
// trial's running mark (0 or 1). Every line ends with a line feed.
#pragma once

#include "update/refusal.hpp"
#include "update/version.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace update::state {

// Longest state file read; the updater writes far less.
inline constexpr std::size_t MAX_STATE_BYTES = 2'048;
// Most bad versions a state file holds.
inline constexpr std::size_t MAX_BAD_VERSIONS = 32;

struct Trial {
    version::Version version;
    std::uint8_t failed_starts = 0; // 0 to 3
    std::uint8_t never_started = 0; // 0 to 4: starts that never started
    bool running = false;           // the trial's running mark

    friend bool operator==(const Trial&, const Trial&) = default;
};

// Why a state file was refused: its display is the fixed text.
struct Refused {
    FixedText message;

    [[nodiscard]] std::string_view display() const { return message.text(); }
    friend bool operator==(const Refused&, const Refused&) = default;
};

struct State {
    version::Version current;
    std::optional<version::Version> previous;
    std::optional<Trial> trial;
    std::optional<version::Version> rolled_back;
    std::vector<version::Version> bad; // strictly increasing, at most 32

    // Reads a state file; the first check that fails names the refusal.
    [[nodiscard]] static std::expected<State, Refused> parse(std::span<const std::uint8_t> bytes);

    // The version being tried, when there is a trial, else the current one.
    [[nodiscard]] version::Version running() const;
    [[nodiscard]] bool is_bad(version::Version v) const;

    friend bool operator==(const State&, const State&) = default;
};

} // namespace update::state
