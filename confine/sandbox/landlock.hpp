// Landlock, the kernel's unprivileged access control: probing the ABI the
// kernel offers and restricting this process by a plan.
#pragma once

#include "confine/error.hpp"
#include "confine/sandbox/plan.hpp"

#include <expected>

namespace confine::sandbox::landlock {

// The Landlock ABI version the kernel reports; 0 when it has none or has
// it switched off.
[[nodiscard]] int abi();

// Restricts this process and its future children by the plan's paths and
// network rules, with signal and abstract-socket scoping on ABI 6+. Needs
// no_new_privs set first. Paths that do not exist are skipped.
[[nodiscard]] std::expected<void, error::Error> restrict_self(const plan::Plan& plan, int abi);

} // namespace confine::sandbox::landlock
