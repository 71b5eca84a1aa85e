// What the user is told when the system's Landlock leaves something open.
#include "confine/sandbox/plan.hpp"
#include "core/confinement_gaps.hpp"

#include <gtest/gtest.h>

namespace brimtal::confinement_gaps {
namespace confinement_gaps_test {
namespace {

namespace plan = confine::sandbox::plan;

TEST(ConfinementGaps, AReportsGapIsToldInWordsOnce)
{
    const std::string confined
        = "landlock, landlock network, system call allow-list, no new privileges, by its parent";
    const std::string no_landlock
        = "system call allow-list, resource limits, files not confined: no landlock, by its parent";
    const std::string old_landlock = "landlock, system call filter, ports not confined: landlock too old";

    const std::string nothing_open[] = { confined, "not confined", "" };
    EXPECT_TRUE(in_reports(nothing_open).empty());
    EXPECT_FALSE(notice(in_reports(nothing_open)));

    // The same gap in two reports is one sentence.
    const std::string two[] = { no_landlock, confined, no_landlock };
    EXPECT_EQ(in_reports(two), (std::vector<std::string_view> { plan::FILES_NOT_CONFINED }));
    EXPECT_EQ(notice(in_reports(two)),
        "This system has no Landlock, so the browser's processes are not kept from your files. Start brimtal "
        "with --require-confinement to have it refuse to start instead.");

    const std::string both[] = { old_landlock, no_landlock };
    const auto gaps = in_reports(both);
    EXPECT_EQ(gaps, (std::vector<std::string_view> { plan::FILES_NOT_CONFINED, plan::PORTS_NOT_CONFINED }));
    for (const auto gap : gaps)
        EXPECT_NE(notice(gaps)->find(words(gap)->substr(1)), std::string::npos) << gap;
    EXPECT_FALSE(words("landlock"));

    // Without user namespaces of its own, told like a missing Landlock.
    const std::string no_namespaces[] = { "landlock, system call allow-list, sockets and devices not "
                                          "confined: no user namespaces, by its parent" };
    EXPECT_EQ(in_reports(no_namespaces), (std::vector<std::string_view> { plan::SOCKETS_NOT_CONFINED }));
    EXPECT_TRUE(notice(in_reports(no_namespaces))->starts_with("No user namespaces here"));
    EXPECT_FALSE(words("namespaces"));

    // Root's roles without a safe folder for their views: told why, and
    // told apart from a system without user namespaces.
    const std::string no_views[] = { "landlock, system call allow-list, sockets and devices not confined: no "
                                     "safe view folder, by its parent" };
    EXPECT_EQ(in_reports(no_views), (std::vector<std::string_view> { plan::VIEWS_NOT_SAFE }));
    EXPECT_TRUE(notice(in_reports(no_views))->starts_with("Run as root, brimtal found no folder for its "
                                                          "processes' views"))
        << *notice(in_reports(no_views));
}

} // namespace
} // namespace confinement_gaps_test
} // namespace brimtal::confinement_gaps
