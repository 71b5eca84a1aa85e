// The system-call filter of each role (seccomp, through libseccomp).
//
// The decoder, the trusted core, the interface and the sound helper each
// get an allow-list made from what their programs call: anything else
// fails with EPERM. The roles whose programs live outside this repository
// (fetcher, phone keyboard, updater) get the refusals every role shares
// instead. For every role: no io_uring, no new namespace, no exec from
// anonymous memory, no tracing of other processes, no typing into the
// terminal, no making itself dumpable again, and signals only to the
// process itself. The sound helper may not resize a pipe.
#pragma once

#include "confine/error.hpp"
#include "confine/sandbox/plan.hpp"

#include <expected>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace confine::sandbox::filter {

// The system calls a role's allow-list holds by name, those allowed only
// with some arguments included; empty for the roles without one.
[[nodiscard]] std::vector<std::string_view> allowed(plan::Calls calls);

// Loads the role's filter for this process and its future children. `self`
// is the only process it may signal (the program keeps the runner's pid).
[[nodiscard]] std::expected<void, error::Error> load(plan::Calls calls, pid_t self);

} // namespace confine::sandbox::filter
