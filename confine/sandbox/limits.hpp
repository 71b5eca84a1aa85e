// The resource limits of each role: address space, open descriptors, and
// no core files (a core file would hold what the process read).
#pragma once

#include "confine/error.hpp"
#include "confine/sandbox/plan.hpp"

#include <cstdint>
#include <expected>

namespace confine::sandbox::limits {

struct Limits {
    std::uint64_t address_space; // bytes
    std::uint64_t open_files;
};

// The role's limits, each well above what its program was seen to use.
[[nodiscard]] Limits of(plan::Calls calls);

// Lowers this process's soft and hard limits to the role's (never raises
// them); the core-file limit becomes 0. A sanitizer build keeps its address
// space unlimited: its shadow memory is reserved, not used.
[[nodiscard]] std::expected<void, error::Error> apply(plan::Calls calls);

} // namespace confine::sandbox::limits
