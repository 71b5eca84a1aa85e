// Runs a check as a user without privileges, so that permission failures
// can be tested when the tests run as root (root passes every permission
// check). Test programs only.
#pragma once

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace update::testing {

// The user and group "nobody" on Debian.
inline constexpr uid_t NOBODY = 65534;

// Runs the check in a child process that dropped root, or directly when
// not root; true when the check returned true.
inline bool as_unprivileged(const std::function<bool()>& check)
{
    if (::geteuid() != 0) return check();
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace update::testing
