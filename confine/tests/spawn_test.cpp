#include "confine/spawn.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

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

} // namespace

} // namespace spawn_test
} // namespace confine
