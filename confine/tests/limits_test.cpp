#include "confine/sandbox/limits.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace confine::sandbox::limits {
namespace {

// Applies the role's limits in a child of this process and gives what the
// child then had: "AS NOFILE CORE NICE-CHANGE LOWERING", each limit in
// bytes or a count ("-" for none).
std::string applied_in_child(plan::Calls calls)
{
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        errno = 0;
        const int before = ::getpriority(PRIO_PROCESS, 0);
        std::string out;
        if (!apply(calls)) {
            out = "not applied";
        } else {
            const auto limit = [](int resource) {
                rlimit l {};
                ::getrlimit(resource, &l);
                return l.rlim_cur == RLIM_INFINITY ? std::string("-") : std::to_string(l.rlim_cur);
            };
            const int after = ::getpriority(PRIO_PROCESS, 0);
            const bool lowered = ::setpriority(PRIO_PROCESS, 0, before) == 0;
            out = limit(RLIMIT_AS) + " " + limit(RLIMIT_NOFILE) + " " + limit(RLIMIT_CORE) + " "
                + std::to_string(after - before) + " " + (lowered ? "lowered" : "kept");
        }
        (void)!::write(pipe[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string got;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    return got;
}

// The decoder gets the limit its largest store needs, beside its program,
// its two threads and its input, and runs nicer than the other roles,
// which it cannot undo; the other roles keep their priority.
TEST(Limits, EachRoleGetsItsOwnAndTheDecoderCannotBeLessNice)
{
    if (::getpriority(PRIO_PROCESS, 0) + DECODER_NICE > 19)
        GTEST_SKIP() << "this test already runs too nice to be made nicer by the decoder's amount";
    // Root keeps the right to lower its priority again (the runner drops it).
    const std::string undone = ::geteuid() == 0 ? "lowered" : "kept";
    const std::string as = plan::SANITIZER_BUILD ? "-" : std::to_string(DECODER_ADDRESS_SPACE);
    EXPECT_EQ(applied_in_child(plan::Calls::Decoder), as + " 64 0 10 " + undone);
    for (const auto calls : { plan::Calls::Core, plan::Calls::Interface, plan::Calls::Sound, plan::Calls::Network }) {
        const std::string text = applied_in_child(calls);
        EXPECT_TRUE(text.ends_with(" 0 0 lowered")) << text;
    }
    // What the decoder's limit is made of: its store at its largest, and the
    // program's room, each within it.
    EXPECT_GE(DECODER_STORE_BYTES, DECODER_STORE_PAGES * DECODER_STORE_PAGE_BYTES);
    EXPECT_GT(DECODER_ADDRESS_SPACE, PROGRAM_ROOM + DECODER_STORE_BYTES + DECODER_INPUT_BACKLOG);
    EXPECT_LT(of(plan::Calls::Decoder).address_space, of(plan::Calls::Sound).address_space);
}

} // namespace
} // namespace confine::sandbox::limits
