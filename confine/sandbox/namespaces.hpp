// The runner's second layer: new user, mount, IPC and network namespaces
// in which the program sees only the paths its profile names.
//
// The view is a small read-only tmpfs as the root, with each allowed path
// bound at its own place (read-only where the profile gives reading only,
// with everything mounted below it; where it may write, with no devices,
// set-user-id or programs; the symbolic links on the way to it made
// again), a minimal /dev (null,
// zero, random, urandom, and what the profile names under /dev), a private
// tmpfs for /dev/shm and for the role's temporary folder, and the display's
// sockets where the interface reaches them. The IPC
// namespace hides every other process's SysV objects; the network namespace
// has no interface up, and its abstract sockets are its own.
//
// The user namespace maps the user to itself alone, so files keep their
// owners. No PID namespace: its first process must stay as the init of the
// others, and the runner hands its own process to the program.
#pragma once

#include "confine/error.hpp"
#include "confine/sandbox/plan.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace confine::sandbox::namespaces {

// Whether a process like this one can have its own namespaces: the kernel
// lets unprivileged users make user namespaces, and this process may map
// its user in one (root without CAP_SETFCAP may not). Tried once, in a
// short-lived child; the answer is kept.
[[nodiscard]] bool available();

// Whether this process may map its own user in a user namespace (root only
// while it holds CAP_SETFCAP).
[[nodiscard]] bool maps_own_user();

// What the view holds beside the plan's paths.
struct Extra {
    std::string temporary;            // the role's temporary folder (empty: none)
    std::vector<std::string> sockets; // servers' sockets the program connects to
    std::uint64_t threads = 0;        // the role's limit on its tasks (0: none)
    // Where a user that cannot map itself makes the view's mount points:
    // its launcher's folder for the run, which must be this user's alone
    // (empty: none, and such a user gets no namespaces).
    std::string views;
};

// Enters the namespaces and pivots into the view: Own. NoneForThisUser when
// this system gives no user namespace, NoSafeViewFolder when this user
// cannot map itself and was given no folder for its view (nothing was
// changed in either); an error when the view could not be made, or the
// folder given is not this user's alone.
[[nodiscard]] std::expected<plan::Namespaces, error::Error> enter(const plan::Plan& plan, const Extra& extra);

// The threads the role's program may run, counted in its own user
// namespace.
[[nodiscard]] std::uint64_t thread_limit(plan::Calls calls);

// Whether that limit holds for this user: the kernel never holds root to
// it, whatever its namespace.
[[nodiscard]] bool thread_limit_holds();

} // namespace confine::sandbox::namespaces
