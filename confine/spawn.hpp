// The confinement a process confirms at start.
//
// A child is confined by the sandbox runner that its parent starts it
// under; the runner applies its measures and then hands their names to the
// program in BRIMTAL_CONFINEMENT, separated by commas. apply() takes that
// variable out of the environment (so no grandchild inherits it) and reports
// those measures, followed by "by its parent". Without the variable the
// process is not confined and says so.
#pragma once

#include "confine/role.hpp"

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace confine::spawn {

inline constexpr const char* CONFINEMENT_VARIABLE = "BRIMTAL_CONFINEMENT";

// The measures the sandbox runner can apply, by the name it reports.
inline constexpr std::array<std::string_view, 7> KNOWN_MEASURES {
    "no new privileges",      // prctl(PR_SET_NO_NEW_PRIVS)
    "descriptors closed",     // every descriptor above 2 closed before exec
    "landlock",               // Landlock file-system rules
    "landlock network",       // Landlock TCP connect rules (ABI 4+)
    "landlock scoping",       // Landlock signal and abstract-socket scoping (ABI 6+)
    "seccomp network filter", // socket() for IPv4 and IPv6 refused
    "environment cleared",    // environment refilled from the role's allow-list
};

enum class SpawnError : std::uint8_t {
    MalformedMeasures, // empty, or a measure named twice
    UnknownMeasure,    // a name the runner never reports
};

[[nodiscard]] std::string_view display(SpawnError e);

// The report for the measures text of BRIMTAL_CONFINEMENT, or for its
// absence. Never claims a measure the runner did not name.
[[nodiscard]] std::expected<role::Report, SpawnError> report_from(std::optional<std::string_view> measures);

// Reads and removes BRIMTAL_CONFINEMENT and reports the process's
// confinement. Call once at start, before any thread is started.
[[nodiscard]] std::expected<role::Report, SpawnError> apply(role::Role role);

} // namespace confine::spawn
