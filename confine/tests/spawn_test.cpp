#include "confine/spawn.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace confine {
namespace spawn_test {
namespace {

TEST(Report, DisplayJoinsMeasures)
{
    EXPECT_EQ((role::Report { { "x", "y" } }.display()), "x, y");
    EXPECT_EQ((role::Report { { "x" } }.display()), "x");
    EXPECT_EQ(role::Report {}.display(), "");
}

TEST(Apply, ReportsTheParentsMeasuresAndRemovesTheVariable)
{
    for (auto kind : { role::Kind::Decoder, role::Kind::Network, role::Kind::Interface,
             role::Kind::TrustedCore, role::Kind::SoundHelper, role::Kind::Updater }) {
        ::setenv(spawn::CONFINEMENT_VARIABLE, "landlock,no new privileges", 1);
        auto report = spawn::apply({ kind });
        ASSERT_TRUE(report);
        EXPECT_EQ(report->display(), "landlock, no new privileges, by its parent");
        EXPECT_EQ(std::getenv(spawn::CONFINEMENT_VARIABLE), nullptr);
        // The variable is gone: a second call finds the process unconfined.
        EXPECT_EQ(spawn::apply({ kind })->display(), "not confined");
    }
}

TEST(Apply, NeverClaimsAnUnknownMeasure)
{
    struct Case {
        const char* value;
        spawn::SpawnError error;
    };
    const Case cases[] = {
        { "", spawn::SpawnError::MalformedMeasures },
        { "landlock,", spawn::SpawnError::MalformedMeasures },
        { "landlock,landlock", spawn::SpawnError::MalformedMeasures },
        { "sandbox-exec", spawn::SpawnError::UnknownMeasure },
        { "landlock, no new privileges", spawn::SpawnError::UnknownMeasure },
    };
    for (const auto& c : cases) {
        ::setenv(spawn::CONFINEMENT_VARIABLE, c.value, 1);
        auto report = spawn::apply({ role::Kind::Decoder });
        ASSERT_FALSE(report) << c.value;
        EXPECT_EQ(report.error(), c.error) << c.value;
        EXPECT_FALSE(spawn::display(c.error).empty());
        EXPECT_EQ(std::getenv(spawn::CONFINEMENT_VARIABLE), nullptr);
    }
}

// The measures the program itself takes at its start, in a child of the
// test (they hold for the rest of the process's life): no exec of any
// program, by path or by descriptor, and not dumpable.
TEST(Apply, TakesTheMeasuresOnlyTheProgramCanTake)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(spawn::CONFINEMENT_VARIABLE, "no new privileges,no exec after start,not dumpable", 1);
        const auto report = spawn::apply({ role::Kind::Decoder });
        if (!report
            || report->display() != "no new privileges, no exec after start, not dumpable, by its parent")
            ::_exit(10);
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) ::_exit(11);
        char* argv[] = { const_cast<char*>("true"), nullptr };
        ::execv("/bin/true", argv);
        if (errno != EPERM) ::_exit(12);
        ::execveat(AT_FDCWD, "/bin/true", argv, environ, 0);
        if (errno != EPERM) ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Without those measures named, the process keeps exec.
    ::setenv(spawn::CONFINEMENT_VARIABLE, "landlock", 1);
    ASSERT_TRUE(spawn::apply({ role::Kind::Decoder }));
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
}

} // namespace

} // namespace spawn_test
} // namespace confine
