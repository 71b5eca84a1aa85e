/*
 * Checks both ways of making a layout for the three platforms within one build, which works
 * because the platform is an argument. EnvGuard fixes the variables, so the results do not depend
 * on who runs the tests. The paths need not exist, as layouts are worked out from their text
 * alone.
 */
#include "update/layout.hpp"
#include "update/testing/env_guard.hpp"

#include <gtest/gtest.h>

namespace layout_test {

namespace {

using update::layout::Layout;
using update::layout::Platform;
using update::testing::EnvGuard;

TEST(Layout, UserRootOnEachPlatform)
{
    // Declared first, so the variables are restored even when an ASSERT below ends the test early.
    EnvGuard env;
    env.set("HOME", "/home/ann");
    env.set("LOCALAPPDATA", "C:/Users/ann/AppData/Local");
    env.set("XDG_DATA_HOME", "/data/ann");

    // The program folder is handed through unchanged and has no part in the root, which comes from
    // HOME.
    auto mac = Layout::for_user(Platform::MacOs, std::filesystem::path("/Applications/Brimtal.app"));
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->root, "/home/ann/Library/Application Support/Brimtal Updates");
    EXPECT_EQ(mac->program, std::filesystem::path("/Applications/Brimtal.app"));
    EXPECT_EQ(mac->state(), "/home/ann/Library/Application Support/Brimtal Updates/state");
    EXPECT_EQ(mac->staging(), "/home/ann/Library/Application Support/Brimtal Updates/staging");

    // On a POSIX build this value is not an absolute path, and it must be accepted all the same.
    auto windows = Layout::for_user(Platform::Windows, std::nullopt);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->root, "C:/Users/ann/AppData/Local/Programs/Brimtal");

    // HOME is set as well, so this shows that XDG_DATA_HOME goes first.
    auto linux_layout = Layout::for_user(Platform::Other, std::nullopt);
    ASSERT_TRUE(linux_layout);
    EXPECT_EQ(linux_layout->root, "/data/ann/brimtal");
    EXPECT_EQ(linux_layout->program, std::nullopt);
    EXPECT_EQ(linux_layout->platform, Platform::Other);

    // A relative value must act like an unset one: both this case and the next fall back to HOME.
    env.set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(Layout::for_user(Platform::Other, std::nullopt)->root, "/home/ann/.local/share/brimtal");
    env.unset("XDG_DATA_HOME");
    EXPECT_EQ(Layout::for_user(Platform::Other, std::nullopt)->root, "/home/ann/.local/share/brimtal");
}

TEST(Layout, NoneWithoutTheVariablesItNeeds)
{
    EnvGuard env;
    // First round: HOME and XDG_DATA_HOME are set but not absolute, one being relative and the
    // other empty. The second round below unsets them.
    env.set("HOME", "home/ann");
    env.unset("LOCALAPPDATA");
    env.set("XDG_DATA_HOME", "");
    EXPECT_EQ(Layout::for_user(Platform::MacOs, std::nullopt), std::nullopt);
    EXPECT_EQ(Layout::for_user(Platform::Windows, std::nullopt), std::nullopt);
    EXPECT_EQ(Layout::for_user(Platform::Other, std::nullopt), std::nullopt);
    env.unset("HOME");
    env.unset("XDG_DATA_HOME");
    EXPECT_EQ(Layout::for_user(Platform::MacOs, std::nullopt), std::nullopt);
    EXPECT_EQ(Layout::for_user(Platform::Other, std::nullopt), std::nullopt);
}

TEST(Layout, OfProgramTakesTheThirdAncestor)
{
    EnvGuard env;
    // Only the macOS cases use this; elsewhere the root comes from the executable's path.
    env.set("HOME", "/home/ann");
    // The ancestors are "Contents/MacOS", "Contents" and the bundle itself, each inside or at
    // "/Applications/Brimtal.app".
    auto mac = Layout::of_program(Platform::MacOs, "/Applications/Brimtal.app/Contents/MacOS/brimtal");
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->program, std::filesystem::path("/Applications/Brimtal.app"));
    EXPECT_EQ(mac->root, "/home/ann/Library/Application Support/Brimtal Updates");

    // The root is the folder above "versions", not one under HOME.
    auto linux_layout = Layout::of_program(Platform::Other, "/opt/brimtal/versions/0.1.0/brimtal");
    ASSERT_TRUE(linux_layout);
    EXPECT_EQ(linux_layout->root, "/opt/brimtal");
    EXPECT_EQ(linux_layout->program, std::nullopt);
    EXPECT_EQ(linux_layout->state(), "/opt/brimtal/state");

    auto windows = Layout::of_program(Platform::Windows, "C:/Brimtal/app/bin/brimtal.exe");
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->root, "C:/Brimtal");

    // "/b/c/brimtal" has the ancestors "/b/c", "/b" and "/".
    EXPECT_EQ(Layout::of_program(Platform::Other, "/b/c/brimtal")->root, "/");
    // Climbs to "/c" and "/", and the root has no parent for the third step.
    EXPECT_EQ(Layout::of_program(Platform::Other, "/c/brimtal"), std::nullopt);
    // Climbs to "b/c" and "b", where a lone relative name ends the climb.
    EXPECT_EQ(Layout::of_program(Platform::Other, "b/c/brimtal"), std::nullopt);
    // One folder more is enough, and the root stays relative.
    EXPECT_EQ(Layout::of_program(Platform::Other, "a/b/c/brimtal")->root, "a");
    EXPECT_EQ(Layout::of_program(Platform::Other, "brimtal"), std::nullopt);
    // None although HOME is set: without a program folder the user's root is not even asked for.
    EXPECT_EQ(Layout::of_program(Platform::MacOs, "/c/brimtal"), std::nullopt);
}

} // namespace

} // namespace layout_test
