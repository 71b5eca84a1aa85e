#include "core/tests/recording_telling.hpp"

#include <gtest/gtest.h>

namespace telling_test {

namespace {

using brimtal::trusted_core::ConsoleLevel;
using brimtal::trusted_core::RecordingTelling;

// The notice routine says the text as a warning, on standard error and in
// the console, then shows it in the strip; a strip that cannot be sent
// fails the routine.
TEST(Telling, TheNoticeRoutineReportsAndShows)
{
    RecordingTelling telling;
    EXPECT_TRUE(brimtal::trusted_core::notice(telling, "Too many tabs"));
    telling.failing = "cannot write to the interface: the process stopped reading";
    EXPECT_EQ(brimtal::trusted_core::notice(telling, "Again").error(), *telling.failing);
    EXPECT_EQ(telling.told,
        (std::vector<std::string> { "report - 1: Too many tabs", "notice: Too many tabs", "report - 1: Again",
            "notice: Again" }));
    EXPECT_EQ(static_cast<int>(ConsoleLevel::Warning), 1);
}

} // namespace

} // namespace telling_test
