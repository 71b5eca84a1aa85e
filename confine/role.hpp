// Confinement roles and the report each process makes of how it is confined.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace confine::role {

// The role selects a process's confinement rules and environment allow-list.
enum class Kind : std::uint8_t {
    Decoder = 0,
    Network = 1, // fetcher and phone keyboard
    Interface = 2,
    TrustedCore = 3,
    SoundHelper = 4,
    Updater = 5,
};

struct Role {
    Kind kind;
    std::uint16_t port = 0; // the network role's allowed port, 0 for none

    friend bool operator==(const Role&, const Role&) = default;
};

// How a process is confined: one text per measure, in order.
struct Report {
    std::vector<std::string> measures;

    // The measures joined by ", "; nothing for an empty report.
    [[nodiscard]] std::string display() const;

    friend bool operator==(const Report&, const Report&) = default;
};

} // namespace confine::role
