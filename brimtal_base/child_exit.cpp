/*
 * Puts a raw wait status into words, and waits for a child under a time limit. The wait loops: it
 * asks waitpid without blocking, then sleeps in poll until the child ends, the link closes or time
 * runs out. Only waitpid decides that the child has ended; poll merely wakes the loop.
 */
#include "brimtal_base/child_exit.hpp"

#include "brimtal_base/descriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brimtal_base::child_exit {

std::string describe(int status)
{
    if (WIFEXITED(status)) return fmt::format("exited with status {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = ::sigabbrev_np(signal);
        // sigabbrev_np gives null for a number it does not know, hence the form without a name.
        if (name) return fmt::format("killed by signal {} (SIG{})", signal, name);
        return fmt::format("killed by signal {}", signal);
    }
    return fmt::format("ended with wait status {}", status);
}

std::expected<std::optional<int>, int> wait_within(pid_t pid, std::chrono::milliseconds limit, int link)
{
    using Clock = std::chrono::steady_clock;
    // Fixed once, so that interrupted or early wake-ups do not lengthen the wait.
    const auto until = Clock::now() + limit;
    // The process's own descriptor tells when it ends; a kernel without one
    // is asked every few milliseconds.
    const descriptor::Descriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    constexpr std::chrono::milliseconds ASK_EVERY { 10 };
    while (true) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return status;
        if (ended < 0 && errno != EINTR) return std::unexpected(errno);
        // Rounded up: 0.4 ms left becomes 1, not 0, which would end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        // poll skips negative descriptors, so a missing link or process descriptor is harmless.
        // The link asks for no events because POLLHUP and POLLERR are reported regardless.
        pollfd watched[2] = { { process.get(), POLLIN, 0 }, { link, 0, 0 } };
        const auto timeout = process.is_open() ? left : std::min(left, ASK_EVERY);
        const int ready = ::poll(watched, 2, static_cast<int>(timeout.count()));
        if (ready < 0 && errno != EINTR) return std::unexpected(errno);
        if (ready > 0 && (watched[1].revents & (POLLHUP | POLLERR)) != 0) {
            // The waiter is gone; the process may just have ended too.
            if (::waitpid(pid, &status, WNOHANG) == pid) return status;
            return std::nullopt;
        }
    }
}

} // namespace brimtal_base::child_exit
