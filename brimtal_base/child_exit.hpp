// How a child process ended, in words, and a bounded wait for its end.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <sys/types.h>

namespace brimtal_base::child_exit {

// How a process ended, from its raw wait status: "exited with status 3",
// "killed by signal 9 (SIGKILL)".
[[nodiscard]] std::string describe(int status);

// Waits for a child of this process to end, at most `limit`, and no longer
// than `link` (when given) is open at its other end: its raw wait status,
// none while it still runs, or the errno of a failed wait.
[[nodiscard]] std::expected<std::optional<int>, int> wait_within(
    pid_t pid, std::chrono::milliseconds limit, int link = -1);

} // namespace brimtal_base::child_exit
